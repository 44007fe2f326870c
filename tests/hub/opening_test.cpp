// Opening balances: when they may be set, what one write leaves in the
// books, the journal and the outbox.
#include <gtest/gtest.h>

#include <string>

#include "hub/opening.hpp"
#include "hub/outbox.hpp"
#include "hub/values.hpp"
#include "tests/hub/accounts_support.hpp"

namespace hub {
namespace {

using opening::OpeningBalanceInput;
using testing::id7;
using testing::money;
using testing::ymd;

// The writers open their own transaction, so a case's rows are deleted again
// rather than rolled back.
constexpr const char* kClearActivity =
    "DELETE FROM payments; DELETE FROM refunds; DELETE FROM cheque_debits; DELETE FROM customer_receipts;"
    " DELETE FROM supplier_payments; DELETE FROM documents;";

// Partner 1 is a customer and partner 2 a supplier in every case here; the cases use id 9 for a
// partner that was not saved.
class OpeningTest : public testing::AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    save(customer(1));
    save(supplier(2));
  }
  // Amounts are in minor units, so 150000 comes out as "1500.00" in the payload. The author
  // "owner" and the time 1700000000000 are fixed, which lets a test write out the whole expected
  // row.
  static OpeningBalanceInput input(int partner, std::int64_t minor, kernel::day::Day day = ymd(2025, 1, 1)) {
    return OpeningBalanceInput{"owner", *partners::PartnerId::parse(id7(partner)), money(minor), 1700000000000, day};
  }
};

TEST_F(OpeningTest, FirstCustomerBalanceIsWrittenJournalledAndQueued) {
  // The result has three outcomes: true when something was written, false when the stored balance
  // already matches, and an error when the change is refused.
  ASSERT_EQ(opening::set_customer(*store, input(1, 150000)), true);
  // There is no WHERE, so this relies on the table holding this one row. The closing 0 is the
  // correction flag, unset because January 2025 was not reopened.
  EXPECT_EQ(testing::text_of(conn(), "SELECT customer || '|' || day || '|' || amount_minor || '|' || currency || '|' ||"
                                     " by_user || '|' || at_ms || '|' || correction FROM opening_balances"),
            id7(1) + "|" + std::to_string(ymd(2025, 1, 1).number) + "|150000|DZD|owner|1700000000000|0");
  // The sequence number is read back rather than assumed, because the outbox id below is built
  // from it.
  const std::int64_t seq = testing::int_of(conn(), "SELECT seq FROM journal WHERE key = 'fact:opening:" + id7(1) + "#1'");

  const auto row = last_outbox();
  // With the journal sequence in the id, a later change of the same customer's balance gets an
  // entry of its own instead of clashing with this one.
  EXPECT_EQ(row.id, "opening-" + std::to_string(seq) + ":" + id7(1));
  EXPECT_EQ(row.lane, "customers");
  // The keys stand in alphabetical order and the amount is decimal text. There is no "correction"
  // key for an ordinary write; it shows up only in the reopened month further down.
  const std::string want =
      R"({"amount":{"amount":"1500.00","currency":"DZD"},"customer":")" + id7(1) + R"(","date":"2025-01-01","kind":"opening_balance"})";
  EXPECT_EQ(json_text(row.payload), want);
  // The digest is taken over the exact payload text, so a change in key order, spacing or number
  // format changes it too.
  EXPECT_EQ(row.digest, fnv1a64(want));

  // The same amount again, on another day: nothing written.
  const std::string before = testing::content_dump(conn());
  // Only the day differs from the stored balance, and that does not count as a change: the row
  // keeps 2025-01-01.
  EXPECT_EQ(opening::set_customer(*store, input(1, 150000, ymd(2025, 2, 1))), false);
  // Comparing the whole content also catches a stray journal line or outbox entry, which a look at
  // the balance alone would miss.
  EXPECT_EQ(testing::content_dump(conn()), before);
}

