// The cloud commands' pool: tasks run off the calling thread, a step that
// throws gives no result (the command answers "cloud"), and stopping drops
// the tasks still queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "desktop/cloud/tasks.hpp"
#include "tests/waiting.hpp"

namespace korvane_test {
namespace {

TEST(TaskPool, RunsOffTheCallerWaitsBeyondItsThreadsAndDropsTheQueueOnStop) {
  desktop::TaskPool pool(2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> ran{0};
  std::promise<std::thread::id> where;
  auto seen = where.get_future();
  ASSERT_TRUE(pool.submit([&] { where.set_value(std::this_thread::get_id()); }));
  ASSERT_TRUE(korvane_test::came(seen, "the first task to run"));
  EXPECT_NE(seen.get(), std::this_thread::get_id());
  std::atomic<int> started{0};
  for (int i = 0; i < 2; ++i) {
    pool.submit([&, gate] {
      ++started;
      gate.wait();
      ++ran;
    });
  }
  // Two tasks, two threads: neither waits behind the other.
  korvane_test::wait_until([&] { return started == 2; }, "two tasks started", [&] { return std::to_string(started); });
  EXPECT_EQ(started, 2);
  bool dropped_ran = false;
  pool.submit([&] { dropped_ran = true; });  // both threads are busy: it waits
  std::thread stopper([&] { pool.stop(); });
  // Once it refuses new tasks, stop() has taken the queue.
  korvane_test::wait_until([&] { return !pool.submit([] {}); }, "the pool to refuse new tasks");
  release.set_value();
  stopper.join();
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(dropped_ran);
  EXPECT_FALSE(pool.submit([] {}));
}

TEST(TaskPool, AStepThatThrowsGivesNoResultAndTheNextOneWorks) {
  EXPECT_EQ(desktop::blocking([]() -> int { throw std::runtime_error("broken"); }), std::nullopt);
  EXPECT_EQ(desktop::blocking([] { return 7; }), 7);
}

}  // namespace
}  // namespace korvane_test
