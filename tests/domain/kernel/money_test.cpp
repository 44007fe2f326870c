/*
 * Checks currencies, decimal text, scaling and sums of money held as a whole number of minor
 * units. Many expectations are text: an amount, or E with the error code, where 1 is bad format, 2
 * different currencies, 3 out of range, 4 an inexact result and 5 a zero denominator. Many rows
 * sit at the ends of the 64-bit range, where negating or multiplying in 64 bits would overflow.
 */
#include "domain/kernel/money.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using kernel::Qty;
using kernel::money::Currency;
using kernel::money::Money;
using kernel::money::MoneyError;
using kernel::money::Rounding;

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Dereferences the result unchecked, so pass three upper-case letters and an exponent from 0 to 3.
Currency cur(std::uint8_t exponent, const char* code = "DZD") { return *Currency::make(code, exponent); }
Money dzd(std::int64_t minor) { return Money{minor, cur(2)}; }

// A result as text: the amount's canonical form or "E<code>".
std::string show(const tl::expected<Money, MoneyError>& r) {
  if (!r) return "E" + std::to_string(kernel::money::code(r.error()));
  return r->to_decimal_string();
}

}  // namespace

TEST(Currency, Make) {
  struct Row {
    std::string code;
    int exponent;
    bool ok;
  };
  // The usual number of decimals of a currency is not enforced, so EUR with 0 and JPY with 3 pass.
  const Row rows[] = {
      {"DZD", 2, true},  {"EUR", 0, true},  {"JPY", 3, true},  {"dzd", 2, false}, {"DZ", 2, false},
      {"DZDA", 2, false}, {"D1D", 2, false}, {"DZD", 4, false}, {"", 0, false},    {"DZ\xC3\x89", 2, false},
      {" DZ", 2, false},
  };
  for (const auto& r : rows) {
    const auto c = Currency::make(r.code, static_cast<std::uint8_t>(r.exponent));
    EXPECT_EQ(c.has_value(), r.ok) << r.code << " " << r.exponent;
    if (!c) {
      EXPECT_EQ(c.error(), MoneyError::invalid_currency);
    }
  }
  EXPECT_EQ(cur(2).code(), "DZD");
  EXPECT_EQ(cur(2).exponent(), 2);
  EXPECT_FALSE(cur(2) == cur(3));
  EXPECT_FALSE(cur(2) == cur(2, "EUR"));
}

TEST(Money, ToDecimalString) {
  struct Row {
    std::int64_t minor;
    int exponent;
    const char* text;
  };
  // At least one digit stands before the point, so -5 gives -0.05. kMin has no positive
  // counterpart in 64 bits, so its digits cannot come from plain negation.
  const Row rows[] = {
      {12345, 2, "123.45"},   {-5, 2, "-0.05"},       {0, 2, "0.00"},
      {100000000, 2, "1000000.00"}, {-1500, 0, "-1500"}, {0, 0, "0"},
      {7, 3, "0.007"},        {-10, 1, "-1.0"},
      {kMax, 0, "9223372036854775807"}, {kMin, 0, "-9223372036854775808"},
      {kMin, 2, "-92233720368547758.08"}, {kMin, 3, "-9223372036854775.808"},
  };
  for (const auto& r : rows)
    EXPECT_EQ((Money{r.minor, cur(static_cast<std::uint8_t>(r.exponent))}.to_decimal_string()), r.text) << r.minor;
}

