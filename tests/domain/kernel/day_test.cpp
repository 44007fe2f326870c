/*
 * Checks the conversion between calendar dates and day numbers counted from 1970-01-01. Tables
 * cover known dates, invalid ones and the limits, and a final sweep walks the years 1 to 9999 in
 * order, so that a gap or a repeat in the numbering shows up.
 */
#include "domain/kernel/day.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

using kernel::day::Day;
using kernel::day::Ymd;

TEST(Day, FromYmd) {
  struct Row {
    std::uint32_t y;
    int m, d;
    std::optional<std::int32_t> number;
  };
  // 1900 is not a leap year but 2000 is. The year 4294967295 would turn into -1 if it were
  // narrowed to a signed 32-bit value before the range check.
  const Row rows[] = {
      {1970, 1, 1, 0},          {1969, 12, 31, -1},       {2000, 3, 1, 11017},     {1, 1, 1, -719162},
      {9999, 12, 31, 2932896},  {2024, 1, 1, 19723},      {2024, 2, 29, 19782},    {2000, 2, 29, 11016},
      {2023, 2, 29, std::nullopt}, {1900, 2, 29, std::nullopt}, {2023, 4, 31, std::nullopt},
      {2023, 1, 32, std::nullopt}, {2023, 13, 1, std::nullopt}, {2023, 0, 1, std::nullopt},
      {2023, 1, 0, std::nullopt},  {0, 1, 1, std::nullopt},     {10000, 1, 1, std::nullopt},
      {4294967295u, 1, 1, std::nullopt}, {2023, 255, 1, std::nullopt},
  };
  for (const auto& r : rows) {
    const auto day = Day::from_ymd(r.y, static_cast<std::uint8_t>(r.m), static_cast<std::uint8_t>(r.d));
    EXPECT_EQ(day ? std::optional<std::int32_t>(day->number) : std::nullopt, r.number)
        << r.y << "-" << r.m << "-" << r.d;
  }
}

TEST(Day, ToYmd) {
  struct Row {
    std::int32_t number;
    Ymd ymd;
  };
  // from_ymd() stops at the years 1 and 9999, but to_ymd() must work up to both ends of the 32-bit
  // range, including year 0 and negative years.
  const Row rows[] = {
      {0, {1970, 1, 1}},           {-1, {1969, 12, 31}},   {19723, {2024, 1, 1}},
      {19782, {2024, 2, 29}},      {-719162, {1, 1, 1}},   {2932896, {9999, 12, 31}},
      {-719163, {0, 12, 31}},      {2932897, {10000, 1, 1}},
      {std::numeric_limits<std::int32_t>::max(), {5881580, 7, 11}},
      {std::numeric_limits<std::int32_t>::min(), {-5877641, 6, 23}},
  };
  for (const auto& r : rows) {
    const Ymd got = Day{r.number}.to_ymd();
    EXPECT_EQ(got, r.ymd) << r.number << " gave " << got.year << "-" << int{got.month} << "-" << int{got.day};
  }
}

TEST(Day, EveryDateOfTheRangeRoundTrips) {
  std::int32_t expected = -719162;
  for (std::uint32_t y = 1; y <= 9999; ++y) {
    for (int m = 1; m <= 12; ++m) {
      for (int d = 1; d <= 31; ++d) {
        const auto day = Day::from_ymd(y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d));
        // Skips days a month lacks without advancing expected, so 1 March must directly follow the
        // last day of February.
        if (!day) continue;
        ASSERT_EQ(day->number, expected) << y << "-" << m << "-" << d;
        ASSERT_EQ(day->to_ymd(), (Ymd{static_cast<std::int32_t>(y), static_cast<std::uint8_t>(m),
                                      static_cast<std::uint8_t>(d)}));
        ++expected;
      }
    }
  }
  EXPECT_EQ(expected, 2932897);
}
