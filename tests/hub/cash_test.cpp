// The cash drawer: opening and closing sessions, the expected cash read from
// the rows that carry a session, and the Z report.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "hub/cash.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub::cash {
namespace {

// Pads the number with zeros to the twelve digits of a UUID's last group: 1 ends in 000000000001
// and 901 in 000000000901. A negative number would put a minus sign there and break the id.
std::string id7(int n) {
  std::string tail = std::to_string(n);
  return "0190f6d1-5e6f-7a80-b1c2-" + std::string(12 - tail.size(), '0') + tail;
}
SessionId sid(int n) { return *SessionId::parse(id7(n)); }
// Staff numbers are shifted by 900, so staff 1 is id7(901) and cannot be mistaken for session 1 in
// a stored row.
StaffId staff(int n) { return *StaffId::parse(id7(900 + n)); }
// Amounts are in minor units with two decimals: 100000 is 1000.00 DZD.
kernel::money::Money dzd(std::int64_t minor) { return {minor, *kernel::money::Currency::make("DZD", 2)}; }
kernel::money::Money eur(std::int64_t minor) { return {minor, *kernel::money::Currency::make("EUR", 2)}; }

// One error kind covers an empty drawer name, a negative amount and a count in the wrong currency.
const HubError kCashAmount{HubErrorKind::CashAmount};

// Sessions are opened and closed through the code under test, while payments, receipts, expenses
// and refunds are inserted as plain SQL. That lets a test store rows, such as an unknown payment
// method, that the cash code has to cope with when it reads them.
class Drawer : public testing::FreshBooks {
 protected:
  void exec(const std::string& sql) { testing::exec(conn(), sql); }
  // The instant follows from the session number (session 1 opens at 1001), so calling it again
  // with the same arguments is an exact replay.
  HubResult<void> open(int n, std::string_view drawer = "COMPTOIR-1", std::int64_t float_minor = 100000,
                       int opener = 1) {
    return open_session(*store, sid(n), drawer, staff(opener), dzd(float_minor), 1000 + n);
  }
  // The closer defaults to staff 2 while the opener is staff 1, so a report that mixed the two up
  // would show. Session 1 closes at 9001.
  HubResult<SessionReport> close(int n, std::int64_t counted, int closer = 2) {
    return close_session(*store, sid(n), staff(closer), dzd(counted), 9000 + n);
  }
  // Counts the journal lines of one session: 1 once it is opened, 2 once it is closed. A replay or
  // a refusal must not add to them.
  std::int64_t cash_lines(int n) {
    return testing::int_of(conn(), "SELECT count(*) FROM journal WHERE fact = 'cash:" + id7(n) + "'");
  }

