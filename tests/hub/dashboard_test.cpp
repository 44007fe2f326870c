// The dashboard's sales summary and the best sellers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "hub/reports.hpp"
#include "hub/values.hpp"
#include "tests/hub/reports_support.hpp"

namespace hub {
namespace {

using kernel::day::Day;
using testing::v7;

constexpr std::int32_t kToday = 20000;  // 2024-10-04

// Takes the value out unchecked, so y, m and d must form a real calendar date.
std::int32_t day_of(std::uint32_t y, std::uint8_t m, std::uint8_t d) { return Day::from_ymd(y, m, d)->number; }

std::string shown(const std::vector<DayTotal>& days) {
  std::string out;
  for (const auto& d : days) out += (out.empty() ? "" : " ") + day_text(d.day.number) + "=" + std::to_string(d.total);
  return out;
}

// Months are not zero-padded, unlike the day texts: May 2024 without sales reads "2024-5=0".
std::string shown(const std::vector<MonthTotal>& months) {
  std::string out;
  for (const auto& m : months) {
    out += (out.empty() ? "" : " ") + std::to_string(m.year) + "-" + std::to_string(m.month) + "=" + std::to_string(m.total);
  }
  return out;
}

class Dashboard : public testing::ReportBooks {};

// Empty books are no error: the seven days and six months are still listed, at zero, and the
// currency stays unset with no document to take it from.
TEST_F(Dashboard, EmptyBooksGiveZeroFigures) {
  auto summary = sales_summary(books(), Day{kToday}, 7);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->currency, std::nullopt);
  EXPECT_EQ(shown(summary->days),
            "2024-09-28=0 2024-09-29=0 2024-09-30=0 2024-10-01=0 2024-10-02=0 2024-10-03=0 2024-10-04=0");
  EXPECT_EQ(shown(summary->months), "2024-5=0 2024-6=0 2024-7=0 2024-8=0 2024-9=0 2024-10=0");
  // With both lists emptied on a copy, one comparison covers the remaining fields; the zero-valued
  // rows would make it differ from a default SalesSummary.
  SalesSummary zero = *summary;
  zero.days.clear();
  zero.months.clear();
  EXPECT_EQ(zero, SalesSummary{});
}

// Today: sales of 1,000.00 and 500.00 and a credit note of -200.00 with a
// cash refund, paid 800.00 cash and 700.00 on account.
TEST_F(Dashboard, TodaysFigures) {
  sale(v7(1), "V-1", kToday, 100000, "c1");
  sale(v7(2), "V-2", kToday, 50000, "c1");
  payment(v7(1), 0, "cash", 80000);
  payment(v7(1), 1, "on_account", 20000);
  payment(v7(2), 0, "on_account", 50000);
  // A credit note's total is negative, so net is a plain sum: 150000 - 20000 = 130000. The month
  // adds yesterday's 7000 and reaches 137000.
  credit_note(v7(3), "A-1", kToday, -20000, v7(1), "c1");
  refund(v7(3), "cash", 20000, "c1");
  sale(v7(4), "V-3", kToday - 1, 7000);  // yesterday: only the week and month figures
  payment(v7(4), 0, "cash", 7000);

  auto summary = sales_summary(books(), Day{kToday}, 7);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->currency, std::optional<std::string>("DZD"));
  EXPECT_EQ(summary->sales_count, 2u);
  EXPECT_EQ(summary->sales, 150000);
  EXPECT_EQ(summary->credits_count, 1u);
  EXPECT_EQ(summary->credits, -20000);
  EXPECT_EQ(summary->net, 130000);
  EXPECT_EQ(summary->cash, 80000);  // the refund is not taken off
  EXPECT_EQ(summary->on_account, 70000);
  EXPECT_EQ(summary->cheques, 0);
  EXPECT_EQ(summary->transfers, 0);
  EXPECT_EQ(summary->days.back(), (DayTotal{Day{kToday}, 130000}));
  EXPECT_EQ(summary->days[5], (DayTotal{Day{kToday - 1}, 7000}));
  EXPECT_EQ(summary->months.back(), (MonthTotal{2024, 10, 137000}));
}

TEST_F(Dashboard, TakingsByMethod) {
  sale(v7(1), "V-1", kToday, 10000);
  // Card money counts under transfers, 1000 + 2000 = 3000. Both cheques count whatever their last
  // flag, 3000 + 4000 = 7000, and their due day a month out does not keep them from today's
  // takings.
  payment(v7(1), 0, "card", 1000);
  payment(v7(1), 1, "transfer", 2000);
  payment(v7(1), 2, "cheque", 3000, "CH-1", "BNA", kToday + 30);
  payment(v7(1), 3, "cheque", 4000, "T-1", "CPA", kToday + 30, true);
  auto summary = sales_summary(books(), Day{kToday}, 7);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->transfers, 3000);
  EXPECT_EQ(summary->cheques, 7000);
  EXPECT_EQ(summary->cash, 0);

  // An unknown method fails the whole summary, even at one minor unit, instead of dropping out of
  // the sums.
  payment(v7(1), 4, "voucher", 1);
  auto corrupt = sales_summary(books(), Day{kToday}, 7);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error(), HubError(HubErrorKind::Corrupt));
}

