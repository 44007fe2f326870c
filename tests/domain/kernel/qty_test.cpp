/*
 * Holds the conversion between decimal text and Qty, a signed 64-bit count of thousandths, to
 * fixed tables. The first table feeds parse with text it must accept or refuse; the second prints
 * a count and parses the print back, so a change to either direction has to keep both in step.
 */
#include "domain/kernel/qty.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using kernel::Qty;

TEST(Qty, Parse) {
  struct Row {
    std::string text;
    std::optional<std::int64_t> milli;
  };
  // Both ends of the range are tried one thousandth apart. The negative end reaches one further
  // than the positive, so parsing a positive int64 first and negating it afterwards would lose the
  // row that expects kMilliMin.
  constexpr auto kMilliMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMilliMin = std::numeric_limits<std::int64_t>::min();
  const Row rows[] = {
      {"  12,5  ", 12500},
      {"\xC2\xA0" "3\xE3\x80\x80", 3000},  // no-break and ideographic spaces trimmed
      {"1,5", 1500},
      {"0.25", 250},
      {"2", 2000},
      {".5", 500},
      {"5.", 5000},
      {"-.5", -500},
      {"007", 7000},
      {"-0", 0},
      {"0.001", 1},
      {"1.2345", std::nullopt},
      {"1 000", std::nullopt},
      {"+1", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"-,", std::nullopt},
      {"1.2.3", std::nullopt},
      {"--1", std::nullopt},
      {"1e3", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // Arabic-Indic one
      {"\xE2\x80\x8B" "1", std::nullopt},  // zero-width space is not White_Space
      {"9223372036854775.807", kMilliMax},
      {"9223372036854775.808", std::nullopt},
      {"-9223372036854775.808", kMilliMin},
      {"-9223372036854775.809", std::nullopt},
      {"9223372036854776", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& r : rows) {
    const auto q = Qty::parse(r.text);
    EXPECT_EQ(q ? std::optional<std::int64_t>(q->milli) : std::nullopt, r.milli) << "'" << r.text << "'";
  }
}

TEST(Qty, Text) {
  struct Row {
    std::int64_t milli;
    const char* text;
  };
  const Row rows[] = {
      {1500, "1.5"},   {1005, "1.005"}, {2000, "2"}, {-250, "-0.25"}, {0, "0"},  {1, "0.001"},
      {10, "0.01"},    {100, "0.1"},    {-1000, "-1"}, {120, "0.12"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775.807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775.808"},
  };
  for (const auto& r : rows) {
    // Trailing zeros of the fraction go but inner ones stay: 1005 prints 1.005, 120 prints 0.12,
    // and 2000 prints 2 without a point.
    EXPECT_EQ(Qty{r.milli}.to_string(), r.text);
    EXPECT_EQ(Qty::parse(r.text), Qty{r.milli}) << r.text;
  }
}
