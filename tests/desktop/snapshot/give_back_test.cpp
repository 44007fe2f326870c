// Memory taken by large answers goes back to the system once they stop
// coming, not after each one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop/handlers/frame.hpp"
#include "tests/patience.hpp"

namespace korvane_test {
namespace {

using namespace std::chrono_literals;

using korvane_test::kPatience;

// Counts the give-backs and lets a test wait for the n-th.
struct GiveBacks {
  std::mutex mutex;
  std::condition_variable done;
  int count = 0;

  void one() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++count;
    }
    done.notify_all();
  }
  // Whether the n-th give-back came (the wait ends on it, or after kPatience).
  bool came(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return done.wait_for(lock, kPatience, [&] { return count >= n; });
  }
  int seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
  }
};

TEST(GiveBackWhenQuiet, AfterEachQuietSpellTheMemoryGoes) {
  GiveBacks seen;
  desktop::GiveBackWhenQuiet keeper(1ms, [&] { seen.one(); });
  keeper.large_answer();
  ASSERT_TRUE(seen.came(1)) << "nothing given back in the two minutes after a 1 ms quiet spell";
  // One give-back per quiet spell: with no answer since, none follows it.
  EXPECT_EQ(seen.seen(), 1);
  // A later run of answers gives back again.
  keeper.large_answer();
  keeper.large_answer();
  ASSERT_TRUE(seen.came(2)) << "the second quiet spell gave nothing back";
}

TEST(GiveBackWhenQuiet, NothingGoesWhileAnswersKeepComingAndDroppingDoesNotWait) {
  // On a thread of its own, so that a drop that waits out its day-long quiet
  // spell fails the test instead of holding it.
  auto count = std::make_shared<std::atomic<int>>(0);
  std::promise<void> dropped;
  auto gone = dropped.get_future();
  std::thread([count, dropped = std::move(dropped)]() mutable {
    {
      desktop::GiveBackWhenQuiet keeper(24h, [count] { ++*count; });
      for (int i = 0; i < 5; ++i) keeper.large_answer();
    }
    dropped.set_value();
  }).detach();
  ASSERT_EQ(gone.wait_for(kPatience), std::future_status::ready) << "dropping the keeper waited for its quiet spell";
  EXPECT_EQ(count->load(), 0);
  // Never asked: no thread, nothing given back.
  { desktop::GiveBackWhenQuiet idle(1ms, [count] { ++*count; }); }
  EXPECT_EQ(count->load(), 0);
}

}  // namespace
}  // namespace korvane_test