// The stored balance is 120000 throughout the loop. Each kind of activity is tried alone, first
// with a different amount, then with the same one.
TEST_F(OpeningTest, ChangeOnlyWhileTheAccountIsQuiet) {
  ASSERT_EQ(opening::set_customer(*store, input(1, 150000)), true);
  ASSERT_EQ(opening::set_customer(*store, input(1, 120000)), true);
  // The second balance is queued beside the first and does not replace it, so both are there to be
  // sent in order.
  EXPECT_EQ(count("outbox"), 2);
  EXPECT_EQ(testing::int_of(conn(), "SELECT count(*) FROM journal WHERE fact = 'opening:" + id7(1) + "'"), 2);

  const std::string c = id7(1);
  struct Case {
    const char* label;
    std::string rows;
  };
  // Each case holds just enough rows to count as activity on the account. The sale needs an
  // 'on_account' payment and the credit note a refund by 'account'; the receipt and the cheque
  // debit count by themselves.
  const Case cases[] = {
      {"sale on account",
       "INSERT INTO documents (id, kind, number, total_minor, currency, customer) VALUES ('d', 'sale', 'T-1', 9, 'DZD', '" + c + "');"
       "INSERT INTO payments (document, line, method, amount_minor, currency) VALUES ('d', 0, 'on_account', 9, 'DZD');"},
      {"receipt", "INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method) VALUES ('r', '" + c + "', 1, 5, 'DZD', 'cash');"},
      {"account refund",
       "INSERT INTO documents (id, kind, number, total_minor, currency, customer) VALUES ('n', 'credit_note', 'A-1', -9, 'DZD', '" + c + "');"
       "INSERT INTO refunds (credit_note, method, amount_minor, currency, customer, day) VALUES ('n', 'account', 9, 'DZD', '" + c + "', 1);"},
      {"cheque debit", "INSERT INTO cheque_debits (cheque, seq, number, customer, amount_minor, currency, day) VALUES ('k', 1, '77', '" + c + "', 9, 'DZD', 1);"},
  };
  for (const auto& cs : cases) {
    testing::exec(conn(), cs.rows);
    // 100000 differs from the stored 120000, so this is a real change and is refused. Had it been
    // written all the same, the next call would see a different amount and return true.
    EXPECT_EQ(opening::set_customer(*store, input(1, 100000)), tl::unexpected(HubError(HubErrorKind::Opening))) << cs.label;
    // Repeating the stored amount is no error even with activity on the account: it returns false,
    // as it does on a quiet one.
    EXPECT_EQ(opening::set_customer(*store, input(1, 120000)), false) << cs.label;
    // Without this, rows of one case would still block the next, which would then pass whatever
    // its own rows do.
    testing::exec(conn(), kClearActivity);
  }
  // A cash sale is no activity.
  testing::exec(conn(),
                "INSERT INTO documents (id, kind, number, total_minor, currency, customer) VALUES ('d', 'sale', 'T-1', 9, 'DZD', '" + c + "');"
                "INSERT INTO payments (document, line, method, amount_minor, currency) VALUES ('d', 0, 'cash', 9, 'DZD');");
  // This is the same sale as in the first case except for its payment method, so it is the payment
  // on account that blocks a change, not the sale itself.
  EXPECT_EQ(opening::set_customer(*store, input(1, 100000)), true);
}

TEST_F(OpeningTest, Refusals) {
  // Wraps the error in the full result type, so that one comparison covers both the refusal and
  // its kind.
  const auto err = [](HubErrorKind k) { return HubResult<bool>(tl::unexpected(HubError(k))); };
  // Locks the whole of March 2025. The cases below use the 31st and the 1st, so both ends of the
  // month have to be covered.
  testing::exec(conn(), "INSERT INTO periods VALUES (2025, 3, 'locked')");
  struct Case {
    const char* label;
    bool supplier_side;
    OpeningBalanceInput in;
    HubResult<bool> want;
  };
  // The expected kinds also fix the order of the checks: zero for the unknown partner 9 gives
  // Opening, while 100 for the same partner gives CustomerRequired. On the supplier side a wrong
  // partner gives Opening as well. The last case lies one day after 9999-12-31.
  const Case cases[] = {
      {"zero for a customer without balance", false, input(1, 0), err(HubErrorKind::Opening)},
      {"zero checked before the partner", false, input(9, 0), err(HubErrorKind::Opening)},
      {"customer balance for a supplier", false, input(2, 100), err(HubErrorKind::CustomerRequired)},
      {"customer balance for nobody", false, input(9, 100), err(HubErrorKind::CustomerRequired)},
      {"supplier balance for a customer", true, input(1, 100), err(HubErrorKind::Opening)},
      {"supplier balance for nobody", true, input(9, 100), err(HubErrorKind::Opening)},
      {"zero for a supplier", true, input(2, 0), err(HubErrorKind::Opening)},
      {"customer in a locked month", false, input(1, 100, ymd(2025, 3, 31)), err(HubErrorKind::PeriodLocked)},
      {"supplier in a locked month", true, input(2, 100, ymd(2025, 3, 1)), err(HubErrorKind::PeriodLocked)},
      {"day past year 9999", false, input(1, 100, kernel::day::Day{ymd(9999, 12, 31).number + 1}), err(HubErrorKind::Overflow)},
  };
  const std::string before = testing::content_dump(conn());
  for (const auto& c : cases) {
    const auto got = c.supplier_side ? opening::set_supplier(*store, c.in) : opening::set_customer(*store, c.in);
    EXPECT_EQ(got, c.want) << c.label;
  }
  // One comparison after the loop is enough: a case that wrote anything would leave a difference
  // here, even if its result looked right.
  EXPECT_EQ(testing::content_dump(conn()), before);
}

