// Cheques and traites: the register, every move of the status table, the
// debits a bounce or return puts on the customer's account with their journal
// lines and outbox entries, and the account refunds of the sale's credit notes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hub/account_payment.hpp"
#include "hub/cheques.hpp"
#include "hub/outbox.hpp"
#include "hub/receivables.hpp"
#include "hub/values.hpp"
#include "tests/hub/accounts_support.hpp"

namespace hub {
namespace {

using cheques::ChequeStatus;
using cheques::ChequeView;
using cheques::RefundMade;
using testing::id7;
using testing::int_of;
using testing::money;
using testing::text_of;
using testing::ymd;

// The anchor of the days in these tests. The offsets of 1 to 6 days used for the moves stay in
// April 2025, the month locked in CheckOfTheMonthFollowsTheCustomer; an offset of 30 is already 10
// May. The expected payload date "2025-04-13" is this day plus 3, so changing the anchor means
// changing that text too.
const kernel::day::Day kDay = ymd(2025, 4, 10);
// Adds to the day number directly, so offsets cross month ends without any special care.
kernel::day::Day later(int days) { return kernel::day::Day{kDay.number + days}; }

// The same id as id7(n), in the binary form the receipt record takes; the SQL helpers and the keys
// use the text form.
IdBytes bytes_of(int n) { return kernel::Id<void>::parse(id7(n))->bytes(); }

// Sales, payments, credit notes and refunds are put in by plain SQL, not through the hub's own
// calls. They therefore leave no journal line or outbox entry of their own, and the tests can
// compare the whole journal with what the moves alone wrote. Cheque receipts are the exception:
// they go through receive_payment.
class ChequesTest : public testing::AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    // The helpers below rely on this customer: sales take it by default, and credit notes, refunds
    // and cheque receipts are tied to it by a fixed id.
    save(customer(3));
  }

