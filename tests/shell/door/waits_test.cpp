// The tests' waits: one whose event never comes ends at its bound as a
// failure that says what it waited for and what it saw, not as a run that
// hangs until its timeout.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace {

using namespace std::chrono_literals;

TEST(Waits, OneWhoseEventNeverComesFailsSayingWhatItWaitedForAndSaw) {
  EXPECT_NONFATAL_FAILURE(wait_until([] { return false; }, "the door to open", [] { return std::string("it shut"); }, 50ms),
                          "for the door to open; saw it shut");
  std::promise<int> never;
  auto answer = never.get_future();
  EXPECT_NONFATAL_FAILURE(came(answer, "the command's answer", 50ms), "for the command's answer; saw no answer yet");

  // One whose event comes says nothing.
  int looks = 0;
  EXPECT_TRUE(wait_until([&] { return ++looks == 3; }, "the third look", [] { return std::string(); }));
  std::promise<int> soon;
  auto later = soon.get_future();
  soon.set_value(1);
  EXPECT_TRUE(came(later, "the answer"));
}

}  // namespace
}  // namespace korvane_test