TEST(Money, Parse) {
  struct Row {
    std::string text;
    int exponent;
    std::string expect;  // canonical text of the amount, or E<code>
  };
  const std::string nbsp = "\xC2\xA0", nnbsp = "\xE2\x80\xAF";
  // A comma or a point may start the decimals, and there may be no more of them than the exponent
  // allows, so 1.234 is refused with two; fewer are filled up, 0,5 giving 0.50. Grouping is by
  // threes throughout or not at all: 12 345 passes, 1234 567 does not. Negative zero is refused.
  // Syntax errors give E1, while well-formed text that does not fit gives E3, as
  // 92233720368547758.1 does because it means .10, above the largest ending of .07.
  const Row rows[] = {
      {"1 234 567,89", 2, "1234567.89"},
      {"1234567.89", 2, "1234567.89"},
      {"0", 2, "0.00"},
      {"0,5", 2, "0.50"},
      {"0.50", 2, "0.50"},
      {"-12.5", 2, "-12.50"},
      {"5", 2, "5.00"},
      {"1 234,50", 2, "1234.50"},
      {"1" + nbsp + "234", 2, "1234.00"},
      {"1" + nnbsp + "234" + nnbsp + "567", 0, "1234567"},
      {"12 345", 2, "12345.00"},
      {"-1 000", 0, "-1000"},
      {"12.", 2, "E1"},
      {".5", 2, "E1"},
      {"", 2, "E1"},
      {"-", 2, "E1"},
      {"-,", 2, "E1"},
      {" 1", 2, "E1"},
      {"1 ", 2, "E1"},
      {"+1", 2, "E1"},
      {"1.234", 2, "E1"},
      {"1.2.3", 2, "E1"},
      {"1,2.3", 2, "E1"},
      {"00", 2, "E1"},
      {"00.50", 2, "E1"},
      {"012", 2, "E1"},
      {"1 2345", 2, "E1"},
      {"1234 567", 2, "E1"},
      {"1  234", 2, "E1"},
      {"1,23 4", 2, "E1"},
      {" 234", 2, "E1"},
      {"1\t234", 2, "E1"},
      {"1.5", 0, "E1"},
      {"-0", 2, "E1"},
      {"-0.00", 2, "E1"},
      {"--1", 2, "E1"},
      {"\xD9\xA1", 0, "E1"},                 // Arabic-Indic one
      {"1" + nbsp.substr(0, 1) + "234", 0, "E1"},  // broken UTF-8 separator
      {"9223372036854775807", 0, "9223372036854775807"},
      {"9223372036854775808", 0, "E3"},
      {"-9223372036854775808", 0, "-9223372036854775808"},
      {"-9223372036854775809", 0, "E3"},
      {"92233720368547758.07", 2, "92233720368547758.07"},
      {"92233720368547758.08", 2, "E3"},
      {"92233720368547758.1", 2, "E3"},
      {"99999999999999999999", 0, "E3"},
      {"9 223 372 036 854 775 807", 0, "9223372036854775807"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(show(Money::parse(r.text, cur(static_cast<std::uint8_t>(r.exponent)))), r.expect) << "'" << r.text << "'";
}

TEST(Money, ParseLengthLimitCountsScalars) {
  // Grouped texts of 64 scalar values are read (and overflow); 65 are refused
  // before anything else. The separators may be multi-byte: scalars count.
  for (const std::string sep : {" ", "\xC2\xA0", "\xE2\x80\xAF"}) {
    std::string groups;
    for (int k = 0; k < 15; ++k) groups += sep + "000";
    // 2 digits + 15 groups of 4 + 2 for .5 = 64 scalars, and one more digit makes 65. With the
    // three-byte separator the 64-scalar text takes 94 bytes, so a limit on bytes would give E1
    // instead.
    const std::string t64 = "10" + groups + ".5";
    const std::string t65 = "100" + groups + ".5";
    EXPECT_EQ(show(Money::parse(t64, cur(2))), "E3") << t64;
    EXPECT_EQ(show(Money::parse(t65, cur(2))), "E1") << t65;
  }
  EXPECT_EQ(show(Money::parse(std::string(65, '1'), cur(0))), "E1");
  EXPECT_EQ(show(Money::parse(std::string(64, '1'), cur(0))), "E3");
}

TEST(Money, ParseThenWriteRoundTrips) {
  for (std::int64_t minor : {kMin, kMin + 1, std::int64_t{-100}, std::int64_t{-1}, std::int64_t{0},
                             std::int64_t{1}, std::int64_t{99}, std::int64_t{123456}, kMax}) {
    // The written form uses a point and no grouping, and parse() must accept it at these four
    // exponents, kMin included.
    for (std::uint8_t e = 0; e <= 3; ++e) {
      const Money m{minor, cur(e)};
      EXPECT_EQ(Money::parse(m.to_decimal_string(), m.currency), m) << minor << " e" << int{e};
    }
  }
}

TEST(Money, MulRatio) {
  struct Row {
    std::int64_t minor, num;
    std::uint64_t den;
    Rounding rounding;
    std::string expect;  // minor units as text, or E<code>
  };
  const auto E = Rounding::exact;
  const auto Z = Rounding::toward_zero;
  const auto H = Rounding::half_away_from_zero;
  // The denominator is unsigned, so the sign of the ratio sits in num. A tie shows the modes
  // apart: -1001 / 2 = -500.5 gives -501 with H and -500 with Z, and a remainder under E is E4. A
  // zero denominator gives E5 in the three modes. kMin x kMin is 2^126, so the product must be
  // held wider than 64 bits; divided by 2^64 - 1 it comes back into range as 2^62.
  const Row rows[] = {
      {2, 1, 3, E, "E4"},
      {2, 1, 3, Z, "0"},
      {2, 1, 3, H, "1"},
      {1, 1, 3, H, "0"},
      {1001, 1, 2, H, "501"},
      {-1001, 1, 2, H, "-501"},
      {1001, -1, 2, H, "-501"},
      {-1001, 1, 2, Z, "-500"},
      {1001, 1, 2, E, "E4"},
      {1000, 1, 2, E, "500"},
      {10000, 1900, 10000, E, "1900"},  // 19 % VAT
      {12345, 1900, 10000, H, "2346"},  // 2345.55
      {12345, 900, 10000, H, "1111"},   // 1111.05
      {5, 0, 7, E, "0"},
      {5, 1, 0, E, "E5"},
      {5, 1, 0, Z, "E5"},
      {kMax, 1, 0, H, "E5"},
      {kMax, 2, 1, Z, "E3"},
      {kMin, -1, 1, Z, "E3"},
      {kMin, 1, 1, E, std::to_string(kMin)},
      {kMin, kMin, std::numeric_limits<std::uint64_t>::max(), Z, "4611686018427387904"},
      {kMax, kMax, std::numeric_limits<std::uint64_t>::max(), H, "4611686018427387903"},
      {kMax, 3, 2, H, "E3"},
      {3, 1, std::numeric_limits<std::uint64_t>::max(), H, "0"},
  };
  for (const auto& r : rows) {
    const auto got = dzd(r.minor).mul_ratio(r.num, r.den, r.rounding);
    const std::string text = got ? std::to_string(got->minor) : "E" + std::to_string(kernel::money::code(got.error()));
    EXPECT_EQ(text, r.expect) << r.minor << " x " << r.num << " / " << r.den << " r" << int(r.rounding);
    if (got) {
      EXPECT_EQ(got->currency, cur(2));
    }
  }
}

TEST(Money, TimesQty) {
  struct Row {
    std::int64_t minor, qty_milli;
    Rounding rounding;
    std::string expect;
  };
  const auto E = Rounding::exact;
  const auto Z = Rounding::toward_zero;
  const auto H = Rounding::half_away_from_zero;
  // A quantity is in thousandths, so the amount is minor x qty / 1000: 250 x 1500 / 1000 = 375.
  // The range applies to the result, not the product, which is why kMax x 1000 passes and kMax x
  // 1001 fails.
  const Row rows[] = {
      {250, 1500, E, "375"},
      {1, 500, H, "1"},
      {1, 500, Z, "0"},
      {1, 500, E, "E4"},
      {-1, 500, H, "-1"},
      {1, -500, H, "-1"},
      {1, 499, H, "0"},
      {-1, 499, H, "0"},
      {1, 1501, H, "2"},
      {kMax, 1000, E, std::to_string(kMax)},
      {kMax, 1001, Z, "E3"},
      {kMin, 1000, E, std::to_string(kMin)},
      {kMin, -1000, E, "E3"},
      {kMax, kMax, H, "E3"},
  };
  for (const auto& r : rows) {
    const auto got = dzd(r.minor).times_qty(Qty{r.qty_milli}, r.rounding);
    const std::string text = got ? std::to_string(got->minor) : "E" + std::to_string(kernel::money::code(got.error()));
    EXPECT_EQ(text, r.expect) << r.minor << " x " << r.qty_milli << " r" << int(r.rounding);
  }
}

TEST(Money, AddSubtract) {
  EXPECT_EQ(show(dzd(150).add(dzd(-200))), "-0.50");
  EXPECT_EQ(show(dzd(150).subtract(dzd(200))), "-0.50");
  EXPECT_EQ(show(dzd(kMax).add(dzd(1))), "E3");
  EXPECT_EQ(show(dzd(kMin).add(dzd(-1))), "E3");
  EXPECT_EQ(show(dzd(kMin).subtract(dzd(1))), "E3");
  // 0 - kMin is 2^63, one past the top, while -1 - kMin is exactly kMax. Negating the second
  // amount and then adding would lose that valid result.
  EXPECT_EQ(show(dzd(0).subtract(dzd(kMin))), "E3");
  EXPECT_EQ(show(dzd(-1).subtract(dzd(kMin))), "92233720368547758.07");
  EXPECT_EQ(show(dzd(1).add(Money{1, cur(3)})), "E2");
  EXPECT_EQ(show(dzd(1).subtract(Money{1, cur(2, "EUR")})), "E2");
  // Currencies are checked before the range.
  EXPECT_EQ(show(dzd(kMax).add(Money{kMax, cur(2, "EUR")})), "E2");
}

TEST(Rounding, Words) {
  for (auto r : {Rounding::exact, Rounding::toward_zero, Rounding::half_away_from_zero})
    EXPECT_EQ(kernel::money::rounding_from_word(kernel::money::to_word(r)), r);
  EXPECT_EQ(kernel::money::to_word(Rounding::half_away_from_zero), "half_away_from_zero");
  EXPECT_FALSE(kernel::money::rounding_from_word("Exact"));
  // Pins the number behind the enumerator, so reordering the enum fails here.
  EXPECT_EQ(static_cast<int>(Rounding::toward_zero), 1);
}