  // Sale n (document id7(n), number "T-n") of customer 3, or of no customer.
  void sale(int n, std::optional<int> customer_n = 3, std::optional<kernel::day::Day> day = kDay,
            std::int64_t total = 1000000) {
    // Without a customer or a day the column is NULL, which the code under test treats
    // differently: a sale without customer queues nothing when its cheque is debited, and a sale
    // without day stays out of the register.
    testing::exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency, customer, day) VALUES ('" +
                              id7(n) + "', 'sale', 'T-" + std::to_string(n) + "', " + std::to_string(total) +
                              ", 'DZD', " + (customer_n ? "'" + id7(*customer_n) + "'" : std::string("NULL")) +
                              ", " + (day ? std::to_string(day->number) : std::string("NULL")) + ")");
  }
  // A payment line of sale n; a cheque without due day when `due` is none.
  void payment(int n, int line, std::int64_t amount, std::string method = "cheque",
               std::optional<kernel::day::Day> due = std::nullopt, bool traite = false) {
    // The reference is built from the sale number alone, so two cheque lines of one sale would
    // share the number "CH-n". Any other method stores neither reference nor bank.
    testing::exec(conn(),
                  "INSERT INTO payments (document, line, method, amount_minor, currency, reference, bank, due_day,"
                  " traite) VALUES ('" + id7(n) + "', " + std::to_string(line) + ", '" + method + "', " +
                      std::to_string(amount) + ", 'DZD', " +
                      (method == "cheque" ? "'CH-" + std::to_string(n) + "', 'BNA'" : std::string("NULL, NULL")) +
                      ", " + (due ? std::to_string(due->number) : std::string("NULL")) + ", " + (traite ? "1" : "0") +
                      ")");
  }
  // Credit note n of sale `original` for `value` minor units (stored negated).
  void credit_note(int n, int original, std::int64_t value) {
    // The total is stored negative: a value of 300000 becomes -300000, while the refunds made
    // against the note are positive amounts.
    testing::exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency, customer, original, day)"
                          " VALUES ('" + id7(n) + "', 'credit_note', 'AV-" + std::to_string(n) + "', " +
                              std::to_string(-value) + ", 'DZD', '" + id7(3) + "', '" + id7(original) + "', " +
                              std::to_string(kDay.number) + ")");
  }
  // Stands for a refund that existed before the bounce. from_cheque separates those made because
  // of a bounced cheque from those given with the credit note; refund_after_bounce tops up the
  // first kind and leaves the second alone.
  void refund(int note, std::string method, std::int64_t amount, bool from_cheque) {
    testing::exec(conn(), "INSERT INTO refunds (credit_note, method, amount_minor, currency, customer, day, from_cheque)"
                          " VALUES ('" + id7(note) + "', '" + method + "', " + std::to_string(amount) + ", 'DZD', '" +
                              id7(3) + "', " + std::to_string(kDay.number) + ", " + (from_cheque ? "1" : "0") + ")");
  }
  // A cheque receipt of customer 3 (receipt id id7(n + 1000)).
  void cheque_receipt(int n, AccountPaymentMethod method, std::int64_t amount, kernel::day::Day day = kDay) {
    // Two ids are passed, n and n + 1000, and the register builds its key from the second: receipt
    // 5 is found under "receipt:" + id7(1005).
    auto done = receivables::receive_payment(
        *store, receivables::CustomerReceiptRecord{std::move(method), bytes_of(n), bytes_of(n + 1000), bytes_of(3),
                                                   money(amount), day},
        std::nullopt);
    // A fatal assertion in a helper only leaves the helper. The test goes on, already marked as
    // failed. The same holds for must_move.
    ASSERT_TRUE(done) << done.error();
  }

  // The key of a cheque taken in a sale names the document and its payment line, because one sale
  // can be paid in several lines.
  static std::string sale_key(int n, int line = 1) { return "sale:" + id7(n) + ":" + std::to_string(line); }

  // Returns the result unchecked, for tests that expect a refusal or look at the view; must_move
  // is for steps that only prepare the scene.
  HubResult<ChequeView> move(const std::string& key, ChequeStatus to, kernel::day::Day day,
                             std::string_view note = "") {
    // User and time are fixed so that what is stored depends on the arguments alone. The test of
    // the repeated move calls move_cheque itself because it needs another user and another time.
    return cheques::move_cheque(*store, key, to, day, note, "amina", 1744275600000);
  }
  void must_move(const std::string& key, ChequeStatus to, kernel::day::Day day, std::string_view note = "") {
    auto moved = move(key, to, day, note);
    ASSERT_TRUE(moved) << moved.error();
  }
  // The customer's account as the debits leave it: the sum of its debit rows.
  std::int64_t debits_of_customer() {
    // A sum over no rows is NULL in SQL, hence the COALESCE to 0. Amounts are signed, so a debit
    // of 500000 and its reversal of -500000 also give 0.
    return int_of(conn(), "SELECT COALESCE(SUM(amount_minor), 0) FROM cheque_debits WHERE customer = '" + id7(3) + "'");
  }
};

// These texts are what the database stores, so renaming one would make existing rows unreadable.
// Reading is exact: case, an inner space or a trailing space is enough to be refused.
TEST(ChequeStatus, TextsRoundTripAndOthersAreCorrupt) {
  const std::pair<ChequeStatus, const char*> cases[] = {{ChequeStatus::in_hand, "in_hand"},
                                                         {ChequeStatus::deposited, "deposited"},
                                                         {ChequeStatus::cleared, "cleared"},
                                                         {ChequeStatus::bounced, "bounced"},
                                                         {ChequeStatus::returned, "returned"}};
  for (const auto& [status, text] : cases) {
    EXPECT_EQ(cheques::status_text(status), text);
    EXPECT_EQ(cheques::status_from_text(text).value(), status) << text;
  }
  for (const char* other : {"", "Deposited", "in hand", "cleared "}) {
    EXPECT_EQ(cheques::status_from_text(other).error(), HubError(HubErrorKind::Corrupt)) << other;
  }
}

