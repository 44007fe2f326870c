// Suppliers' statements: purchases, payments and the opening balance in day
// order with the running balance, and the closing balance.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "hub/account_payment.hpp"
#include "hub/opening.hpp"
#include "hub/payables.hpp"
#include "tests/hub/accounts_support.hpp"

namespace hub {
namespace {

using testing::id7;
using testing::money;
using testing::ymd;

const kernel::day::Day kDay = ymd(2025, 4, 10);
// The day as a plain number, so that tests can write D + 1. It must stay below `kDay`: globals of
// one file are initialised in order of declaration, and this one reads the other.
const std::int32_t D = kDay.number;

// Dereferences the parse result without a check, so `n` must give an id text that parses.
partners::PartnerId pid(int n) { return *partners::PartnerId::parse(id7(n)); }
std::string num(std::int64_t n) { return std::to_string(n); }

StatementLine line(std::int32_t day, std::string reference, std::int64_t debit, std::int64_t credit,
                   std::int64_t balance, std::optional<std::string> method) {
  return StatementLine{day, std::move(reference), debit, credit, balance, std::move(method)};
}

// Supplier 3 owns the account under test and supplier 4 is only there to be kept out of it. The
// helpers below write to supplier 3.
class SupplierAccountsTest : public testing::AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    save(supplier(3));
    save(supplier(4));
  }
  // Purchase document n of supplier 3, its invoice "FA-n" (NULL when `invoice` is false).
  void purchase(int n, std::optional<std::int32_t> day, std::int64_t total, std::string_view currency = "DZD",
                bool invoice = true) {
    // Inserted straight into the table, so a test can produce rows with no day, no invoice number
    // or a foreign currency without going through a purchase operation.
    testing::exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency, supplier, supplier_number,"
                          " day) VALUES ('" + id7(n) + "', 'purchase', 'ACH-" + num(n) + "', " + num(total) + ", '" +
                              std::string(currency) + "', '" + id7(3) + "', " +
                              (invoice ? "'FA-" + num(n) + "'" : std::string("NULL")) + ", " +
                              (day ? num(*day) : std::string("NULL")) + ")");
  }
  // Payment n (id id7(n + 1000)) of supplier 3 through the payment operation.
  void pay(int n, std::int32_t day, std::int64_t amount, AccountPaymentMethod method = account_method::Cash{}) {
    const kernel::day::Day on{day};
    auto paid = payables::pay_supplier(
        *store,
        payables::SupplierPaymentRecord{std::move(method), pid(n).bytes(), pid(n + 1000).bytes(), pid(3).bytes(),
                                        money(amount), on},
        std::nullopt);
    // ASSERT leaves only this helper, not the test that called it. A refused payment is reported,
    // but the test goes on and may fail again further down.
    ASSERT_TRUE(paid) << paid.error();
  }
  void opening(std::int64_t amount, std::string_view currency = "DZD") {
    // The opening balance is dated `kDay` in every test, so other movements are placed around it
    // with D.
    auto set = opening::set_supplier(
        *store, opening::OpeningBalanceInput{"amina", pid(3), money(amount, currency), 1000, kDay});
    ASSERT_TRUE(set) << set.error();
  }
  std::vector<StatementLine> statement_of(int n) {
    auto lines = payables::statement(*store, pid(n));
    // EXPECT rather than ASSERT, because the function returns a value. After a failure the caller
    // gets an empty list.
    EXPECT_TRUE(lines) << lines.error();
    return lines ? *lines : std::vector<StatementLine>{};
  }
};

TEST_F(SupplierAccountsTest, NoMovementNoLine) {
  EXPECT_TRUE(statement_of(3).empty());
  EXPECT_EQ(payables::closing_balance(*store, pid(3)).value(), 0);
}

