// Customers' accounts read from the rows other operations write: the account
// rule, the statement with its order and running balance, the closing
// balance, the balance map and the dashboard totals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hub/account_payment.hpp"
#include "hub/cheques.hpp"
#include "hub/opening.hpp"
#include "hub/receivables.hpp"
#include "tests/hub/accounts_support.hpp"

namespace hub {
namespace {

using receivables::CustomerBalance;
using receivables::ReceivableTotals;
using testing::id7;
using testing::money;
using testing::ymd;

// One day in two forms: the typed value for the operations and the plain number below for SQL and
// expected lines. This one has to be declared first, since the number is read from it during
// initialisation.
const kernel::day::Day kDay = ymd(2025, 4, 10);
const std::int32_t D = kDay.number;

// The parse result is used without a check, so id7(n) must give a valid id for the n passed in.
partners::PartnerId pid(int n) { return *partners::PartnerId::parse(id7(n)); }
IdBytes bytes_of(int n) { return pid(n).bytes(); }
std::string q(const std::string& text) { return "'" + text + "'"; }
std::string num(std::int64_t n) { return std::to_string(n); }

// Most cases write the account's rows directly, so each rule can be tested without the operations
// that normally produce them. What receivables makes of those rows is then compared with lines
// worked out by hand.
class CustomerAccountsTest : public testing::AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    // Customers 3, 4 and 5 exist in every test. Most rules are checked on 3, while 4 and 5 show
    // that accounts stay apart.
    for (int n : {3, 4, 5}) save(customer(n));
  }

 public:  // the row writers, for the cases' lambdas
  // The call has to be qualified: this member hides the free function of the same name, so a plain
  // exec would find itself.
  void exec(const std::string& sql) { testing::exec(conn(), sql); }
  // Every account row gone, partners kept.
  void clear_accounts() {
    // Documents go last, after the payments and refunds that carry their ids.
    exec("DELETE FROM cheque_debits; DELETE FROM refunds; DELETE FROM customer_receipts; DELETE FROM payments;"
         " DELETE FROM opening_balances; DELETE FROM documents;");
  }