// Tries all 25 pairs, of which 6 are allowed. cleared and returned are final: their rows hold no
// true. A new status needs a row and a column here as well as in the array of statuses, in the
// same order, since both are indexed by position.
TEST_F(ChequesTest, EveryMoveOfTheStatusTable) {
  using S = ChequeStatus;
  const S all[] = {S::in_hand, S::deposited, S::cleared, S::bounced, S::returned};
  // allowed[from][to]
  const bool allowed[5][5] = {
      /* in_hand   */ {false, true, false, false, true},
      /* deposited */ {false, false, true, true, false},
      /* cleared   */ {false, false, false, false, false},
      /* bounced   */ {false, true, false, false, true},
      /* returned  */ {false, false, false, false, false},
  };
  int n = 100;
  for (int f = 0; f < 5; ++f) {
    for (int t = 0; t < 5; ++t) {
      const std::string label = std::string(cheques::status_text(all[f])) + " -> " +
                                std::string(cheques::status_text(all[t]));
      // The table is checked twice, through the bare predicate and then through a real move on a
      // stored cheque, so the two cannot drift apart unnoticed.
      EXPECT_EQ(cheques::move_allowed(all[f], all[t]), allowed[f][t]) << label;
      // Each pair gets its own sale, numbered 101 to 125, so no move starts from the state another
      // pair left behind.
      ++n;
      sale(n);
      payment(n, 1, 50000);
      const std::string key = sale_key(n);
      // A cheque in hand has no row in cheque_states; the missing row is the state. For the other
      // four the row is written directly, because going there by moves would depend on the very
      // table being tested.
      if (all[f] != S::in_hand) {
        // Only the bounced row is marked as debited, as a real bounce would leave it. The mark
        // matters for the moves out of bounced, which must not debit a second time.
        testing::exec(conn(), "INSERT INTO cheque_states (cheque, status, day, note, debited, updated_ms) VALUES ('" +
                                  key + "', '" + std::string(cheques::status_text(all[f])) + "', " +
                                  std::to_string(kDay.number) + ", 'before', " + (all[f] == S::bounced ? "1" : "0") +
                                  ", 0)");
      }
      // A day after the last move, with a reason: only the table decides.
      auto moved = move(key, all[t], later(1), "motif");
      if (allowed[f][t]) {
        ASSERT_TRUE(moved) << label << ": " << moved.error();
        EXPECT_EQ(moved->status, cheques::status_text(all[t])) << label;
        EXPECT_EQ(moved->status_day, later(1).number) << label;
        EXPECT_EQ(moved->note, "motif") << label;
      } else {
        ASSERT_FALSE(moved) << label;
        // The diagonal lands here too. The stored day and note differ from those of the move, so
        // it is not a repeat that would be answered unchanged.
        EXPECT_EQ(moved.error(), HubError::cheque(ChequeError::Transition)) << label;
      }
    }
  }
}

// All cases run against the same deposited cheque. That works only because a refusal changes
// nothing, which the dump confirms after each one; a case that succeeded would spoil the ones
// after it.
TEST_F(ChequesTest, RefusedMovesWriteNothing) {
  sale(1);
  payment(1, 1, 500000);
  const std::string key = sale_key(1);
  must_move(key, ChequeStatus::deposited, later(2), "remis BNA");
  // Taken after the deposit, so the comparison covers the state, events, journal and outbox that
  // the accepted move had already written.
  const std::string before = testing::content_dump(conn());

  struct Case {
    const char* label;
    std::string key;
    ChequeStatus to;
    kernel::day::Day day;
    std::string note;
    HubError want;
  };
  // The note limit counts characters, not bytes: 200 times "x" plus "é" is 201 characters and
  // refused, while 199 plus "é" is 200 characters in 201 bytes and accepted in the next test. The
  // blank reason includes a no-break space, so cleaning must treat that as space too. The byte
  // 0xff can never occur in UTF-8.
  const Case cases[] = {
      {"unknown key", sale_key(1, 2), ChequeStatus::deposited, later(2), "", HubError::cheque(ChequeError::Unknown)},
      {"bounce with a blank reason", key, ChequeStatus::bounced, later(3), " \t\u00a0 ",
       HubError::cheque(ChequeError::Reason)},
      {"day before the last move", key, ChequeStatus::cleared, later(1), "", HubError::cheque(ChequeError::Day)},
      {"note of 201 characters", key, ChequeStatus::cleared, later(3), std::string(200, 'x') + "\u00e9",
       HubError::cheque(ChequeError::Note)},
      {"note holding U+202E", key, ChequeStatus::cleared, later(3), "ok \u202e", HubError::cheque(ChequeError::Note)},
      {"note not UTF-8", key, ChequeStatus::cleared, later(3), "\xff", HubError::cheque(ChequeError::Note)},
      {"same status on another day", key, ChequeStatus::deposited, later(3), "remis BNA",
       HubError::cheque(ChequeError::Transition)},
      {"same status with another note", key, ChequeStatus::deposited, later(2), "autre",
       HubError::cheque(ChequeError::Transition)},
  };
  for (const auto& c : cases) {
    auto moved = move(c.key, c.to, c.day, c.note);
    ASSERT_FALSE(moved) << c.label;
    EXPECT_EQ(moved.error(), c.want) << c.label;
    EXPECT_EQ(testing::content_dump(conn()), before) << c.label;
  }

  // A move dated before the cheque was received.
  sale(2, 3, later(5));
  payment(2, 1, 1000);
  // This cheque has no earlier move, so the earliest day allowed is the day of its sale: received
  // on day 5, refused on day 4.
  EXPECT_EQ(move(sale_key(2), ChequeStatus::deposited, later(4)).error(), HubError::cheque(ChequeError::Day));
}

