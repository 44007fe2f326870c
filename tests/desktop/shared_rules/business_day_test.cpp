// The business day (UTC+1, no daylight saving) wherever an instant becomes a
// day: the books' day of a posting, a command's day, a backup's name.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "desktop/commands/backups.hpp"
#include "desktop/commands/common.hpp"
#include "hub/values.hpp"

namespace {

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kFar = std::numeric_limits<std::int32_t>::max();

TEST(BusinessDays, EveryCallerCountsTheSameDay) {
  struct Case {
    const char* what;
    std::int64_t ms;
    std::int32_t day;
    const char* backup;  // the backup's name between "korvane-" and ".sqlite"
  };
  const Case cases[] = {
      {"the epoch", 0, 0, "1970-01-01-010000"},
      {"22:59:59.999 UTC", 23 * kHourMs - 1, 0, "1970-01-01-235959"},
      {"23:00 UTC is the next day", 23 * kHourMs, 1, "1970-01-02-000000"},
      {"one millisecond before the epoch", -1, 0, "1970-01-01-005959"},
      {"local midnight of 1970-01-01", -kHourMs, 0, "1970-01-01-000000"},
      {"just before it, on 1969-12-31", -kHourMs - 1, -1, "1969-12-31-235959"},
      {"a whole day before the epoch", -kDayMs, -1, "1969-12-31-010000"},
      {"local midnight of 1969-12-31", -kDayMs - kHourMs, -1, "1969-12-31-000000"},
      {"just before that", -kDayMs - kHourMs - 1, -2, "1969-12-30-235959"},
      {"2025-12-31 23:00 UTC", 1'767'222'000'000, 20454, "2026-01-01-000000"},
      {"year 1 at local midnight", -62'135'596'800'000 - kHourMs, -719162, "0001-01-01-000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hub::day_of_ms(c.ms), c.day);
    EXPECT_EQ(desktop::backup_name(c.ms, false), std::string("korvane-") + c.backup + ".sqlite");
    // Commands count in whole seconds; an instant on a whole second gives the same day.
    if (c.ms % 1000 == 0) {
      EXPECT_EQ(desktop::local_day(c.ms / 1000).number, c.day);
    }
  }
}

TEST(BusinessDays, PastThe32BitRange) {
  EXPECT_EQ(hub::day_of_ms(kMax), kFar);
  EXPECT_EQ(hub::day_of_ms(kMin), kFar);
  EXPECT_EQ(hub::day_of_ms(kMax - kHourMs + 1), kFar);
  EXPECT_EQ(desktop::local_day(kMax).number, kFar);
  EXPECT_EQ(desktop::local_day(kMax - 3599).number, kFar);
  EXPECT_EQ(desktop::local_day(kMin).number, kFar);
  EXPECT_EQ(desktop::local_day(std::int64_t{kFar} * 86400 - 3600).number, kFar);
  EXPECT_EQ(desktop::local_day(std::int64_t{kFar} * 86400 - 3601).number, kFar - 1);
  // A backup's name clamps the other way below the range.
  EXPECT_EQ(desktop::backup_name(kMax, true), "korvane-5881580-07-11-081255-m.sqlite");
  EXPECT_EQ(desktop::backup_name(kMin, false), "korvane--5877641-06-23-174704.sqlite");
}

}  // namespace
