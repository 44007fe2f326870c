#pragma once
// How long a test waits for something to happen: long enough for a loaded
// or two-core machine, where a sanitized program may take a minute to
// start, and short enough that an event that never comes ends the test as
// a failure saying what it waited for and what it saw (tests/waiting.hpp),
// not as a run killed by its timeout. Free of GoogleTest, for the
// benchmarks' peers too.

#include <algorithm>
#include <chrono>

namespace korvane_test {

inline constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(2);

// Whether a wait of `limit` waits for its event, failing when it never
// comes, rather than looking whether it has come meanwhile (a shorter one).
inline bool waits_for_it(std::chrono::milliseconds limit) { return limit >= kPatience; }

// One wait's bound, from when it was made.
class Patience {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Patience(std::chrono::milliseconds limit = kPatience) : limit_(limit), until_(Clock::now() + limit) {}
  bool over() const { return Clock::now() >= until_; }
  // What is left, for poll() and its kind: at least 0, at most `most`.
  int left_ms(std::chrono::milliseconds most = std::chrono::hours(1)) const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until_ - Clock::now());
    return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), most).count());
  }
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  std::chrono::milliseconds limit_;
  Clock::time_point until_;
};

}  // namespace korvane_test