TEST_F(ChequesTest, AcceptedEdgesOfNoteAndDay) {
  sale(1);
  payment(1, 1, 500000);
  // A note of 200 characters after cleaning, on the day the cheque was received.
  auto moved = move(sale_key(1), ChequeStatus::deposited, kDay, "  " + std::string(199, 'x') + "\u00e9  ");
  // The raw note has 204 characters with its four outer spaces, so it passes only because the
  // limit is applied after trimming.
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->note, std::string(199, 'x') + "\u00e9");
  // A move on the same day as the last one; a bounce needs a reason and has one.
  moved = move(sale_key(1), ChequeStatus::bounced, kDay, "sans  provision");
  ASSERT_TRUE(moved) << moved.error();
  // Cleaning also reduces a run of spaces inside the note to one.
  EXPECT_EQ(moved->note, "sans provision");
  // in_hand to returned needs no note.
  sale(2);
  payment(2, 1, 1000);
  moved = move(sale_key(2), ChequeStatus::returned, kDay);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->note, "");
  // A cheque handed back without ever being deposited still debits the customer, since the sale it
  // paid is owed again.
  EXPECT_TRUE(moved->debited);
}

// Lets a caller send the same move again, for instance when the first answer was lost. Status, day
// and cleaned note must all match; user and time are not compared, and those of the first move
// stay stored.
TEST_F(ChequesTest, RepeatedMoveAnswersUnchangedAndWritesNothing) {
  sale(1);
  payment(1, 1, 500000);
  auto first = move(sale_key(1), ChequeStatus::deposited, later(1), " remis  BNA ");
  ASSERT_TRUE(first) << first.error();
  const std::string before = testing::content_dump(conn());
  // The note cleans to the stored one byte for byte.
  auto again = cheques::move_cheque(*store, sale_key(1), ChequeStatus::deposited, later(1), "remis BNA", "other", 99);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(testing::content_dump(conn()), before);
  // The early answer must also close its transaction: SQLite refuses a BEGIN inside an open one,
  // so the next write on this connection would fail.
  EXPECT_FALSE(conn().in_transaction());
}