TEST_F(SupplierAccountsTest, OpeningPurchaseAndPaymentOfOneDay) {
  opening(1000000);
  pay(1, D, 2000000);         // recorded before the purchase
  purchase(2, D, 5000000);
  purchase(4, D + 1, 10);     // another supplier's purchase is not on the account
  // The helper books purchases to supplier 3, so this moves document 4 to supplier 4 afterwards.
  // Here id7(4) is both the document's id and the supplier's.
  testing::exec(conn(), "UPDATE documents SET supplier = '" + id7(4) + "' WHERE id = '" + id7(4) + "'");
  // Within one day the order is opening, purchase, payment, whatever was recorded first. The
  // balance runs 1000000, then + 5000000 = 6000000, then - 2000000 = 4000000, and the closing
  // balance equals the last line.
  const std::vector<StatementLine> want = {
      line(D, "", 1000000, 0, 1000000, "opening"),
      line(D, "FA-2", 5000000, 0, 6000000, std::nullopt),
      line(D, id7(1001), 0, 2000000, 4000000, "cash"),
  };
  EXPECT_EQ(statement_of(3), want);
  EXPECT_EQ(payables::closing_balance(*store, pid(3)).value(), 4000000);
}

TEST_F(SupplierAccountsTest, OrderAndFieldsOfTheLines) {
  // A negative opening balance appears as a positive amount in the credit column.
  opening(-500000);
  purchase(2, D + 2, 300000);
  purchase(6, D + 2, 200000, "DZD", false);  // no invoice number: empty reference
  pay(4, D + 1, 100000, account_method::Traite{"LC-7", "BNA", ymd(2025, 6, 1)});
  purchase(5, std::nullopt, 50);             // no day: day 0, first
  // The running balance is 50, then 50 - 500000 = -499950, - 100000 = -599950, + 300000 = -299950
  // and + 200000 = -99950. The traite is listed under the method "cheque", and its line refers to
  // the payment's id, not to "LC-7".
  const std::vector<StatementLine> want = {
      line(0, "FA-5", 50, 0, 50, std::nullopt),
      line(D, "", 0, 500000, -499950, "opening"),
      line(D + 1, id7(1004), 0, 100000, -599950, "cheque"),
      line(D + 2, "FA-2", 300000, 0, -299950, std::nullopt),
      line(D + 2, "", 200000, 0, -99950, std::nullopt),
  };
  EXPECT_EQ(statement_of(3), want);
  EXPECT_EQ(payables::closing_balance(*store, pid(3)).value(), -99950);
}

TEST_F(SupplierAccountsTest, RefusedAccounts) {
  struct Case {
    const char* label;
    std::int64_t opening;
    const char* opening_currency;
    std::int64_t purchase;
    const char* purchase_currency;
    HubError want;
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // In the second case the opening already holds the largest 64-bit value, so adding a purchase of
  // 1 cannot be represented. It must end in Overflow, not in a wrapped negative balance.
  const Case cases[] = {
      {"opening in one currency, purchase in another", 1000, "DZD", 5000, "EUR", HubError(HubErrorKind::MixedCurrency)},
      {"balance beyond 64 bits", kMax, "DZD", 1, "DZD", HubError(HubErrorKind::Overflow)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one store and both write purchase 2 with the same invoice number, so the
    // rows of the case before must go first.
    testing::exec(conn(), "DELETE FROM supplier_opening_balances; DELETE FROM documents;");
    // The row as the books hold it: a balance past the ceiling, which no
    // writer takes any more, is in books written before it was held.
    testing::exec(conn(), "INSERT INTO supplier_opening_balances (supplier, day, amount_minor, currency, at_ms)"
                          " VALUES ('" + id7(3) + "', " + num(D) + ", " + num(c.opening) + ", '" +
                              c.opening_currency + "', 1000)");
    purchase(2, D + 1, c.purchase, c.purchase_currency);
    // Both calls must refuse the account with the same error; the statement does not return the
    // lines that came before the problem.
    EXPECT_EQ(payables::statement(*store, pid(3)).error(), c.want);
    EXPECT_EQ(payables::closing_balance(*store, pid(3)).error(), c.want);
  }
}

}  // namespace
}  // namespace hub