// The business day starts at midnight UTC+1, 23:00 UTC the day before.
TEST_F(Dashboard, WeekAndMonthsFallOnBusinessDays) {
  // Day 20000 starts at 20000 * 86400000 ms in UTC; an hour less gives midnight at UTC+1. The
  // product needs 64 bits.
  const std::int64_t midnight_ms = std::int64_t{kToday} * 86400000 - 3600000;
  // The amounts double from sale to sale, so a wrong total shows which sale was misplaced.
  sale(v7(1), "V-1", day_of_ms(midnight_ms - 1), 100);  // yesterday, one millisecond before midnight
  sale(v7(2), "V-2", day_of_ms(midnight_ms), 200);      // today
  sale(v7(3), "V-3", kToday - 6, 400);                  // first day of the week
  sale(v7(4), "V-4", kToday - 7, 800);                  // before it
  sale(v7(5), "V-5", day_of(2024, 5, 1), 1600);         // first day of the oldest month
  sale(v7(6), "V-6", day_of(2024, 4, 30), 3200);        // before it
  // In today's month but after today, so October must stay at 100 + 200 = 300.
  sale(v7(7), "V-7", kToday + 1, 6400);                 // tomorrow
  // Counts on its own day: 400 - 50 = 350 there, and 400 + 800 - 50 = 1150 for September.
  credit_note(v7(8), "A-1", kToday - 6, -50, v7(3));
  sale(v7(9), "V-9", std::nullopt, 12800);  // undated
  // Undated documents are counted, sale and credit note alike, but their amounts reach no day,
  // month or net.
  credit_note(v7(10), "A-2", std::nullopt, -10, v7(9));

  auto summary = sales_summary(books(), Day{kToday}, 7);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(shown(summary->days),
            "2024-09-28=350 2024-09-29=0 2024-09-30=0 2024-10-01=0 2024-10-02=0 2024-10-03=100 2024-10-04=200");
  EXPECT_EQ(shown(summary->months), "2024-5=1600 2024-6=0 2024-7=0 2024-8=0 2024-9=1150 2024-10=300");
  EXPECT_EQ(summary->undated, 2u);
  EXPECT_EQ(summary->sales_count, 1u);
  EXPECT_EQ(summary->net, 200);
}

// The six months end with today's. Two cases start from the last day of a month, where keeping the
// day of the month while stepping back would hit dates that do not exist, such as 31 November.
TEST_F(Dashboard, MonthsRunBackAcrossTheYearEnd) {
  struct Case {
    std::int32_t today;
    const char* want;
  };
  const Case cases[] = {
      {day_of(2025, 1, 15), "2024-8=0 2024-9=0 2024-10=0 2024-11=0 2024-12=300 2025-1=100"},
      {day_of(2025, 6, 30), "2025-1=100 2025-2=0 2025-3=0 2025-4=0 2025-5=0 2025-6=0"},
      {day_of(2024, 12, 31), "2024-7=0 2024-8=0 2024-9=0 2024-10=0 2024-11=0 2024-12=300"},
  };
  sale(v7(1), "V-1", day_of(2025, 1, 1), 100);
  sale(v7(2), "V-2", day_of(2024, 12, 31), 300);
  for (const auto& c : cases) {
    auto summary = sales_summary(books(), Day{c.today}, 7);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(shown(summary->months), c.want) << day_text(c.today);
  }
}