// Follows one cheque through deposited, bounced, deposited and cleared. The bounce writes a debit
// of 500000 and the clearing one of -500000; rows are added and none is changed, so the history
// stays while the sum returns to 0.
TEST_F(ChequesTest, BounceDepositAgainAndClearLeaveTheAccountAsBefore) {
  sale(1);
  payment(1, 1, 500000);
  const std::string key = sale_key(1);
  must_move(key, ChequeStatus::deposited, later(1));
  EXPECT_EQ(count("cheque_debits"), 0);

  auto bounced = move(key, ChequeStatus::bounced, later(3), "Sans provision");
  ASSERT_TRUE(bounced) << bounced.error();
  EXPECT_TRUE(bounced->debited);
  // Joins the columns into one text so that a single comparison covers the row. The day is that of
  // the bounce, not the day the cheque was received.
  EXPECT_EQ(text_of(conn(), "SELECT seq || '|' || number || '|' || customer || '|' || amount_minor || '|' || currency"
                            " || '|' || day || '|' || correction || '|' || traite FROM cheque_debits"),
            "1|CH-1|" + id7(3) + "|500000|DZD|" + std::to_string(later(3).number) + "|0|0");

  // The outbox entry of the debit, its digest the FNV-1a of its own payload.
  const auto entry = last_outbox();
  // The entry's id ends in the debit's sequence number within this cheque, so the debit and its
  // later reversal are queued under different ids.
  EXPECT_EQ(entry.id, "cheque:" + key + ":1");
  EXPECT_EQ(entry.lane, "customers");
  // Compared as a whole, so extra fields fail too. The payload has no "correction" or "traite"
  // here: they appear only when true.
  const nlohmann::json want = {
      {"kind", "cheque_debit"},     {"cheque", key},           {"seq", 1},
      {"number", "CH-1"},           {"customer", id7(3)},      {"date", "2025-04-13"},
      {"amount_minor", 500000},     {"currency", "DZD"},       {"status", "bounced"},
      {"credit_notes_refunded", nlohmann::json::array()},
  };
  EXPECT_EQ(entry.payload, want);
  EXPECT_EQ(entry.digest, fnv1a64(json_text(want)));
  // The journal: the sending, then the cheque's fact with its state and debit.
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(key, ' ') FROM (SELECT key FROM journal ORDER BY seq)"),
            "fact:cheque:" + key + "#1 sent:cheque:" + key + ":1 fact:cheque:" + key + "#2");
  EXPECT_EQ(text_of(conn(), "SELECT payload FROM journal ORDER BY seq DESC LIMIT 1"),
            "[\"cheque\",[\"state\",\"bounced\"," + std::to_string(later(3).number) + ",\"Sans provision\",1],"
            "[\"debit\",1,\"CH-1\",\"" + id7(3) + "\",500000,\"DZD\"," + std::to_string(later(3).number) + ",0]]");

  must_move(key, ChequeStatus::deposited, later(4));
  // Depositing again gives nothing back. The debit stands until the bank pays, which is why only
  // the clearing adds the second row.
  EXPECT_EQ(count("cheque_debits"), 1);
  auto cleared = move(key, ChequeStatus::cleared, later(6));
  ASSERT_TRUE(cleared) << cleared.error();
  // Clearing takes the mark off along with the amount.
  EXPECT_FALSE(cleared->debited);
  EXPECT_EQ(int_of(conn(), "SELECT amount_minor FROM cheque_debits WHERE seq = 2"), -500000);
  EXPECT_EQ(last_outbox().id, "cheque:" + key + ":2");
  EXPECT_EQ(last_outbox().payload["status"], "cleared");
  EXPECT_EQ(debits_of_customer(), 0);
  // One event for each of the four moves, though only two of them wrote a debit.
  EXPECT_EQ(count("cheque_events"), 4);
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(by_user) FROM cheque_events"), "amina,amina,amina,amina");
}

// The debited mark, not the status, decides whether a move writes a debit. It survives a second
// deposit, so bouncing twice or returning after a bounce adds no second row.
TEST_F(ChequesTest, ADebitIsMadeOnceWhateverTheRoad) {
  struct Case {
    const char* label;
    std::vector<ChequeStatus> road;
    std::int64_t debits;  // rows in cheque_debits after the road
  };
  using S = ChequeStatus;
  const Case cases[] = {
      {"bounced then returned", {S::deposited, S::bounced, S::returned}, 1},
      {"returned from in hand", {S::returned}, 1},
      {"bounced twice", {S::deposited, S::bounced, S::deposited, S::bounced}, 1},
      {"cleared at once", {S::deposited, S::cleared}, 0},
  };
  int n = 10;
  for (const auto& c : cases) {
    ++n;
    sale(n);
    payment(n, 1, 7000);
    int step = 0;
    for (const auto to : c.road) {
      // Each step is one day after the one before, and each carries a reason because a bounce is
      // refused without one.
      auto moved = move(sale_key(n), to, later(++step), "motif");
      ASSERT_TRUE(moved) << c.label << ": " << moved.error();
    }
    // Counted by key, since the rows of the earlier roads are still in the table.
    EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM cheque_debits WHERE cheque = '" + sale_key(n) + "'"), c.debits)
        << c.label;
  }
}

