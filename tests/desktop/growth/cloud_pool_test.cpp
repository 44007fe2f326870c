// The cloud commands' pool after a burst: its idle threads end, the memory
// they held is given back once the pool has settled, and it starts threads
// again for the next tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "desktop/cloud/tasks.hpp"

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
  while (started < 8) std::this_thread::yield();
  EXPECT_EQ(pool.threads(), 8u) << "each task waited on a thread of its own";
  release.set_value();
  // However long a loaded machine takes, the idle threads end.
  while (pool.threads() > 0) std::this_thread::sleep_for(5ms);
  while (settled == 0) std::this_thread::sleep_for(5ms);
  // The next task starts a thread again.
  std::promise<void> ran;
  ASSERT_TRUE(pool.submit([&] { ran.set_value(); }));
  ran.get_future().wait();
  pool.stop();
  EXPECT_EQ(pool.threads(), 0u);
}

}  // namespace
}  // namespace korvane_test
