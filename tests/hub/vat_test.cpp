// The month's VAT figures.
#include "hub/vat.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/hub/reports_support.hpp"

namespace hub {
namespace {

using kernel::day::Day;
using testing::v7;

// Gives the plain day number, so tests can step over a month's end with + 1 or - 1. The result is
// dereferenced unchecked, so the date passed must exist.
std::int64_t day_of(std::uint32_t y, std::uint8_t m, std::uint8_t d) { return Day::from_ymd(y, m, d)->number; }

class Vat : public testing::ReportBooks {
 protected:
  // Reads a month that must succeed, and checks that the read left no transaction open. On failure
  // it returns an empty summary, so the test reports the error and goes on without touching a
  // missing value.
  vat::VatSummary month(std::int32_t year, std::uint8_t month_number) {
    auto summary = vat::month_summary(books(), year, month_number);
    EXPECT_TRUE(summary) << summary.error();
    EXPECT_FALSE(conn().in_transaction());
    return summary ? *summary : vat::VatSummary{};
  }
};

TEST_F(Vat, EmptyMonth) {
  // 1 March 2024 is the very next day after that February's last, the 29th.
  sale(v7(1), "V-1", day_of(2024, 3, 1), 1000);  // another month
  EXPECT_EQ(month(2024, 2), vat::VatSummary{});
}

// March 2024: taxed sales at 1900 and 900 bps (one code at two rates, two
// codes at one rate), a sale posted without prices, a credit note and a
// purchase; around them, documents of February and April that stay out.
TEST_F(Vat, MonthFiguresByRate) {
  const std::int64_t first = day_of(2024, 3, 1), last = day_of(2024, 3, 31);
  // A sale's total is its net plus its tax, here 10000 + 1900. The tax rows hold code, rate in
  // basis points, net and tax.
  sale(v7(1), "V-1", first, 11900);
  tax(v7(1), "N", 1900, 10000, 1900);
  // Dated on the last day, as V-1 is on the first, so both ends of the month are shown to count.
  sale(v7(2), "V-2", last, 21800);
  tax(v7(2), "N", 1900, 10000, 1900);
  tax(v7(2), "R", 900, 10000, 900);
  sale(v7(3), "V-3", first + 10, 1090);
  tax(v7(3), "B", 900, 1000, 90);
  tax(v7(3), "X", 1900, 500, 45);  // code X also at 1900: its own row after N
  sale(v7(4), "V-4", first + 11, 500000);  // without prices
  // Stored as a negative total, but reported below as the positive amount 119000.
  credit_note(v7(5), "A-1", first + 12, -119000, v7(1));
  document(v7(6), "purchase", "F-1", first + 13, 70000);
  document(v7(7), "purchase", "F-2", first + 14, 30000);

  // The documents from here on miss the month by a single day on either side.
  sale(v7(10), "V-10", first - 1, 99900);  // 29 February
  tax(v7(10), "N", 1900, 99000, 900);
  sale(v7(11), "V-11", last + 1, 1);  // 1 April
  credit_note(v7(12), "A-2", last + 1, -1, v7(11));
  document(v7(13), "purchase", "F-3", first - 1, 1);

  // Rows go from the highest rate down, then by code. N adds up two sales: 10000 + 10000 net and
  // 1900 + 1900 tax. After the rows come 3 sales with tax rows, 1 without for 500000, 1 credit
  // note, and 2 purchases of 70000 + 30000.
  const vat::VatSummary want{"DZD",
                             {{"N", 1900, 20000, 3800}, {"X", 1900, 500, 45}, {"B", 900, 1000, 90}, {"R", 900, 10000, 900}},
                             3,
                             1,
                             500000,
                             1,
                             119000,
                             2,
                             100000};
  EXPECT_EQ(month(2024, 3), want);
}

TEST_F(Vat, MonthEnds) {
  struct Case {
    std::int32_t year;
    std::uint8_t month;
    std::int64_t first, last;  // the days that still count
  };
  // November is the last month tried in 9999, because the day after December's end would fall in
  // year 10000; RefusedMonths covers that one.
  const Case cases[] = {
      {2024, 2, day_of(2024, 2, 1), day_of(2024, 2, 29)},   // leap year
      {2023, 2, day_of(2023, 2, 1), day_of(2023, 2, 28)},
      {2024, 12, day_of(2024, 12, 1), day_of(2024, 12, 31)},
      {1, 1, day_of(1, 1, 1), day_of(1, 1, 31)},
      {9999, 11, day_of(9999, 11, 1), day_of(9999, 11, 30)},
  };
  for (const auto& c : cases) {
    fresh_books();
    // Each amount fills its own decimal digit, so the total tells which days were counted: 110
    // means both ends of the month and neither neighbour.
    sale(v7(1), "V-1", c.first - 1, 1);
    sale(v7(2), "V-2", c.first, 10);
    sale(v7(3), "V-3", c.last, 100);
    sale(v7(4), "V-4", c.last + 1, 1000);
    const auto got = month(c.year, c.month);
    EXPECT_EQ(got.unpriced_sales, 2u) << c.year << "-" << int{c.month};
    EXPECT_EQ(got.unpriced_total, 110) << c.year << "-" << int{c.month};
  }
}

TEST_F(Vat, RefusedMonths) {
  struct Case {
    const char* label;
    std::function<void(Vat&)> seed;
    std::int32_t year;
    std::uint8_t month;
    HubErrorKind want;
  };
  // The first four cases seed nothing, so their refusal can come only from the year and month
  // asked for.
  const Case cases[] = {
      {"month 13", [](Vat&) {}, 2024, 13, HubErrorKind::Overflow},
      {"month 0", [](Vat&) {}, 2024, 0, HubErrorKind::Overflow},
      {"year 0", [](Vat&) {}, 0, 6, HubErrorKind::Overflow},
      {"December 9999", [](Vat&) {}, 9999, 12, HubErrorKind::Overflow},
      {"a purchase in another currency",
       [](Vat& b) {
         b.sale(v7(1), "V-1", day_of(2024, 3, 5), 100);
         b.document(v7(2), "purchase", "F-1", day_of(2024, 3, 6), 100, std::nullopt, std::nullopt, "EUR");
       },
       2024, 3, HubErrorKind::MixedCurrency},
  };
  for (const auto& c : cases) {
    fresh_books();
    c.seed(*this);
    // Called directly and not through month(), which expects success.
    auto summary = vat::month_summary(books(), c.year, c.month);
    ASSERT_FALSE(summary) << c.label;
    EXPECT_EQ(summary.error(), HubError(c.want)) << c.label;
    // A refusal must close its transaction too, even when it is found after reading has begun, as
    // with the mixed currencies.
    EXPECT_FALSE(conn().in_transaction()) << c.label;
  }
}

TEST_F(Vat, OtherCurrencyOutsideTheMonthIsNoMix) {
  sale(v7(1), "V-1", day_of(2024, 3, 5), 100);
  document(v7(2), "purchase", "F-1", day_of(2024, 4, 1), 100, std::nullopt, std::nullopt, "EUR");
  // Currencies are compared within the month asked for, so the same two documents give a clean
  // answer for March and another for April.
  EXPECT_EQ(month(2024, 3).currency, std::optional<std::string>("DZD"));
  EXPECT_EQ(month(2024, 4).currency, std::optional<std::string>("EUR"));
}

TEST_F(Vat, CountAndSumReadsANullSumAsZero) {
  // In SQL, SUM over no rows gives NULL while COUNT gives 0. The sum has to be read as a value
  // that may be absent.
  auto none = vat::count_and_sum(conn(), Day{0}, Day{100000}, vat::SumRow::purchases);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, std::make_pair(std::uint32_t{0}, std::int64_t{0}));
}

}  // namespace
}  // namespace hub