// The month is checked only when a customer's account would change. The locked month thus lets
// through the debit without customer and the plain deposit, and refuses only the return that would
// debit customer 3.
TEST_F(ChequesTest, CheckOfTheMonthFollowsTheCustomer) {
  // April 2025 locked.
  testing::exec(conn(), "INSERT INTO periods (year, month, state) VALUES (2025, 4, 'locked')");
  sale(1, std::nullopt);
  payment(1, 1, 9000);
  sale(2);
  payment(2, 1, 8000);
  // The count is compared rather than expected to be 0, so the test does not depend on what the
  // setup may have queued.
  const std::int64_t outbox_before = count("outbox");

  // Without customer: the debit row carries no customer, correction 0, and nothing is queued.
  must_move(sale_key(1), ChequeStatus::returned, later(1));
  EXPECT_EQ(text_of(conn(), "SELECT COALESCE(customer, 'null') || '|' || correction FROM cheque_debits"), "null|0");
  EXPECT_EQ(count("outbox"), outbox_before);

  // With a customer, a locked month refuses the debit and keeps everything.
  const std::string before = testing::content_dump(conn());
  EXPECT_EQ(move(sale_key(2), ChequeStatus::returned, later(1)).error(), HubError(HubErrorKind::PeriodLocked));
  // The refusal comes from inside a move, so this shows that neither the new status nor its event
  // was left behind; sale 2 is still in hand and can be deposited next.
  EXPECT_EQ(testing::content_dump(conn()), before);
  // A move that writes no debit runs no period check.
  must_move(sale_key(2), ChequeStatus::deposited, later(1));

  // Reopened: the debit is a correction, so marked in its row and its entry.
  testing::exec(conn(), "UPDATE periods SET state = 'reopened'");
  must_move(sale_key(2), ChequeStatus::bounced, later(2), "motif");
  EXPECT_EQ(int_of(conn(), "SELECT correction FROM cheque_debits WHERE cheque = '" + sale_key(2) + "'"), 1);
  EXPECT_EQ(last_outbox().payload["correction"], true);
}

// Part of this sale had been credited while its cheque counted as payment. When the cheque bounces
// the customer is debited the full 1000000, so the 300000 of the credit note goes back to the
// account in the same move, leaving 700000 owed.
TEST_F(ChequesTest, BouncedSaleChequeRefundsItsCreditNotes) {
  sale(1);
  payment(1, 1, 1000000);
  credit_note(50, 1, 300000);
  must_move(sale_key(1), ChequeStatus::deposited, later(1));
  must_move(sale_key(1), ChequeStatus::bounced, later(2), "Sans provision");

  // The refund takes the day of the bounce and belongs to no session.
  EXPECT_EQ(text_of(conn(), "SELECT method || '|' || amount_minor || '|' || currency || '|' || customer || '|' ||"
                            " day || '|' || from_cheque || '|' || COALESCE(session, 'null') FROM refunds"),
            "account|300000|DZD|" + id7(3) + "|" + std::to_string(later(2).number) + "|1|null");
  // One more pair of braces than an object needs: this is an array holding one object.
  const nlohmann::json listed = {{{"amount_minor", 300000}, {"credit_note", id7(50)}}};
  EXPECT_EQ(last_outbox().payload["credit_notes_refunded"], listed);
  // The refund is journaled as a fact of the credit note's document, not of the cheque. It is
  // number 1 because the note was inserted by SQL and had no line before.
  EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM journal WHERE key = 'fact:document:" + id7(50) + "#1'"), 1);
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(key, ' ') FROM (SELECT key FROM journal ORDER BY seq)"),
            "fact:cheque:" + sale_key(1) + "#1 fact:document:" + id7(50) + "#1 sent:cheque:" + sale_key(1) +
                ":1 fact:cheque:" + sale_key(1) + "#2");
}

// The two notes are worth 700000 but only 500000 was debited. The first takes its full 300000 and
// the second the remaining 200000, so refunds never exceed what the bounce put on the account.
TEST_F(ChequesTest, RefundsFollowTheCreditNotesOrderAndStayWhenTheChequeClears) {
  sale(1);
  payment(1, 1, 500000);
  credit_note(50, 1, 300000);
  credit_note(51, 1, 400000);
  must_move(sale_key(1), ChequeStatus::deposited, later(1));
  must_move(sale_key(1), ChequeStatus::bounced, later(2), "motif");
  const std::string want = id7(50) + "=300000," + id7(51) + "=200000";
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(credit_note || '=' || amount_minor) FROM refunds"), want);
  // The clearing reverses the cheque's debit only; the refunds are neither removed nor reduced.
  must_move(sale_key(1), ChequeStatus::deposited, later(3));
  must_move(sale_key(1), ChequeStatus::cleared, later(4));
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(credit_note || '=' || amount_minor) FROM refunds"), want);
  // The clearing's entry lists no refund.
  EXPECT_EQ(last_outbox().payload["credit_notes_refunded"], nlohmann::json::array());
}

