// Anchors and check records queued on the lane "journal".
#include <gtest/gtest.h>

#include "hub/anchors.hpp"
#include "hub/carry_over.hpp"
#include "hub/outbox.hpp"
#include "tests/hub/journal_fixture.hpp"

namespace hub::journal {
namespace {

using testing::content_dump;
using testing::int_of;
using testing::kDoc1;
using testing::text_of;

// Day 0 is 1970-01-01, as the payloads below show.
constexpr kernel::day::Day kDay0{0};

TEST(AnchorIds, KnownValues) {
  // Computed independently from SHA-256 of the texts the ids are made from.
  EXPECT_EQ(anchor_id("H-0123456789ABCDEF", 5), "anchor:f36ada17-d4b8-7e5e-8642-63eecc31fc0d");
  EXPECT_EQ(check_id("H-0123456789ABCDEF", 1'700'000'000'000), "check:a2211b83-2ba6-7e51-ae96-6a565f2384c5");
  EXPECT_NE(anchor_id("H-0123456789ABCDEF", 6), anchor_id("H-0123456789ABCDEF", 5));
  // Both kinds of id must pass the outbox's own check of queue ids.
  EXPECT_TRUE(outbox_queue_id(anchor_id("H-0123456789ABCDEF", 5)));
  EXPECT_TRUE(outbox_queue_id(check_id("H-0123456789ABCDEF", 5)));

  EXPECT_EQ(anchor_payload(kDay0, 1000), R"({"at_ms":1000,"date":"1970-01-01","kind":"journal_anchor"})");
  // The digest is taken before the outbox adds its "journal" member, so the same number appears
  // again in the stored row of the next test.
  EXPECT_EQ(payload_digest(anchor_payload(kDay0, 1000)), 8833634280358835748);
}

using AnchorTest = testing::JournalBooks;

TEST_F(AnchorTest, QueuesOnlyWhenTheTailIsAFactLine) {
  EXPECT_EQ(anchor(*store, kDay0, 1000).value(), false);  // empty journal
  EXPECT_EQ(int_of(conn(), "SELECT COUNT(*) FROM outbox"), 0);

  add_document(kDoc1, "T-1", 100);
  record("document", kDoc1);
  EXPECT_EQ(anchor(*store, kDay0, 1000).value(), true);
  // Queuing the first anchor wrote a "sent:" line to the journal as seq 2. The tail is then no
  // longer a fact line, so a second anchor has nothing new to cover.
  EXPECT_EQ(anchor(*store, kDay0, 2000).value(), false);

  const std::string hub = installation_id(*store).value();
  const std::string prev = text_of(conn(), "SELECT hash FROM journal WHERE seq = 1");
  // The added "journal" member holds the seq of the "sent:" line, 2, and the hash of the line
  // before it. The id is made from seq 1, the fact line that was anchored.
  const std::string stored = R"({"at_ms":1000,"date":"1970-01-01","journal":[2,")" + prev + R"("],"kind":"journal_anchor"})";
  EXPECT_EQ(text_of(conn(), "SELECT id || ' ' || lane || ' ' || digest || ' ' || payload FROM outbox"),
            anchor_id(hub, 1) + " journal 8833634280358835748 " + stored);
  EXPECT_EQ(text_of(conn(), "SELECT key || ' ' || payload FROM journal WHERE seq = 2"), "sent:" + anchor_id(hub, 1) + " " + stored);

  // A new fact line makes the next anchor queue again, under a new id.
  testing::exec(conn(), "UPDATE documents SET total_minor = 200");
  record("document", kDoc1);
  EXPECT_EQ(anchor(*store, kDay0, 3000).value(), true);
  EXPECT_EQ(text_of(conn(), "SELECT id FROM outbox WHERE seq = 2"), anchor_id(hub, 3));
}

TEST_F(AnchorTest, CheckRecordsCarryCountsNotSeqs) {
  const std::string hub = installation_id(*store).value();
  Verification v;
  v.head = std::string(kZeroHash);
  v.guarded = true;
  ASSERT_TRUE(record_check(*store, v, std::nullopt, kDay0, 5));
  CloudComparison c;
  c.latest = 9;
  // The repeated 3 counts twice: the payload gives "rewritten":2 and "removed":1, without the seqs
  // themselves.
  c.rewritten = {3, 3};
  c.removed = {9};
  c.points = 4;
  v.lines = 1;
  // One missing entry is enough to turn "intact" to false in the second record.
  v.missing = {"receipt:x"};
  ASSERT_TRUE(record_check(*store, v, c, kernel::day::Day{19'000}, 6));

  EXPECT_EQ(text_of(conn(), "SELECT group_concat(id || ' ' || payload, ' | ') FROM outbox"),
            check_id(hub, 5) + R"( {"at_ms":5,"cloud":null,"date":"1970-01-01","head":")" + std::string(kZeroHash) +
                R"(","intact":true,"journal":[1,")" + std::string(kZeroHash) +
                R"("],"kind":"journal_check","lines":0} | )" + check_id(hub, 6) +
                R"( {"at_ms":6,"cloud":{"agrees":false,"latest":9,"points":4,"removed":1,"rewritten":2},"date":"2022-01-08","head":")" +
                std::string(kZeroHash) + R"(","intact":false,"journal":[2,")" +
                text_of(conn(), "SELECT hash FROM journal WHERE seq = 1") + R"("],"kind":"journal_check","lines":1})");

  // A second check in the same millisecond: Conflict, nothing stays.
  const std::string before = content_dump(conn());
  // The id is made from the installation and the millisecond, so a second check at 6 gets an id
  // that is already queued.
  EXPECT_EQ(record_check(*store, v, std::nullopt, kDay0, 6).error(), HubError::conflict());
  EXPECT_EQ(content_dump(conn()), before);
  EXPECT_FALSE(conn().in_transaction());
}

TEST_F(AnchorTest, UnreadableInstallationIdWritesNothing) {
  add_document(kDoc1, "T-1", 100);
  record("document", kDoc1);
  // A fact line is at the tail, so the anchor would be queued if the installation id could be
  // read.
  testing::exec(conn(), "DELETE FROM hub_identity");
  const std::string before = content_dump(conn());
  EXPECT_EQ(anchor(*store, kDay0, 1).error(), HubError::sqlite("Query returned no rows"));
  EXPECT_EQ(record_check(*store, Verification{}, std::nullopt, kDay0, 1).error(),
            HubError::sqlite("Query returned no rows"));
  EXPECT_EQ(content_dump(conn()), before);
}

}  // namespace
}  // namespace hub::journal
