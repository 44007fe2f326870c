#pragma once
// Calendar days as day numbers in the proleptic Gregorian calendar.

#include <compare>
#include <cstdint>
#include <optional>

namespace kernel::day {

struct Ymd {
  std::int32_t year;
  std::uint8_t month;  // 1 to 12
  std::uint8_t day;    // 1 to 31
  friend bool operator==(const Ymd&, const Ymd&) = default;
};

struct Day {
  std::int32_t number = 0;  // days since 1970-01-01 (that day is 0, 1969-12-31 is -1)

  // A real date of years 1 to 9999; none otherwise.
  static std::optional<Day> from_ymd(std::uint32_t year, std::uint8_t month, std::uint8_t day);

  // Defined for every day number; the year is not range-checked.
  Ymd to_ymd() const;

  friend constexpr auto operator<=>(const Day&, const Day&) = default;
};

bool is_leap_year(std::int64_t year);

// The business day: the calendar at UTC+1 the whole year, with no daylight
// saving; its day starts at 23:00 UTC of the day before.
struct BusinessTime {
  std::int64_t day;        // floor((ms + 3600000) / 86400000): day number, not range-checked
  std::int64_t ms_of_day;  // milliseconds since that day's start at UTC+1, 0 to 86399999
};
// Where an instant in Unix milliseconds falls; exact for every instant,
// before 1970 included (floor division).
BusinessTime business_time(std::int64_t unix_ms);

// The business day of an instant in Unix milliseconds or seconds; a day
// outside the 32-bit range (which no real clock reaches) reads 2147483647.
Day business_day_of_ms(std::int64_t unix_ms);
Day business_day_of_secs(std::int64_t unix_secs);

}  // namespace kernel::day