// Listed are cheques in hand and due from today to today + window - 1, here kToday to kToday + 6;
// CH-PAST and CH-AFTER lie one day outside. Rows sort by due day, then document number, then
// payment line.
TEST_F(Dashboard, ChequesDueWithinTheWindow) {
  sale(v7(1), "V-2", kToday - 20, 100000, "c1");
  payment(v7(1), 0, "cheque", 1000, "CH-TODAY", "BNA", kToday);
  payment(v7(1), 1, "cheque", 2000, "CH-LAST", std::nullopt, kToday + 6);
  payment(v7(1), 2, "cheque", 3000, "CH-AFTER", "BNA", kToday + 7);
  payment(v7(1), 3, "cheque", 4000, "CH-PAST", "BNA", kToday - 1);
  payment(v7(1), 4, "cheque", 5000, "CH-DEPOSITED", "BNA", kToday + 1);
  payment(v7(1), 5, "cheque", 6000, "CH-BOUNCED", "BNA", kToday + 1);
  payment(v7(1), 6, "cheque", 7000, "CH-HAND", "BNA", kToday + 1);
  payment(v7(1), 7, "cheque", 8000, "T-1", "CPA", kToday + 6, true);
  // The key joins the sale id and the payment line. An explicit "in_hand" counts like no recorded
  // state, while deposited and bounced take the cheque off the list.
  cheque_state("sale:" + v7(1) + ":4", "deposited");
  cheque_state("sale:" + v7(1) + ":5", "bounced");
  cheque_state("sale:" + v7(1) + ":6", "in_hand");
  sale(v7(2), "V-1", kToday - 20, 100000, "c1");  // a smaller number, same due day: listed first
  payment(v7(2), 3, "cheque", 9000, "CH-OTHER", "BNA", kToday + 6);
  // Though it credits just 500 of 100000, this note sets the first flag on that sale's cheque,
  // CH-OTHER; the amount due stays 9000.
  credit_note(v7(3), "A-1", kToday - 10, -500, v7(2), "c1");

  auto summary = sales_summary(books(), Day{kToday}, 7);
  ASSERT_TRUE(summary) << summary.error();
  const std::vector<ChequeDue> want{
      {"V-2", 0, "CH-TODAY", "BNA", Day{kToday}, 1000, false, false},
      {"V-2", 6, "CH-HAND", "BNA", Day{kToday + 1}, 7000, false, false},
      {"V-1", 3, "CH-OTHER", "BNA", Day{kToday + 6}, 9000, true, false},
      {"V-2", 1, "CH-LAST", std::nullopt, Day{kToday + 6}, 2000, false, false},
      {"V-2", 7, "T-1", "CPA", Day{kToday + 6}, 8000, false, true},
  };
  EXPECT_EQ(summary->cheques_due, want);

  // A window of 0 holds no day at all, not even today; 1 holds today alone.
  auto closed = sales_summary(books(), Day{kToday}, 0);
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_TRUE(closed->cheques_due.empty());
  auto one_day = sales_summary(books(), Day{kToday}, 1);
  ASSERT_TRUE(one_day) << one_day.error();
  ASSERT_EQ(one_day->cheques_due.size(), 1u);
  EXPECT_EQ(one_day->cheques_due[0].number, "CH-TODAY");
}

// A customer's cheque given on account falls due as those taken with a
// sale do: in hand and within the window, listed under its receipt, by day.
TEST_F(Dashboard, ChequesGivenOnAccountFallDueToo) {
  sale(v7(1), "V-1", kToday - 20, 100000, "c1");
  payment(v7(1), 0, "cheque", 1000, "CH-SALE", "BNA", kToday);
  cheque_receipt(v7(2), "c1", 1850000, "CH-ACCOUNT", kToday);
  cheque_receipt(v7(3), "c1", 3000, "T-ACCOUNT", kToday + 6, true);
  cheque_receipt(v7(4), "c1", 4000, "CH-LATER", kToday + 7);
  cheque_receipt(v7(5), "c1", 5000, "CH-DEPOSITED", kToday + 1);
  cheque_state("receipt:" + v7(5), "deposited");
  cheque_receipt(v7(6), "c1", 6000, "CH-HAND", kToday + 1);
  cheque_state("receipt:" + v7(6), "in_hand");
  receipt(v7(7), "c1", 7000);  // cash

  auto summary = sales_summary(books(), Day{kToday}, 7);
  ASSERT_TRUE(summary) << summary.error();
  const std::vector<ChequeDue> want{
      {v7(2), 0, "CH-ACCOUNT", "BNA", Day{kToday}, 1850000, false, false},
      {"V-1", 0, "CH-SALE", "BNA", Day{kToday}, 1000, false, false},
      {v7(6), 0, "CH-HAND", "BNA", Day{kToday + 1}, 6000, false, false},
      {v7(3), 0, "T-ACCOUNT", "BNA", Day{kToday + 6}, 3000, false, true},
  };
  EXPECT_EQ(summary->cheques_due, want);
}

