#pragma once
// What the tests' waits share beside their bound (tests/patience.hpp): the
// failure of one whose event did not come, saying what it waited for and
// what it saw instead, and a wait on a condition looked at again and again.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "tests/patience.hpp"

namespace korvane_test {

inline void gave_up(std::string_view waited_for, std::string_view saw, std::chrono::milliseconds limit = kPatience) {
  ADD_FAILURE() << "waited " << std::chrono::duration<double>(limit).count() << " s for " << waited_for
                << "; saw " << saw;
}

// Waits until `done()` holds, looking again every few milliseconds: false,
// and a failure saying `what` it waited for and what `seen()` says instead,
// when it did not within `limit`.
template <typename Done, typename Seen>
bool wait_until(Done done, std::string_view what, Seen seen, std::chrono::milliseconds limit = kPatience) {
  const Patience patience(limit);
  while (!done()) {
    if (patience.over()) {
      gave_up(what, seen(), limit);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
template <typename Done>
bool wait_until(Done done, std::string_view what) {
  return wait_until(done, what, [] { return std::string("it not yet so"); });
}

// Whether `answer` came within `limit`; a failure saying `what` when not.
template <typename Future>
bool came(Future& answer, std::string_view what, std::chrono::milliseconds limit = kPatience) {
  if (answer.wait_for(limit) == std::future_status::ready) return true;
  gave_up(what, "no answer yet", limit);
  return false;
}

}  // namespace korvane_test
