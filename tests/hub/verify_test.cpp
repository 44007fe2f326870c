// Verification of the chain and of the facts against the books, and the
// comparison with the relay's points.
#include <gtest/gtest.h>

#include "hub/outbox.hpp"
#include "hub/verify.hpp"
#include "tests/hub/journal_fixture.hpp"

namespace hub::journal {
namespace {

using testing::exec;
using testing::kDoc1;
using testing::kDoc2;
using testing::kReceipt;
using testing::text_of;

const std::string kZeros(kZeroHash);

class VerifyTest : public testing::JournalBooks {
 protected:
  // Two documents and a receipt, journalled, and one outbox entry: 4 lines.
  void journal_some() {
    add_document(kDoc1, "T-1", 100);
    add_document(kDoc2, "T-2", 250);
    add_receipt(kReceipt);
    record("document", kDoc1);
    record("document", kDoc2);
    record("receipt", kReceipt);
    auto queued = enqueue_outbox(*store, "command:" + kDoc2, "sales:A", 1, R"({"n":1})");
    // A fatal assertion in a helper leaves only the helper, so a test would still go on with three
    // lines after a failure here.
    ASSERT_TRUE(queued) << debug_text(queued.error());
  }
};

TEST_F(VerifyTest, EmptyBooksAreIntact) {
  const Verification v = verify_apart();
  EXPECT_EQ(v, (Verification{std::nullopt, kZeros, {}, {}, 0, true}));
  EXPECT_TRUE(v.intact());
}

TEST_F(VerifyTest, IntactBooks) {
  journal_some();
  const Verification v = verify_apart();
  EXPECT_EQ(v, (Verification{std::nullopt, text_of(conn(), "SELECT hash FROM journal WHERE seq = 4"), {}, {}, 4, true}));
  EXPECT_TRUE(v.intact());
}

TEST_F(VerifyTest, EditedLinesBreakTheChainAtTheirSeq) {
  struct Case {
    const char* name;
    std::string edit;  // run after the triggers are dropped
    std::int64_t broken_at;
  };
  const Case cases[] = {
      {"payload of the sent line", "UPDATE journal SET payload = '{\"n\":2}' WHERE seq = 4", 4},
      {"prev alone", "UPDATE journal SET prev = '" + std::string(63, '0') + "1' WHERE seq = 2", 2},
      {"hash of the first line", "UPDATE journal SET hash = prev WHERE seq = 1", 1},
      {"a line removed", "DELETE FROM journal WHERE seq = 3", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs new books: the edit and the dropped triggers would otherwise carry over, and
    // the new lines would not be numbered from 1.
    reopen_fresh();
    journal_some();
    // The triggers go first in the same batch, so that the edit can run; their absence is also
    // what turns guarded false below.
    exec(conn(), "DROP TRIGGER journal_no_update; DROP TRIGGER journal_no_delete; " + c.edit);
    const Verification v = verify_apart();
    EXPECT_EQ(v.broken_at, c.broken_at);
    EXPECT_FALSE(v.guarded);
    // The edits leave the books' own rows alone. The missing list is not compared, because in the
    // last case the line removed was the receipt's only one.
    EXPECT_TRUE(v.altered.empty());
    EXPECT_FALSE(v.intact());
  }
}

TEST_F(VerifyTest, ChangedAndUnjournalledFacts) {
  journal_some();
  const std::string receipt2 = "0190f5c2-7b1e-7a3c-8d4e-00000000e002";
  const std::string doc3 = "0190f5c2-7b1e-7a3c-8d4e-00000000d003";
  exec(conn(), "UPDATE documents SET total_minor = 101 WHERE id = '" + kDoc1 + "'");  // changed, no new line
  add_document(doc3, "T-3", 5);                                                     // never journalled
  add_receipt(receipt2);                                                            // never journalled
  exec(conn(), "DELETE FROM customer_receipts WHERE id = '" + kReceipt + "'");       // journalled, now gone
  exec(conn(), "DELETE FROM documents WHERE id = '" + kDoc2 + "'");                  // journalled, now gone
  const Verification v = verify_apart();
  // Only rows of the books changed, not the journal, so the chain still holds and the triggers are
  // still there.
  EXPECT_EQ(v.broken_at, std::nullopt);
  EXPECT_TRUE(v.guarded);
  EXPECT_EQ(v.altered, (std::vector<std::string>{"T-1"}));
  // Facts in the books without a line come first, then journalled facts that are gone. A document
  // still present is named by its number, T-3; a deleted one has no row left to give a number, so
  // it appears as its kind and id.
  EXPECT_EQ(v.missing,
            (std::vector<std::string>{"T-3", "receipt:" + receipt2, "document:" + kDoc2, "receipt:" + kReceipt}));
  EXPECT_FALSE(v.intact());

  // Recording the changes again makes the books whole.
  record("document", kDoc1);
  record("document", doc3);
  record("receipt", receipt2);
  EXPECT_EQ(verify_apart().missing.size(), 2u);  // the two removed facts stay listed
  // T-1 is compared with its newest line: the first one still holds the total of 100, but the one
  // just recorded has 101.
  EXPECT_TRUE(verify_apart().altered.empty());
}

TEST_F(VerifyTest, ChequeWithDebitsButNoStateIsInNeitherList) {
  const std::string cheque = "receipt:" + kReceipt;
  exec(conn(), "INSERT INTO cheque_states (cheque, status, day, updated_ms) VALUES ('" + cheque + "', 'bounced', 1, 1);"
               "INSERT INTO cheque_debits (cheque, seq, number, amount_minor, currency, day) VALUES ('" + cheque +
               "', 1, '77', 500, 'DZD', 1);");
  record("cheque", cheque);
  // Only the state row goes. The debit row stays, so the journalled cheque still has something in
  // the books and is not reported as gone.
  exec(conn(), "DELETE FROM cheque_states");
  const Verification v = verify_apart();
  EXPECT_TRUE(v.altered.empty());
  EXPECT_TRUE(v.missing.empty());
  EXPECT_TRUE(v.intact());
}

TEST_F(VerifyTest, ComparePoints) {
  journal_some();  // lines 1..4
  const std::string h1 = text_of(conn(), "SELECT hash FROM journal WHERE seq = 1");
  const std::string h3 = text_of(conn(), "SELECT hash FROM journal WHERE seq = 3");
  // latest, rewritten, removed, distinct points; the books' last line is 4.
  const auto compared = [](std::optional<std::int64_t> latest, std::vector<std::int64_t> rewritten,
                           std::vector<std::int64_t> removed, std::uint64_t points) {
    // After the last line, 4, come the flag for a complete walk, as passed to compare_points, and
    // none_kept.
    return CloudComparison{latest, std::move(rewritten), std::move(removed), points, 4, true, false};
  };
  struct Case {
    const char* name;
    std::vector<Point> points;
    CloudComparison expected;
  };
  const Case cases[] = {
      {"no points", {}, compared(std::nullopt, {}, {}, 0)},
      {"first line", {{1, kZeros}}, compared(1, {}, {}, 1)},
      {"first line, wrong prev", {{1, h1}}, compared(1, {1}, {}, 1)},
      {"matching points", {{4, h3}, {2, h1}}, compared(4, {}, {}, 2)},
      {"outside the chain", {{0, kZeros}, {5, h3}, {-3, ""}}, compared(5, {}, {-3, 0, 5}, 3)},
      {"the same wrong point twice", {{4, h1}, {2, h3}, {4, h1}}, compared(4, {2, 4}, {}, 2)},
      {"the same point twice", {{2, h1}, {4, h3}, {2, h1}, {4, h3}, {2, h1}}, compared(4, {}, {}, 2)},
      {"one point with two prevs", {{4, h3}, {4, h1}}, compared(4, {4}, {}, 1)},
      {"the same removed point twice", {{9, ""}, {9, ""}}, compared(9, {}, {9}, 1)},
  };
  for (const Case& c : cases) {
    auto got = compare_points(*store, c.points, true);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
    EXPECT_EQ(got->agrees(), c.expected.rewritten.empty() && c.expected.removed.empty()) << c.name;
    // Points that matched as far as they went, from a walk cut short.
    auto partial = compare_points(*store, c.points, false);
    ASSERT_TRUE(partial) << c.name;
    EXPECT_FALSE(partial->agrees()) << c.name;
    // An incomplete walk rules out agreement, even with no points, but leaves the differences
    // found as they are.
    EXPECT_EQ(partial->differs(), got->differs()) << c.name;
  }

  // A point whose previous line is absent from a chain with a gap.
  exec(conn(), "INSERT INTO journal (seq, key, payload, prev, hash) VALUES (9, 'k', 'p', 'x', 'y')");
  auto gap = compare_points(*store, {{7, h3}, {10, "y"}}, true);
  ASSERT_TRUE(gap);
  EXPECT_EQ(*gap, (CloudComparison{10, {}, {7, 10}, 2, 9, true, false}));
}

TEST_F(VerifyTest, ComparePointsOnAnEmptyJournal) {
  auto got = compare_points(*store, {{1, kZeros}}, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (CloudComparison{1, {}, {1}, 1, 0, true, false}));
}

// No point from a relay that acknowledged some of the books' lines: it kept
// none of them. One that never took any has nothing to give back.
TEST_F(VerifyTest, ComparePointsSaysWhenTheRelayKeptNone) {
  journal_some();
  // The tombstone ids match the part of the keys after "sent:". Entry e1 is marked rejected, so it
  // does not count as a line the relay took, and having no points still agrees.
  exec(conn(), "INSERT INTO journal (seq, key, payload, prev, hash) VALUES (5, 'sent:e1', '{}', 'x', 'y');"
               "INSERT INTO journal (seq, key, payload, prev, hash) VALUES (6, 'sent:e2', '{}', 'y', 'z');"
               "INSERT INTO outbox_tombstones (id, lane, digest, rejected) VALUES ('e1', 'sales', 1, 1)");
  auto refused_only = compare_points(*store, {}, true);
  ASSERT_TRUE(refused_only);
  EXPECT_FALSE(refused_only->none_kept);
  EXPECT_TRUE(refused_only->agrees());

  exec(conn(), "INSERT INTO outbox_tombstones (id, lane, digest, rejected) VALUES ('e2', 'sales', 2, 0)");
  auto none = compare_points(*store, {}, true);
  ASSERT_TRUE(none);
  // Accepted entry e2 changes the answer: both lists stay empty, and none_kept alone prevents
  // agreement.
  EXPECT_EQ(*none, (CloudComparison{std::nullopt, {}, {}, 0, 6, true, true}));
  EXPECT_FALSE(none->agrees());
  auto some = compare_points(*store, {{6, "y"}}, true);
  ASSERT_TRUE(some);
  EXPECT_FALSE(some->none_kept);
  EXPECT_TRUE(some->agrees());
}

}  // namespace
}  // namespace hub::journal
