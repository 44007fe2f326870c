// Memory taken by large answers goes back to the system once they stop
// coming, not after each one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "desktop/handlers/frame.hpp"

namespace korvane_test {
namespace {

using namespace std::chrono_literals;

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
  void wait_for(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return count >= n; });
  }
};

TEST(GiveBackWhenQuiet, AfterEachQuietSpellTheMemoryGoes) {
  GiveBacks seen;
  desktop::GiveBackWhenQuiet keeper(1ms, [&] { seen.one(); });
  keeper.large_answer();
  seen.wait_for(1);
  // A later run of answers gives back again.
  keeper.large_answer();
  keeper.large_answer();
  seen.wait_for(2);
}

TEST(GiveBackWhenQuiet, NothingGoesWhileAnswersKeepComingAndDroppingDoesNotWait) {
  std::atomic<int> count{0};
  {
    desktop::GiveBackWhenQuiet keeper(24h, [&] { ++count; });
    for (int i = 0; i < 5; ++i) keeper.large_answer();
  }
  EXPECT_EQ(count.load(), 0);
  // Never asked: no thread, nothing given back.
  { desktop::GiveBackWhenQuiet idle(1ms, [&] { ++count; }); }
  EXPECT_EQ(count.load(), 0);
}

}  // namespace
}  // namespace korvane_test
