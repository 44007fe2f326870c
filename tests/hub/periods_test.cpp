// The period guard and the one-currency reads of accounts.
#include <gtest/gtest.h>

#include <algorithm>

#include "domain/kernel/day.hpp"
#include "hub/general.hpp"
#include "hub/opening.hpp"
#include "hub/payables.hpp"
#include "hub/periods.hpp"
#include "hub/receivables.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

// The result of from_ymd is dereferenced without a check, so pass real dates. The guard takes the
// plain day number, which lets the cases step outside the calendar by adding or subtracting 1.
std::int32_t day(std::uint32_t y, std::uint8_t m, std::uint8_t d) { return kernel::day::Day::from_ymd(y, m, d)->number; }

using BooksTest = testing::FreshBooks;

// The guard finds the month of a day and looks up its row. A month with no row or an "open" one
// gives false, a reopened one gives true, and a locked one is an error.
TEST_F(BooksTest, PeriodGuard) {
  EXPECT_EQ(periods::ensure_open(conn(), day(2025, 3, 15)).value(), false);
  testing::exec(conn(),
                "INSERT INTO periods VALUES (2025, 3, 'locked'), (2025, 5, 'reopened'), (2025, 6, 'open'),"
                " (2025, 7, 'Locked');");
  struct Case {
    const char* label;
    std::int32_t day;
    HubResult<bool> want;
  };
  // The lock covers the month from its first day to its last and belongs to one year: March 2025
  // is locked, March 2026 is not. A state text that isn't known, here "Locked" with a capital, is
  // Corrupt and never taken as open. Days outside years 1 to 9999 give Overflow.
  const Case cases[] = {
      {"first of a locked month", day(2025, 3, 1), tl::unexpected(HubError(HubErrorKind::PeriodLocked))},
      {"last of a locked month", day(2025, 3, 31), tl::unexpected(HubError(HubErrorKind::PeriodLocked))},
      {"first of the next month", day(2025, 4, 1), false},
      {"the same month a year later", day(2026, 3, 1), false},
      {"reopened month", day(2025, 5, 20), true},
      {"open row", day(2025, 6, 2), false},
      {"unknown state text", day(2025, 7, 2), tl::unexpected(HubError(HubErrorKind::Corrupt))},
      {"before year 1", day(1, 1, 1) - 1, tl::unexpected(HubError(HubErrorKind::Overflow))},
      {"after year 9999", day(9999, 12, 31) + 1, tl::unexpected(HubError(HubErrorKind::Overflow))},
  };
  for (const auto& c : cases) EXPECT_EQ(periods::ensure_open(conn(), c.day), c.want) << c.label;
  // The instant 2025-03-31 23:59 at UTC+1 is still in March.
  EXPECT_EQ(periods::year_month(day(2025, 3, 31)), (periods::YearMonth{2025, 3}));
}

TEST_F(BooksTest, AccountCurrencies) {
  const std::string c1 = "0190f5c2-7b1e-7a3c-8d4e-000000000001";
  const std::string c2 = "0190f5c2-7b1e-7a3c-8d4e-000000000002";
  const std::string s1 = "0190f5c2-7b1e-7a3c-8d4e-000000000003";
  // Customer c1 gets DZD from the sale put on account and EUR from the receipt. Customer c2 and
  // supplier s1 have nothing but an opening balance.
  testing::exec(conn(),
                "INSERT INTO documents (id, kind, number, total_minor, currency, customer) VALUES"
                " ('d1', 'sale', 'T-1', 100, 'DZD', '" + c1 + "'), ('d2', 'sale', 'T-2', 100, 'USD', '" + c1 + "');"
                "INSERT INTO payments (document, line, method, amount_minor, currency) VALUES"
                " ('d1', 0, 'on_account', 100, 'DZD'), ('d2', 0, 'cash', 100, 'USD');"
                "INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method) VALUES"
                " ('r1', '" + c1 + "', 1, 5, 'EUR', 'cash');"
                "INSERT INTO opening_balances (customer, day, amount_minor, currency, at_ms) VALUES"
                " ('" + c2 + "', 1, 5, 'DZD', 0);"
                "INSERT INTO supplier_opening_balances (supplier, day, amount_minor, currency, at_ms) VALUES"
                " ('" + s1 + "', 1, 5, 'DZD', 0);");
  auto held = customer_currencies(conn(), c1).value();
  // Sorted so that the test doesn't depend on the order in which the currencies are read.
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::string>{"DZD", "EUR"}));  // the cash sale in USD is not on the account
  // Holding DZD isn't enough: with EUR beside it, the account is mixed and the check fails. An
  // account with no currency yet accepts whichever one is asked for, as the USD case shows.
  EXPECT_EQ(check_one_currency(held, "DZD"), tl::unexpected(HubError(HubErrorKind::MixedCurrency)));
  EXPECT_TRUE(check_one_currency({"DZD"}, "DZD"));
  EXPECT_TRUE(check_one_currency({}, "USD"));
  EXPECT_TRUE(opening::customer_has_activity(conn(), c1).value());

  EXPECT_EQ(customer_currencies(conn(), c2).value(), std::vector<std::string>{"DZD"});
  EXPECT_EQ(receivables::account_currency(conn(), c2).value(), "DZD");
  // An opening balance gives the account its currency but doesn't count as activity.
  EXPECT_FALSE(opening::customer_has_activity(conn(), c2).value());
  EXPECT_EQ(receivables::account_currency(conn(), "nobody").value(), std::nullopt);

  EXPECT_EQ(payables::account_currency(conn(), s1).value(), std::vector<std::string>{"DZD"});
  // Must run before the payment below is inserted: the same supplier has no activity here and has
  // some afterwards, so the payment alone makes the difference.
  EXPECT_FALSE(opening::supplier_has_activity(conn(), s1).value());
  testing::exec(conn(), "INSERT INTO supplier_payments (id, supplier, day, amount_minor, currency, method) VALUES"
                        " ('p1', '" + s1 + "', 1, 5, 'DZD', 'cash');");
  EXPECT_TRUE(opening::supplier_has_activity(conn(), s1).value());
}

}  // namespace
}  // namespace hub