TEST_F(Dashboard, RefusedFigures) {
  struct Case {
    const char* label;
    std::function<void(Dashboard&)> seed;
    std::int32_t today;
    std::uint16_t window;
    HubErrorKind want;
  };
  // Day-number edges: min + 5 less six days falls one below the lowest, max - 5 plus six goes one
  // above the highest. March of year 1 less five months is October of year 0.
  const std::int32_t min = std::numeric_limits<std::int32_t>::min();
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  // The EUR sale is on day 1, far outside the reported months, and still fails the summary. The
  // amounts in the overflow cases reach a 64-bit limit and then go one past it.
  const Case cases[] = {
      {"a sale in a second currency",
       [](Dashboard& b) {
         b.sale(v7(1), "V-1", kToday, 100);
         b.sale(v7(2), "V-2", 1, 100, std::nullopt, "EUR");
       },
       kToday, 7, HubErrorKind::MixedCurrency},
      {"a payment in a second currency",
       [](Dashboard& b) {
         b.sale(v7(1), "V-1", kToday, 100);
         b.payment(v7(1), 0, "cash", 100, std::nullopt, std::nullopt, std::nullopt, false, "EUR");
       },
       kToday, 7, HubErrorKind::MixedCurrency},
      {"a week's day total beyond 64 bits",
       [](Dashboard& b) {
         b.sale(v7(1), "V-1", kToday - 3, std::numeric_limits<std::int64_t>::max());
         b.sale(v7(2), "V-2", kToday - 3, 1);
       },
       kToday, 7, HubErrorKind::Overflow},
      {"today's credits beyond 64 bits",
       [](Dashboard& b) {
         b.sale(v7(1), "V-1", 1, 1);
         b.credit_note(v7(2), "A-1", kToday, std::numeric_limits<std::int64_t>::min(), v7(1));
         b.credit_note(v7(3), "A-2", kToday, -1, v7(1));
       },
       kToday, 7, HubErrorKind::Overflow},
      {"a takings sum beyond 64 bits",
       [](Dashboard& b) {
         b.sale(v7(1), "V-1", kToday, 1);
         b.payment(v7(1), 0, "cash", std::numeric_limits<std::int64_t>::max());
         b.payment(v7(1), 1, "cash", 1);
       },
       kToday, 7, HubErrorKind::Overflow},
      {"a week starting before the first day number", [](Dashboard&) {}, min + 5, 7, HubErrorKind::Overflow},
      {"months before year 1", [](Dashboard&) {}, day_of(1, 3, 1), 7, HubErrorKind::Overflow},
      {"a today past year 9999 and its window past the last day number", [](Dashboard&) {}, max - 5, 7,
       HubErrorKind::Overflow},
  };
  for (const auto& c : cases) {
    // New books for each case, so that a refusal cannot come from rows seeded by the one before.
    fresh_books();
    c.seed(*this);
    auto summary = sales_summary(books(), Day{c.today}, c.window);
    ASSERT_FALSE(summary) << c.label;
    EXPECT_EQ(summary.error(), HubError(c.want)) << c.label;
  }
}

TEST_F(Dashboard, TopSellersNetOfReturns) {
  const std::string a = v7(0xa), b = v7(0xb), c = v7(0xc), d = v7(0xd);
  // The amount is zero because ranking goes by moved quantity: sales are negative, returns
  // positive, and the result is sold less returned, so a has 5000 - 1000 = 4000.
  sale(v7(1), "V-1", 100, 0);
  movement(v7(0x11), v7(1), 1, a, "sale", -5000);
  movement(v7(0x12), v7(1), 2, b, "sale", -2000);
  movement(v7(0x13), v7(1), 3, c, "sale", -2000);  // ties with b: id order
  movement(v7(0x14), v7(1), 4, d, "sale", -3000);
  credit_note(v7(2), "A-1", 101, -10, v7(1));
  movement(v7(0x15), v7(2), 1, d, "customer_return", 3000);  // all of d came back
  movement(v7(0x16), v7(2), 2, a, "customer_return", 1000);
  sale(v7(3), "V-2", 102, 0);  // after the range
  movement(v7(0x17), v7(3), 1, c, "sale", -9000);

  // Both end days count: the credit note of day 101 is in, the sale of day 102 is out. At 3000 -
  // 3000 = 0, d is left out rather than listed with zero.
  auto top = reports::top_sellers(books(), Day{100}, Day{101}, 10);
  ASSERT_TRUE(top) << top.error();
  const auto id = [](const std::string& text) { return *kernel::ids::ProductId::parse(text); };
  const std::vector<reports::TopSeller> want{{id(a), 4000}, {id(b), 2000}, {id(c), 2000}};
  EXPECT_EQ(*top, want);
  EXPECT_EQ(reports::top_sellers(books(), Day{100}, Day{101}, 1).value().size(), 1u);

  // The return's credit note day decides: over day 100 alone, nothing came back.
  auto first_day = reports::top_sellers(books(), Day{100}, Day{100}, 10);
  ASSERT_TRUE(first_day) << first_day.error();
  // Without the returns d is back with 3000 and ranks second, ahead of the tied b and c.
  ASSERT_EQ(first_day->size(), 4u);
  EXPECT_EQ((*first_day)[0], (reports::TopSeller{id(a), 5000}));
  EXPECT_EQ((*first_day)[1], (reports::TopSeller{id(d), 3000}));
}

}  // namespace
}  // namespace hub
