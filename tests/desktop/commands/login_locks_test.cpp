// The in-memory table of refused logins.
#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "desktop/commands/staff.hpp"

namespace desktop {
namespace {

using std::chrono::milliseconds;
const Instant t0 = Instant(std::chrono::hours(10));

// The wait is the difference of the two wall times, counted from t0 on the monotonic clock: 10'000
// - 4'000 gives 6'000 ms, so 5'999 ms later is refused and 6'000 is not.
TEST(LoginLocks, RefuseUntilTheMonotonicDeadlineThenForget) {
  struct Row {
    const char* name;
    std::int64_t until_ms, now_ms;
    milliseconds later;
    bool refused;
  };
  // In the last row the difference does not fit in 64 bits; the wait must be capped, not wrap
  // round to a past deadline.
  const Row rows[] = {
      {"just before the deadline", 10'000, 4'000, milliseconds(5'999), true},
      {"at the deadline", 10'000, 4'000, milliseconds(6'000), false},
      {"a lock already over waits nothing", 1'000, 4'000, milliseconds(0), false},
      {"a far lock saturates", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
       milliseconds(std::chrono::hours(24 * 365 * 100)), true},
  };
  for (const Row& r : rows) {
    LoginLocks locks;
    remember_login_lock(locks, "u", r.until_ms, r.now_ms, t0);
    auto answer = login_lock_until(locks, "u", t0 + r.later);
    EXPECT_EQ(answer.has_value(), r.refused) << r.name;
    if (answer) {
      // The text carries the wall time as given, not the monotonic deadline.
      EXPECT_EQ(*answer, "locked:" + std::to_string(r.until_ms)) << r.name;
      EXPECT_EQ(locks.size(), 1u) << r.name;
    } else {
      EXPECT_TRUE(locks.empty()) << r.name << ": an expired entry is removed";
    }
  }
}

TEST(LoginLocks, AreKeyedByTheTextAsSentAndReplaced) {
  LoginLocks locks;
  remember_login_lock(locks, "u", 50'000, 0, t0);
  EXPECT_FALSE(login_lock_until(locks, "u ", t0));
  EXPECT_FALSE(login_lock_until(locks, "U", t0));
  // The later lock wins even though it is shorter: 50'000 ms would still refuse at the last check.
  remember_login_lock(locks, "u", 1'000, 0, t0);
  EXPECT_EQ(login_lock_until(locks, "u", t0), "locked:1000");
  EXPECT_FALSE(login_lock_until(locks, "u", t0 + milliseconds(1'000)));
}

}  // namespace
}  // namespace desktop
