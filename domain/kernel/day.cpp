#include "domain/kernel/day.hpp"

#include <limits>

namespace kernel::day {
namespace {

// Days from 0000-03-01 to 1970-01-01.
constexpr std::int64_t kEpochShift = 719468;
constexpr std::int64_t kDaysPerEra = 146097;  // 400 Gregorian years

std::uint8_t month_length(std::uint32_t year, std::uint8_t month) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return is_leap_year(year) ? 29 : 28;
    default: return 31;
  }
}

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kUtcPlusOneMs = 3'600'000;

// floor((t + offset) / per_day) and the rest, for 0 <= offset < per_day,
// without overflow at either end of the range.
BusinessTime split(std::int64_t t, std::int64_t per_day, std::int64_t offset) {
  std::int64_t day = t / per_day;
  std::int64_t rest = t % per_day;
  if (rest < 0) {
    rest += per_day;
    --day;
  }
  rest += offset;
  if (rest >= per_day) {
    rest -= per_day;
    ++day;
  }
  return {day, rest};
}

Day in_32_bits(std::int64_t day) {
  if (day < std::numeric_limits<std::int32_t>::min() || day > std::numeric_limits<std::int32_t>::max()) {
    return Day{std::numeric_limits<std::int32_t>::max()};
  }
  return Day{static_cast<std::int32_t>(day)};
}

}  // namespace

BusinessTime business_time(std::int64_t unix_ms) { return split(unix_ms, kDayMs, kUtcPlusOneMs); }

Day business_day_of_ms(std::int64_t unix_ms) { return in_32_bits(business_time(unix_ms).day); }

Day business_day_of_secs(std::int64_t unix_secs) {
  return in_32_bits(split(unix_secs, kDayMs / 1000, kUtcPlusOneMs / 1000).day);
}

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::optional<Day> Day::from_ymd(std::uint32_t year, std::uint8_t month, std::uint8_t day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day == 0) return std::nullopt;
  if (day > month_length(year, month)) return std::nullopt;
  // March-based year: January and February count with the previous year.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;                                  // 0..399
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;               // March = 0
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;                   // 0..365
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;          // 0..146096
  return Day{static_cast<std::int32_t>(era * kDaysPerEra + doe - kEpochShift)};
}

Ymd Day::to_ymd() const {
  const std::int64_t z = static_cast<std::int64_t>(number) + kEpochShift;
  const std::int64_t era = (z >= 0 ? z : z - (kDaysPerEra - 1)) / kDaysPerEra;
  const std::int64_t doe = z - era * kDaysPerEra;                             // 0..146096
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);           // 0..365
  const std::int64_t mp = (5 * doy + 2) / 153;                                // March = 0
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return Ymd{static_cast<std::int32_t>(y), static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)};
}

}  // namespace kernel::day