  // Sale document n with number "T-n"; a NULL day when `day` is none.
  void sale(int n, std::optional<int> customer_n, std::optional<std::int32_t> day = D,
            std::string_view currency = "DZD") {
    // The total is written as 0 because the account does not use it. What a sale puts on the
    // account comes from its payments with the method "on_account".
    exec("INSERT INTO documents (id, kind, number, total_minor, currency, customer, day) VALUES (" + q(id7(n)) +
         ", 'sale', 'T-" + num(n) + "', 0, " + q(std::string(currency)) + ", " +
         (customer_n ? q(id7(*customer_n)) : "NULL") + ", " + (day ? num(*day) : "NULL") + ")");
  }
  // `line` numbers the payments within one sale, so a sale paid in two ways needs two different
  // lines.
  void pay(int sale_n, int line, std::string_view method, std::int64_t amount, std::string_view currency = "DZD") {
    exec("INSERT INTO payments (document, line, method, amount_minor, currency) VALUES (" + q(id7(sale_n)) + ", " +
         num(line) + ", " + q(std::string(method)) + ", " + num(amount) + ", " + q(std::string(currency)) + ")");
  }
  // With `traite` set, the statement shows the method as "traite" whatever was passed as `method`,
  // as receipt 11 in the ordering test does with "cheque".
  void receipt(int n, int customer_n, std::int32_t day, std::int64_t amount, std::string_view method = "cash",
               bool traite = false, std::string_view currency = "DZD") {
    exec("INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method, traite) VALUES (" +
         q(id7(n)) + ", " + q(id7(customer_n)) + ", " + num(day) + ", " + num(amount) + ", " +
         q(std::string(currency)) + ", " + q(std::string(method)) + ", " + (traite ? "1" : "0") + ")");
  }
  // Credit note n ("AV-n") of sale `original` refunded by `method`.
  void refunded_credit_note(int n, int original, int customer_n, std::int32_t day, std::int64_t amount,
                            std::string_view method = "account") {
    // A refund needs two rows. The document gives the number shown on the statement and holds the
    // total as a negative amount; the refund below gives the positive amount and the method that
    // decides whether it counts.
    exec("INSERT INTO documents (id, kind, number, total_minor, currency, customer, original, day) VALUES (" +
         q(id7(n)) + ", 'credit_note', 'AV-" + num(n) + "', " + num(-amount) + ", 'DZD', " + q(id7(customer_n)) +
         ", " + q(id7(original)) + ", " + num(day) + ")");
    exec("INSERT INTO refunds (credit_note, method, amount_minor, currency, customer, day) VALUES (" + q(id7(n)) +
         ", " + q(std::string(method)) + ", " + num(amount) + ", 'DZD', " + q(id7(customer_n)) + ", " + num(day) +
         ")");
  }
  // A positive amount charges an unpaid cheque back to the customer, and a negative one takes the
  // charge off again once it is cleared. `seq` numbers the debits of one cheque in order.
  void debit(const std::string& cheque, int seq, std::string_view number, int customer_n, std::int32_t day,
             std::int64_t amount, bool traite = false) {
    exec("INSERT INTO cheque_debits (cheque, seq, number, customer, amount_minor, currency, day, traite) VALUES (" +
         q(cheque) + ", " + num(seq) + ", " + q(std::string(number)) + ", " + q(id7(customer_n)) + ", " + num(amount) +
         ", 'DZD', " + num(day) + ", " + (traite ? "1" : "0") + ")");
  }
  // A positive amount is owed by the customer; a negative one is an advance they have paid.
  void opening(int customer_n, std::int32_t day, std::int64_t amount, std::string_view currency = "DZD") {
    exec("INSERT INTO opening_balances (customer, day, amount_minor, currency, at_ms) VALUES (" + q(id7(customer_n)) +
         ", " + num(day) + ", " + num(amount) + ", " + q(std::string(currency)) + ", 0)");
  }


 protected:
  std::vector<StatementLine> statement_of(int customer_n) {
    auto lines = receivables::statement(*store, pid(customer_n));
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void. A
    // failure is recorded and the empty list returned keeps the caller from reading a missing
    // value.
    EXPECT_TRUE(lines) << lines.error();
    return lines ? *lines : std::vector<StatementLine>{};
  }
  std::vector<CustomerBalance> sorted_balances() {
    auto rows = receivables::balances(*store);
    EXPECT_TRUE(rows) << rows.error();
    if (!rows) return {};
    // Sorted by customer and then currency so that whole lists can be compared without relying on
    // the order of the query. A customer with two currencies has two rows.
    std::sort(rows->begin(), rows->end(), [](const auto& a, const auto& b) {
      return std::tie(a.customer, a.currency) < std::tie(b.customer, b.currency);
    });
    return *rows;
  }
};

// `balance` is the running balance after this line: a debit raises it and a credit lowers it.
// Sales have no method.
StatementLine line(std::int32_t day, std::string reference, std::int64_t debit, std::int64_t credit,
                   std::int64_t balance, std::optional<std::string> method) {
  return StatementLine{day, std::move(reference), debit, credit, balance, std::move(method)};
}

TEST_F(CustomerAccountsTest, OnlyAnAdvanceOpeningBalance) {
  // Through the opening-balance operation itself.
  auto set = opening::set_customer(*store, opening::OpeningBalanceInput{"amina", pid(3), money(-5000), 1000, kDay});
  ASSERT_TRUE(set) << set.error();
  // The opening balance of -5000 appears as a credit of 5000, not as a negative debit, and it has
  // no reference.
  EXPECT_EQ(statement_of(3), (std::vector<StatementLine>{line(D, "", 0, 5000, -5000, "opening")}));
  EXPECT_EQ(receivables::closing_balance(*store, pid(3)).value(), -5000);
  // The fields are currency, amount owed, number of customers owing, and advances. Advances are
  // given as a positive figure and kept apart from what is owed.
  EXPECT_EQ(receivables::totals(*store).value(), (ReceivableTotals{"DZD", 0, 0, 5000}));
  EXPECT_EQ(receivables::closing_balance(*store, pid(4)).value(), 0);  // no entry at all
  EXPECT_TRUE(statement_of(4).empty());
}

