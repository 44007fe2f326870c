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

}  // namespace kernel::day
