// The cloud commands' pool after a burst: its idle threads end, the memory
// they held is given back once the pool has settled, and it starts threads
// again for the next tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "desktop/cloud/tasks.hpp"
#include "tests/waiting.hpp"

namespace korvane_test {
namespace {

using namespace std::chrono_literals;

TEST(CloudPool, IdleThreadsEndAndThePoolSettles) {
  desktop::TaskPool pool(8, 20ms);
  std::atomic<int> settled{0};
  pool.when_settled([&] { ++settled; });
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> started{0};
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(pool.submit([&, gate] {
      ++started;
      gate.wait();
    }));
  }
  korvane_test::wait_until([&] { return started == 8; }, "8 tasks started", [&] { return std::to_string(started); });
  EXPECT_EQ(pool.threads(), 8u) << "each task waited on a thread of its own";
  release.set_value();
  // The idle threads end, and the pool says it has settled.
  korvane_test::wait_until([&] { return pool.threads() == 0; }, "the idle threads to end",
                           [&] { return std::to_string(pool.threads()) + " threads"; });
  korvane_test::wait_until([&] { return settled > 0; }, "the pool to settle");
  // The next task starts a thread again.
  std::promise<void> ran;
  ASSERT_TRUE(pool.submit([&] { ran.set_value(); }));
  auto ran_once = ran.get_future();
  EXPECT_TRUE(korvane_test::came(ran_once, "the next task to run"));
  pool.stop();
  EXPECT_EQ(pool.threads(), 0u);
}

}  // namespace
}  // namespace korvane_test