TEST_F(CustomerAccountsTest, StatementOrderWhateverTheWritingOrder) {
  // Written backwards: the cheque debit first, the opening balance last.
  sale(1, 3, D);
  // The key names payment 1 of sale 1, but the statement shows the cheque's own number, CH-1.
  debit("sale:" + id7(1) + ":1", 1, "CH-1", 3, D, 4000);
  refunded_credit_note(2, 1, 3, D, 1500);
  receipt(10, 3, D, 2000, "card");
  pay(1, 1, "on_account", 9000);
  opening(3, D, 1000);
  // An earlier day written last, a second receipt of the same day, and an undated sale.
  receipt(11, 3, D, 500, "cheque", true);
  receipt(12, 3, D - 3, 700, "transfer");
  // A sale without a day must still count. It is shown with day 0 and so comes before all dated
  // lines.
  sale(4, 3, std::nullopt);
  pay(4, 1, "on_account", 300);

  // Within one day the order is opening balance, sales, receipts, credit notes, cheque debits. The
  // balance runs 300 - 700 = -400, + 1000 = 600, + 9000 = 9600, - 2000 = 7600, - 500 = 7100, -
  // 1500 = 5600, + 4000 = 9600. Receipts are referred to by id, sales and credit notes by number.
  const std::vector<StatementLine> want = {
      line(0, "T-4", 300, 0, 300, std::nullopt),
      line(D - 3, id7(12), 0, 700, -400, "transfer"),
      line(D, "", 1000, 0, 600, "opening"),
      line(D, "T-1", 9000, 0, 9600, std::nullopt),
      line(D, id7(10), 0, 2000, 7600, "card"),
      line(D, id7(11), 0, 500, 7100, "traite"),
      line(D, "AV-2", 0, 1500, 5600, "credit_note"),
      line(D, "CH-1", 4000, 0, 9600, "cheque_unpaid"),
  };
  EXPECT_EQ(statement_of(3), want);
  // The closing balance and the balance list must both agree with the last line of the statement.
  EXPECT_EQ(receivables::closing_balance(*store, pid(3)).value(), 9600);
  EXPECT_EQ(sorted_balances(), (std::vector<CustomerBalance>{{id7(3), "DZD", 9600}}));
}