// Calls refund_after_bounce directly, with debits written by hand. What can be given is the sum of
// the debits less what earlier cheque refunds used. With 500000 debited and 100000 already
// refunded on a note of 300000, 400000 is left and the note gets its missing 200000.
TEST_F(ChequesTest, RefundAfterBounceTable) {
  struct Case {
    const char* label;
    std::vector<std::int64_t> debits;                                  // the sale's cheque debits
    std::vector<std::tuple<std::int64_t, const char*, std::int64_t, bool>> notes;  // value, refund method ('' none), refunded, from cheque
    std::vector<std::int64_t> want;                                    // refunds made, by note in order (0: none)
  };
  const Case cases[] = {
      {"no credit note", {500000}, {}, {}},
      {"nothing debited", {}, {{300000, "", 0, false}}, {}},
      {"debit taken back", {500000, -500000}, {{300000, "", 0, false}}, {}},
      {"one note below the debit", {1000000}, {{300000, "", 0, false}}, {300000}},
      {"debit shared in order", {500000}, {{300000, "", 0, false}, {400000, "", 0, false}}, {300000, 200000}},
      {"cash refund left alone", {500000}, {{300000, "cash", 300000, false}, {100000, "", 0, false}}, {0, 100000}},
      {"account refund of the note left alone", {500000}, {{300000, "account", 100000, false}}, {}},
      {"earlier cheque refund topped up", {500000}, {{300000, "account", 100000, true}}, {200000}},
      {"cheque refund already full", {500000}, {{300000, "account", 300000, true}, {50000, "", 0, false}},
       {0, 50000}},
      {"nothing left after earlier refunds", {100000}, {{300000, "account", 100000, true}, {50000, "", 0, false}},
       {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Ten numbers are kept for each case because the sale and its notes share one table: sale 210
    // has its notes from 211 on.
    const int sale_n = 200 + n * 10;
    ++n;
    sale(sale_n);
    int seq = 0;
    for (const auto amount : c.debits) {
      testing::exec(conn(), "INSERT INTO cheque_debits (cheque, seq, number, customer, amount_minor, currency, day)"
                            " VALUES ('" + sale_key(sale_n) + "', " + std::to_string(++seq) + ", 'CH', '" + id7(3) +
                                "', " + std::to_string(amount) + ", 'DZD', 1)");
    }
    std::vector<RefundMade> want;
    for (std::size_t i = 0; i < c.notes.size(); ++i) {
      const auto& [value, method, refunded, from_cheque] = c.notes[i];
      const int note = sale_n + 1 + static_cast<int>(i);
      credit_note(note, sale_n, value);
      // An empty method means that the note has no refund row at all, which is not the same as a
      // refund of 0.
      if (*method) refund(note, method, refunded, from_cheque);
      // A 0 in the list, or a list shorter than the notes, means that no refund is expected for
      // that note; it must be absent from the result, not present with amount 0.
      if (i < c.want.size() && c.want[i] != 0) want.push_back(RefundMade{id7(note), c.want[i]});
    }
    auto made = cheques::refund_after_bounce(conn(), id7(sale_n), id7(3), "DZD", kDay);
    ASSERT_TRUE(made) << c.label << ": " << made.error();
    EXPECT_EQ(*made, want) << c.label;
  }
}

// Covers both sources of the register, sale payments and account receipts, with a cash line and a
// sale without day that must stay out.
TEST_F(ChequesTest, RegisterOrderAndFields) {
  // Sale 1: a dated cheque and a cash payment; sale 2 without day is not in the register.
  sale(1, 3, later(1));
  payment(1, 1, 20000, "cheque", later(30));
  payment(1, 2, 5000, "cash");
  sale(2, 3, std::nullopt);
  payment(2, 1, 7000, "cheque", later(5));
  // Sale 4 of no customer, undated cheque, received before sale 1.
  sale(4, std::nullopt, kDay);
  payment(4, 1, 3000, "cheque");
  // Receipts: a traite due before sale 1's cheque, and a cheque due and received with it.
  cheque_receipt(5, account_method::Traite{"LC-77", "CPA", later(20)}, 40000, later(2));
  cheque_receipt(6, account_method::Cheque{"CH-88", "BEA", later(30)}, 60000, later(1));

  auto listed = cheques::list(*store);
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> keys;
  for (const auto& v : *listed) keys.push_back(v.key);
  // Due later(20), then the two due later(30) by received day then key, the undated one last.
  const std::string receipt_traite = "receipt:" + id7(1005);
  const std::string receipt_cheque = "receipt:" + id7(1006);
  const std::vector<std::string> want_keys = {receipt_traite, receipt_cheque, sale_key(1), sale_key(4)};
  // The receipt and sale 1 tie on both due day and received day, so the key decides: "receipt:"
  // sorts before "sale:". Sale 4 was received first of all and still comes last, because it has no
  // due day.
  EXPECT_EQ(keys, want_keys);

  // A cheque never moved shows "in_hand" with the day it was received as its status day. The field
  // after the customer names the source: the receipt's id here, the sale's number "T-4" below.
  const ChequeView traite{receipt_traite, "LC-77", "CPA", later(20).number, 40000, "DZD", id7(3), id7(1005),
                          later(2).number, "in_hand", later(2).number, "", false, true};
  EXPECT_EQ(cheques::view(*store, receipt_traite).value(), traite);
  const ChequeView no_customer{sale_key(4), "CH-4", "BNA", std::nullopt, 3000, "DZD", std::nullopt, "T-4",
                               kDay.number, "in_hand", kDay.number, "", false, false};
  EXPECT_EQ(cheques::view(*store, sale_key(4)).value(), no_customer);
  // A key that leads to no cheque gives an empty value, not an error; move_cheque answers Unknown
  // for such a key.
  EXPECT_EQ(cheques::view(*store, sale_key(1, 2)).value(), std::nullopt);  // the cash payment
  EXPECT_EQ(cheques::view(*store, sale_key(2)).value(), std::nullopt);     // a sale without day

  // Moved cheques stay listed, with their status, day and note.
  must_move(sale_key(4), ChequeStatus::returned, later(3), "rendu");
  auto after = cheques::view(*store, sale_key(4)).value();
  EXPECT_EQ(after->status, "returned");
  EXPECT_EQ(after->status_day, later(3).number);
  EXPECT_EQ(after->note, "rendu");
  EXPECT_TRUE(after->debited);
  // The returned cheque still counts: four before the move and four after.
  EXPECT_EQ(cheques::list(*store)->size(), 4u);
}

// The traite falls due on day 20 but is deposited on day 1 and bounced on day 2: moves are held to
// the received day and the last move, not to the due day.
TEST_F(ChequesTest, TraiteDebitCarriesItsFlag) {
  cheque_receipt(5, account_method::Traite{"LC-77", "CPA", later(20)}, 40000);
  const std::string key = "receipt:" + id7(1005);
  must_move(key, ChequeStatus::deposited, later(1));
  must_move(key, ChequeStatus::bounced, later(2), "impayé");
  EXPECT_EQ(int_of(conn(), "SELECT traite FROM cheque_debits"), 1);
  const auto entry = last_outbox();
  EXPECT_EQ(entry.id, "cheque:" + key + ":1");
  EXPECT_EQ(entry.payload["traite"], true);
  EXPECT_EQ(entry.payload["number"], "LC-77");
  EXPECT_FALSE(entry.payload.contains("correction"));
}

TEST_F(ChequesTest, StoredStatusOutsideTheFiveIsCorrupt) {
  sale(1);
  payment(1, 1, 1000);
  // The CHECK constraint guards the column; only a file changed by hand gets here.
  testing::exec(conn(), "PRAGMA ignore_check_constraints = ON");
  testing::exec(conn(), "INSERT INTO cheque_states (cheque, status, day, updated_ms) VALUES ('" + sale_key(1) +
                            "', 'lost', 0, 0)");
  // All three calls must fail. The list fails as a whole instead of leaving the bad row out, and
  // the move reads the stored status before it writes anything over it.
  EXPECT_EQ(cheques::view(*store, sale_key(1)).error(), HubError(HubErrorKind::Corrupt));
  EXPECT_EQ(cheques::list(*store).error(), HubError(HubErrorKind::Corrupt));
  EXPECT_EQ(move(sale_key(1), ChequeStatus::deposited, later(1)).error(), HubError(HubErrorKind::Corrupt));
}

}  // namespace
}  // namespace hub