// A reopened month accepts the write, unlike a locked one, but marks it as a correction both in
// the table and in the payload.
TEST_F(OpeningTest, NegativeBalanceInAReopenedMonthIsACorrection) {
  testing::exec(conn(), "INSERT INTO periods VALUES (2025, 5, 'reopened')");
  ASSERT_EQ(opening::set_customer(*store, input(1, -2500, ymd(2025, 5, 20))), true);
  EXPECT_EQ(testing::text_of(conn(), "SELECT amount_minor || '|' || correction FROM opening_balances"), "-2500|1");
  const auto row = last_outbox();
  // The table holds the flag as 1, the payload as a JSON true. The sign is kept in the text too:
  // -2500 becomes "-25.00".
  EXPECT_EQ(row.payload["correction"], true);
  EXPECT_EQ(row.payload["amount"]["amount"], "-25.00");
}

TEST_F(OpeningTest, SupplierBalance) {
  ASSERT_EQ(opening::set_supplier(*store, input(2, 1000000)), true);
  const std::int64_t seq =
      testing::int_of(conn(), "SELECT seq FROM journal WHERE key = 'fact:supplier_opening:" + id7(2) + "#1'");
  const auto row = last_outbox();
  EXPECT_EQ(row.id, "supplier-opening-" + std::to_string(seq) + ":" + id7(2));
  EXPECT_EQ(row.lane, "suppliers");
  // With sorted keys "supplier" comes last, whereas "customer" stood before "date" in the
  // customer's payload.
  const std::string want = R"({"amount":{"amount":"10000.00","currency":"DZD"},"date":"2025-01-01","kind":"supplier_opening_balance","supplier":")" +
                           id7(2) + R"("})";
  EXPECT_EQ(json_text(row.payload), want);
  EXPECT_EQ(row.digest, fnv1a64(want));
  // Supplier balances are not kept in the customers' table, so the write above must leave it
  // empty.
  EXPECT_EQ(count("opening_balances"), 0);

  const std::string s = id7(2);
  // A purchase blocks the change by itself, without any payment row, whereas a customer's sale
  // counts only when it is paid on account.
  const std::string activity[] = {
      "INSERT INTO documents (id, kind, number, total_minor, currency, supplier) VALUES ('p', 'purchase', 'F-1', 9, 'DZD', '" + s + "');",
      "INSERT INTO supplier_payments (id, supplier, day, amount_minor, currency, method) VALUES ('q', '" + s + "', 1, 5, 'DZD', 'cash');",
  };
  for (const auto& rows : activity) {
    testing::exec(conn(), rows);
    EXPECT_EQ(opening::set_supplier(*store, input(2, 5)), tl::unexpected(HubError(HubErrorKind::Opening))) << rows;
    EXPECT_EQ(opening::set_supplier(*store, input(2, 1000000)), false) << rows;
    testing::exec(conn(), kClearActivity);
  }
  // A currency change is a change too.
  auto in_euros = input(2, 1000000);
  // The minor amount stays at 1000000 and only the currency differs. The activity was cleared at
  // the end of the loop, so the account is quiet and the change is accepted.
  in_euros.amount = money(1000000, "EUR");
  EXPECT_EQ(opening::set_supplier(*store, in_euros), true);
}

}  // namespace
}  // namespace hub