TEST_F(CustomerAccountsTest, WhatCountsOnTheAccount) {
  struct Case {
    const char* label;
    // Gets the fixture as a parameter to reach the row writers, which is why those are public.
    std::function<void(CustomerAccountsTest&)> write;
    std::vector<StatementLine> want;  // customer 3's statement
  };
  // No receipt 50 is written in this test: the debits count by their own rows, without the receipt
  // they came from.
  const std::string key = "receipt:" + id7(50);
  // Each case gives the lines expected for customer 3 alone. An empty list means that the rows
  // written must leave no trace on this account, such as a sale paid by cheque or a credit note
  // refunded in cash.
  const Case cases[] = {
      {"cleared after a bounce",
       [&](CustomerAccountsTest& t) {
         t.debit(key, 1, "CH-9", 3, D, 3000);
         t.debit(key, 2, "CH-9", 3, D + 1, -3000);
       },
       {line(D, "CH-9", 3000, 0, 3000, "cheque_unpaid"), line(D + 1, "CH-9", 0, 3000, 0, "cheque_cleared")}},
      {"a traite's debits",
       [&](CustomerAccountsTest& t) {
         t.debit(key, 1, "LC-1", 3, D, 3000, true);
         t.debit(key, 2, "LC-1", 3, D, -3000, true);
       },
       {line(D, "LC-1", 3000, 0, 3000, "cheque_unpaid:traite"), line(D, "LC-1", 0, 3000, 0, "cheque_cleared:traite")}},
      {"sale paid partly in cash: the on-account part only",
       [](CustomerAccountsTest& t) {
         t.sale(1, 3);
         t.pay(1, 1, "cash", 4000);
         t.pay(1, 2, "on_account", 6000);
       },
       {line(D, "T-1", 6000, 0, 6000, std::nullopt)}},
      {"sale paid by cheque or on account of no customer",
       [](CustomerAccountsTest& t) {
         t.sale(1, 3);
         t.pay(1, 1, "cheque", 4000);
         t.sale(2, std::nullopt);
         t.pay(2, 1, "on_account", 10);
       },
       {}},
      {"credit note refunded in cash",
       [](CustomerAccountsTest& t) {
         t.sale(1, 3);
         t.refunded_credit_note(2, 1, 3, D, 800, "cash");
       },
       {}},
      {"two equal receipts both count",
       [](CustomerAccountsTest& t) {
         t.receipt(10, 3, D, 500);
         t.receipt(11, 3, D, 500);
       },
       {line(D, id7(10), 0, 500, -500, "cash"), line(D, id7(11), 0, 500, -1000, "cash")}},
      {"another customer's rows",
       [&](CustomerAccountsTest& t) {
         t.receipt(10, 4, D, 500);
         t.opening(5, D, 70);
         t.debit(key, 1, "CH", 4, D, 9);
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one store and reuse the same ids, so the rows of the previous case must be
    // gone first.
    clear_accounts();
    c.write(*this);
    EXPECT_EQ(statement_of(3), c.want);
    std::int64_t sum = 0;
    // The expected balance is worked out from the expected lines, so the balance list is held to
    // the same result as the statement.
    for (const auto& l : c.want) sum += l.debit - l.credit;
    const auto balances = sorted_balances();
    const auto mine = std::find_if(balances.begin(), balances.end(), [](const auto& b) { return b.customer == id7(3); });
    // An account without entries has no row at all, while one whose entries cancel out, such as
    // 3000 - 3000 after a cleared cheque, keeps a row of 0.
    if (c.want.empty()) {
      EXPECT_EQ(mine, balances.end());
    } else {
      // ASSERT stops the test here, since the next line reads through the iterator.
      ASSERT_NE(mine, balances.end());
      EXPECT_EQ(mine->amount, sum);
    }
  }
}

// Amounts in different currencies are never added together. Where one figure is asked for the
// answer is an error, and where rows can be listed each currency gets its own.
TEST_F(CustomerAccountsTest, TwoCurrenciesOnOneAccount) {
  opening(3, D, 1000, "DZD");
  receipt(10, 3, D, 200, "cash", false, "EUR");
  receipt(11, 4, D, 300);
  EXPECT_EQ(receivables::statement(*store, pid(3)).error(), HubError(HubErrorKind::MixedCurrency));
  EXPECT_EQ(receivables::closing_balance(*store, pid(3)).error(), HubError(HubErrorKind::MixedCurrency));
  EXPECT_EQ(sorted_balances(), (std::vector<CustomerBalance>{{id7(3), "DZD", 1000}, {id7(3), "EUR", -200},
                                                               {id7(4), "DZD", -300}}));
  // The map has room for one currency per customer, so customer 3 is left out of it without an
  // error, and customer 4 is still answered.
  const std::map<std::string, std::pair<std::string, std::int64_t>> only_four = {{id7(4), {"DZD", -300}}};
  EXPECT_EQ(receivables::balance_map(*store).value(), only_four);
  EXPECT_EQ(receivables::totals(*store).error(), HubError(HubErrorKind::MixedCurrency));
}

TEST_F(CustomerAccountsTest, TotalsOfSeveralCustomers) {
  // With no entries there is no currency to report either, so it is empty rather than a default.
  EXPECT_EQ(receivables::totals(*store).value(), (ReceivableTotals{std::nullopt, 0, 0, 0}));
  // 3 owes 6000; 4's receipts cover its sales exactly; 5 paid 250 in advance.
  sale(1, 3);
  pay(1, 1, "on_account", 6000);
  sale(2, 4);
  pay(2, 1, "on_account", 1000);
  receipt(10, 4, D, 400);
  receipt(11, 4, D + 1, 600);
  receipt(12, 5, D, 250);
  // Customer 4 comes to 1000 - 400 - 600 = 0 and is still listed.
  EXPECT_EQ(sorted_balances(), (std::vector<CustomerBalance>{{id7(3), "DZD", 6000}, {id7(4), "DZD", 0},
                                                               {id7(5), "DZD", -250}}));
  // Customer 3 is the one counted as owing; the settled customer 4 is not. The 250 paid in advance
  // by customer 5 is not set off against the 6000.
  EXPECT_EQ(receivables::totals(*store).value(), (ReceivableTotals{"DZD", 6000, 1, 250}));
  const std::map<std::string, std::pair<std::string, std::int64_t>> all = {
      {id7(3), {"DZD", 6000}}, {id7(4), {"DZD", 0}}, {id7(5), {"DZD", -250}}};
  EXPECT_EQ(receivables::balance_map(*store).value(), all);
}

TEST_F(CustomerAccountsTest, BalancesBeyondSixtyFourBitsAreOverflow) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The running balance of one statement.
  opening(3, D, kMax);
  // The sale is dated a day later, so the running balance already stands at the maximum when its 1
  // is added.
  sale(1, 3, D + 1);
  pay(1, 1, "on_account", 1);
  EXPECT_EQ(receivables::statement(*store, pid(3)).error(), HubError(HubErrorKind::Overflow));
  EXPECT_EQ(receivables::closing_balance(*store, pid(3)).error(), HubError(HubErrorKind::Overflow));
  // Owed over two customers, each within range.
  exec("DELETE FROM payments");
  // With the payments deleted, sale 1 no longer counts and customer 3 is back at exactly the
  // maximum. Customer 4 now owes as much, so each balance fits and only the sum over both is too
  // large.
  opening(4, D, kMax);
  EXPECT_EQ(receivables::totals(*store).error(), HubError(HubErrorKind::Overflow));
}

TEST_F(CustomerAccountsTest, ABouncedChequeShowsOnTheStatement) {
  // A receipt by cheque, then the cheque bounces: the receipt's credit and the debit cancel out.
  auto received = receivables::receive_payment(
      *store,
      receivables::CustomerReceiptRecord{account_method::Cheque{"CH-5", "BNA", kDay}, bytes_of(60), bytes_of(61),
                                         bytes_of(3), money(500000), kDay},
      std::nullopt);
  // The cheque can only be moved once the receipt stands, so a failure here ends the test.
  ASSERT_TRUE(received) << received.error();
  // A cheque taken as a receipt is keyed by the receipt's id, 61, which is also the reference on
  // the statement, not by 60.
  const std::string key = "receipt:" + id7(61);
  // The cheque is deposited first and bounces from there.
  ASSERT_TRUE(cheques::move_cheque(*store, key, cheques::ChequeStatus::deposited, kDay, "", "", 1));
  ASSERT_TRUE(cheques::move_cheque(*store, key, cheques::ChequeStatus::bounced, {D + 2}, "impayé", "", 2));
  // The bounce leaves the receipt's line as it was and adds a debit dated two days later: -500000
  // + 500000 = 0. The credit refers to the receipt's id and the debit to the cheque's number.
  EXPECT_EQ(statement_of(3), (std::vector<StatementLine>{line(D, id7(61), 0, 500000, -500000, "cheque"),
                                                         line(D + 2, "CH-5", 500000, 0, 0, "cheque_unpaid")}));
}

}  // namespace
}  // namespace hub