  // Rows of the other writers that carry session `n` (or none when n is 0).
  void payment(const std::string& document, int line, const char* method, std::int64_t minor, int n) {
    exec("INSERT INTO payments (document, line, method, amount_minor, currency, session) VALUES ('" + document +
         "', " + std::to_string(line) + ", '" + method + "', " + std::to_string(minor) + ", 'DZD', " + session(n) +
         ")");
  }
  void receipt(const std::string& id, const char* method, std::int64_t minor, int n) {
    exec("INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method, session) VALUES ('" + id +
         "', 'c', 1, " + std::to_string(minor) + ", 'DZD', '" + method + "', " + session(n) + ")");
  }
  void supplier_payment(const std::string& id, const char* method, std::int64_t minor, int n) {
    exec("INSERT INTO supplier_payments (id, supplier, day, amount_minor, currency, method, session) VALUES ('" + id +
         "', 's', 1, " + std::to_string(minor) + ", 'DZD', '" + method + "', " + session(n) + ")");
  }
  void expense(const std::string& id, const char* method, std::int64_t minor, int n) {
    exec("INSERT INTO expenses (id, day, category, label, amount_minor, currency, method, session, at_ms, digest)"
         " VALUES ('" + id + "', 1, 'rent', 'Loyer', " + std::to_string(minor) + ", 'DZD', '" + method + "', " +
         session(n) + ", 0, 0)");
  }
  // Writes the credit note's document before the refund that names it. Its total is 0, so the
  // refund figures can come only from the refunds row.
  void refund(const std::string& credit_note, const char* method, std::int64_t minor, int n) {
    exec("INSERT INTO documents (id, kind, number, total_minor, currency) VALUES ('" + credit_note +
         "', 'credit_note', '" + credit_note + "', 0, 'DZD');"
         "INSERT INTO refunds (credit_note, method, amount_minor, currency, session, day) VALUES ('" + credit_note +
         "', '" + method + "', " + std::to_string(minor) + ", 'DZD', " + session(n) + ", 1)");
  }
  // Returns a complete SQL literal, quotes included, which is why the callers above join it in
  // without quotes of their own. 0 gives NULL, a row tied to no session.
  static std::string session(int n) { return n == 0 ? "NULL" : "'" + id7(n) + "'"; }

};

TEST_F(Drawer, DrawerNameIsTrimmed) {
  // U+3000 is a white space character of three bytes in UTF-8, so trimming has to know more than
  // the ASCII blanks. The no-break space below is covered as well.
  EXPECT_EQ(drawer_name("  COMPTOIR-1\u3000"), "COMPTOIR-1");
  EXPECT_EQ(drawer_name("Caisse  2"), "Caisse  2");  // inner white space is kept
  EXPECT_EQ(drawer_name(" \t\u00A0"), tl::unexpected(kCashAmount));
  EXPECT_EQ(drawer_name(""), tl::unexpected(kCashAmount));
}

TEST_F(Drawer, OpeningChecksAndReplays) {
  // Both refusals must leave nothing behind, as the same session id is opened successfully right
  // after them.
  EXPECT_EQ(open(1, "   "), tl::unexpected(kCashAmount));
  EXPECT_EQ(open(1, "COMPTOIR-1", -1), tl::unexpected(kCashAmount));
  ASSERT_TRUE(open(1, " COMPTOIR-1 ", 0)) << "a float of 0 opens";
  EXPECT_EQ(testing::text_of(conn(), "SELECT drawer || '|' || opened_by || '|' || opened_at_ms || '|' ||"
                                     " float_minor || '|' || currency FROM cash_sessions"),
            "COMPTOIR-1|" + id7(901) + "|1001|0|DZD");
  EXPECT_EQ(cash_lines(1), 1);

  const std::string before = testing::content_dump(conn());
  // The first opening gave a padded name and this one does not; they count as the same because the
  // name is compared trimmed.
  ASSERT_TRUE(open(1, "COMPTOIR-1", 0)) << "the same opening again";
  EXPECT_EQ(testing::content_dump(conn()), before);

  struct Case {
    const char* label;
    HubResult<void> got;
    HubError want;
  };
  // All the openings run while this array is being built, in the order written, so the dump
  // compared after the loop covers every one of them. The currency case keeps the amount at 0,
  // which leaves the currency to cause the conflict.
  const Case cases[] = {
      {"same id, other float", open(1, "COMPTOIR-1", 5), HubError::conflict()},
      {"same id, other drawer", open(1, "COMPTOIR-2", 0), HubError::conflict()},
      {"same id, other opener", open(1, "COMPTOIR-1", 0, 7), HubError::conflict()},
      {"same id, other currency",
       open_session(*store, sid(1), "COMPTOIR-1", staff(1), eur(0), 5), HubError::conflict()},
      {"new id, drawer already open", open(2, "COMPTOIR-1"), HubError(HubErrorKind::SessionOpen)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, tl::unexpected(c.want)) << c.label;
  EXPECT_EQ(testing::content_dump(conn()), before);

  ASSERT_TRUE(open(3, "COMPTOIR-2")) << "another drawer opens beside it";
}

TEST_F(Drawer, CurrentSessionOfAPaddedName) {
  // A drawer with no open session is an empty answer, not an error.
  EXPECT_EQ(current_session(*store, "COMPTOIR-1").value(), std::nullopt);
  ASSERT_TRUE(open(1, "COMPTOIR-1", 250000));
  auto state = current_session(*store, "  COMPTOIR-1 ");
  ASSERT_TRUE(state) << state.error();
  // The last field is the expected cash, equal to the float of 250000 because nothing has moved
  // yet.
  EXPECT_EQ(*state, (CashSessionState{sid(1), "COMPTOIR-1", staff(1), 1001, 250000, "DZD", 250000}));
  EXPECT_EQ(current_session(*store, "COMPTOIR-2").value(), std::nullopt);
}

TEST_F(Drawer, ExpectedCashCountsOnlyTheSessionsCash) {
  ASSERT_TRUE(open(1, "COMPTOIR-1", 100000));
  ASSERT_TRUE(open(2, "COMPTOIR-2", 7));
  payment("sale-1", 0, "cash", 50000, 1);
  payment("sale-1", 1, "cheque", 30000, 1);  // a cheque stays out of the drawer
  payment("sale-2", 0, "card", 1000, 1);
  payment("sale-3", 0, "on_account", 4000, 1);
  payment("sale-4", 0, "transfer", 2000, 1);
  receipt("r1", "cash", 20000, 1);
  receipt("r2", "traite", 9000, 1);
  supplier_payment("p1", "cash", 15000, 1);
  supplier_payment("p2", "transfer", 8000, 1);
  expense("e1", "cash", 5000, 1);
  expense("e2", "cheque", 600, 1);
  refund("cn1", "cash", 10000, 1);
  refund("cn2", "account", 700, 1);
  // Rows of another session and rows that went through no drawer.
  payment("sale-9", 0, "cash", 99, 2);
  receipt("r9", "cash", 99, 0);
  expense("e9", "cash", 99, 2);

  // The float plus cash sales and receipts, less cash payouts and refunds: 100000 + 50000 + 20000
  // - 15000 - 5000 - 10000 = 140000. The other methods do not enter the sum.
  EXPECT_EQ(expected_cash(conn(), id7(1)), 140000);
  // The count is of documents, not payment lines: sale-1 has two lines, yet the four sales give 4.
  // Card and transfer share one figure, 1000 + 2000 = 3000.
  EXPECT_EQ(sale_payments(conn(), id7(1)), (SessionSales{4, 50000, 30000, 3000, 4000}));
  EXPECT_EQ(receipts(conn(), id7(1), MethodFilter::NotCash), 9000);
  // Expenses are counted with the supplier payments: 15000 + 5000 in cash, and 8000 + 600 by other
  // means on the next line.
  EXPECT_EQ(supplier_payments(conn(), id7(1), MethodFilter::Cash), 20000);
  EXPECT_EQ(supplier_payments(conn(), id7(1), MethodFilter::NotCash), 8600);
  EXPECT_EQ(refunds(conn(), id7(1)), 10000);
  // Session 2 has its float of 7, a sale of 99 and an expense of 99. The receipt r9 carries no
  // session; counting it would give 106.
  EXPECT_EQ(expected_cash(conn(), id7(2)), 7 + 99 - 99);
  EXPECT_EQ(current_session(*store, "COMPTOIR-1")->value().expected_minor, 140000);

  // The count is 500 below the expected 140000, so the difference is negative when cash is
  // missing.
  auto report = close(1, 139500);
  ASSERT_TRUE(report) << report.error();
  const SessionReport want{.session = sid(1),
                           .drawer = "COMPTOIR-1",
                           .currency = "DZD",
                           .opened_by = staff(1),
                           .opened_at_ms = 1001,
                           .closed_by = staff(2),
                           .closed_at_ms = 9001,
                           .float_minor = 100000,
                           .expected = 140000,
                           .counted = 139500,
                           .difference = -500,
                           .sales_count = 4,
                           .cash = 50000,
                           .cheques = 30000,
                           .transfers = 3000,
                           .on_account = 4000,
                           .receipts = 20000,
                           .other_receipts = 9000,
                           .payouts = 20000,
                           .other_payouts = 8600,
                           .refunds = 10000};
  EXPECT_EQ(*report, want);
  EXPECT_EQ(testing::int_of(conn(), "SELECT expected_minor FROM cash_sessions WHERE id = '" + id7(1) + "'"), 140000);
}

TEST_F(Drawer, ClosingChecksReplaysAndReopening) {
  ASSERT_TRUE(open(1, "COMPTOIR-1", 100000));
  EXPECT_EQ(close(5, 0), tl::unexpected(HubError(HubErrorKind::NoCashSession)));
  EXPECT_EQ(close(1, -1), tl::unexpected(kCashAmount));
  // The amount equals the float, so only the currency can be the reason for the refusal.
  EXPECT_EQ(close_session(*store, sid(1), staff(2), eur(100000), 1), tl::unexpected(kCashAmount));
  EXPECT_EQ(cash_lines(1), 1);

  auto first = close(1, 100000);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->difference, 0);
  EXPECT_EQ(first->sales_count, 0u);
  EXPECT_EQ(first->expected, 100000);  // nothing moved: the float
  EXPECT_EQ(cash_lines(1), 2);         // opening and closing

  const std::string before = testing::content_dump(conn());
  // Only the counted amount decides whether a second closing is a replay. The answer is the first
  // report, with its own closer and instant; a count that differs by 1 is a conflict.
  auto again = close_session(*store, sid(1), staff(3), dzd(100000), 99999);  // another closer, another instant
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(close(1, 100001), tl::unexpected(HubError::conflict()));
  EXPECT_EQ(testing::content_dump(conn()), before);

  EXPECT_EQ(current_session(*store, "COMPTOIR-1").value(), std::nullopt);
  ASSERT_TRUE(open(2, "COMPTOIR-1"));
  // Session 2 holds the drawer at this point, so the replay of a known id has to be recognised
  // before the drawer is checked for an open session.
  ASSERT_TRUE(open(1, "COMPTOIR-1", 100000)) << "reopening a closed session's id with its values is a replay";
}

TEST_F(Drawer, ReportOnlyOfAClosedSession) {
  ASSERT_TRUE(open(1));
  // An open session and an unknown one give the same empty answer, so a caller cannot tell them
  // apart here.
  EXPECT_EQ(session_report(conn(), sid(1)).value(), std::nullopt);
  EXPECT_EQ(session_report(conn(), sid(2)).value(), std::nullopt);

  // The opener's id is in capitals. It is a valid UUID but not in the form the books write, so the
  // row reads as corrupt instead of being converted.
  exec("INSERT INTO cash_sessions VALUES ('" + id7(3) + "', 'X', '0190F6D1-5E6F-7A80-B1C2-000000000901', 0, 0, 'DZD', '" +
       id7(902) + "', 5, 0, 0)");
  EXPECT_EQ(session_report(conn(), sid(3)), tl::unexpected(HubError(HubErrorKind::Corrupt)));
  exec("INSERT INTO cash_sessions VALUES ('" + id7(4) + "', 'Y', '" + id7(901) + "', 0, 0, 'DZD', '" + id7(902) +
       "', 5, 0, NULL)");
  EXPECT_EQ(session_report(conn(), sid(4)).error().kind(), HubErrorKind::Sqlite);  // a NULL count
}

TEST_F(Drawer, BrokenTotalsFailTheComputation) {
  // A float past the books' ceiling, as books written before it was held keep it.
  exec("INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency) VALUES ('" + id7(1) +
       "', 'COMPTOIR-1', '" + id7(901) + "', 1001, " + std::to_string(INT64_MAX - 10) + ", 'DZD')");
  // INT64_MAX - 10 plus 10 lands exactly on the largest value and still succeeds; the next sale of
  // 1 must be reported as an overflow, not wrap round to a negative sum.
  payment("sale-1", 0, "cash", 10, 1);
  EXPECT_EQ(expected_cash(conn(), id7(1)), INT64_MAX);
  payment("sale-2", 0, "cash", 1, 1);
  EXPECT_EQ(expected_cash(conn(), id7(1)), tl::unexpected(HubError(HubErrorKind::Overflow)));

  // A second session is needed because the first can no longer be totalled.
  ASSERT_TRUE(open(2, "COMPTOIR-2"));
  payment("sale-3", 0, "cib", 100, 2);  // a card network is no payment method
  EXPECT_EQ(expected_cash(conn(), id7(2)), tl::unexpected(HubError(HubErrorKind::Corrupt)));
  EXPECT_EQ(current_session(*store, "COMPTOIR-2"), tl::unexpected(HubError(HubErrorKind::Corrupt)));
  // Closing needs the expected cash, so it fails with the same error and writes no journal line:
  // the count stays at the one from the opening.
  EXPECT_EQ(close(2, 0), tl::unexpected(HubError(HubErrorKind::Corrupt)));
  EXPECT_EQ(cash_lines(2), 1);

  // At this level an unknown session is the plain database error; close_session answers
  // NoCashSession for the same situation.
  EXPECT_EQ(expected_cash(conn(), id7(9)), tl::unexpected(HubError::sqlite("Query returned no rows")));
}

}  // namespace
}  // namespace hub::cash
