// The outbox table: entries written with their journal line, the queue loaded
// from rows and tombstones, and its states stored back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

using korvane::sync::ItemState;
using testing::content_dump;
using testing::exec;
using testing::int_of;
using testing::text_of;

const std::string kU1 = "01890a5d-ac96-774b-bcce-b302099a8057";
const std::string kU2 = "01890a5d-ac97-774b-bcce-b302099a8058";
const std::string kU3 = "01890a5d-ac98-774b-bcce-b302099a8059";

std::string outcome(const HubResult<void>& r) { return r ? "ok" : debug_text(r.error()); }

// Tests either queue entries through the hub, which also writes the journal, or insert bare rows
// and look only at loading and storing.
class OutboxTableTest : public testing::FreshBooks {
 protected:
  // A row as an older program left it: no journal line.
  void insert_row(const std::string& id, const std::string& lane, const std::string& state, std::int64_t attempts = 0) {
    // Every row gets the digest 7, which turns up again in the finished record of an acknowledged
    // entry. Columns not named here take their defaults.
    exec(conn(), "INSERT INTO outbox (id, lane, digest, state, attempts) VALUES ('" + id + "', '" + lane + "', 7, '" +
                     state + "', " + std::to_string(attempts) + ")");
  }

  // The last limit is the size of the ring of finished records. At 100'000 nothing falls out of it
  // in these tests.
  LoadedOutbox load() {
    auto loaded = load_outbox(*store, 100'000, 100'000);
    EXPECT_TRUE(loaded) << debug_text(loaded.error());
    return std::move(*loaded);
  }

};

TEST_F(OutboxTableTest, EnqueueJournalsFirstAndStoresThePayloadAsJournalled) {
  // Both entries go into one transaction that the caller opens and commits; enqueue_outbox does
  // not commit it. A failed enqueue returns before the commit is reached.
  ASSERT_EQ(outcome(begin_immediate(*store).and_then([&](Transaction tx) -> HubResult<void> {
    if (auto r = enqueue_outbox(*store, "expense:" + kU1, "expenses", -5, R"({"b":1,"a":2})"); !r) return r;
    if (auto r = enqueue_outbox(*store, "movement:" + kU2, "stock:w", 9, "[1,2]"); !r) return r;
    // The commit reports an SQL error, which has to be mapped before it fits the HubResult that
    // the chain returns.
    if (auto done = commit(std::move(tx)); !done) return tl::unexpected(map_sql_error(done.error()));
    return {};
  })),
            "ok");
  const std::string prev1 = std::string(journal::kZeroHash);
  // An object payload gains a "journal" pair: the sequence number of its own line, 1, and the hash
  // of the line before, which for the first line is kZeroHash. The keys come out sorted although
  // "b" was given first.
  EXPECT_EQ(text_of(conn(), "SELECT payload FROM outbox WHERE seq = 1"), R"({"a":2,"b":1,"journal":[1,")" + prev1 + "\"]}");
  // An array has no keys to add to, so it is stored without the journal pair.
  EXPECT_EQ(text_of(conn(), "SELECT payload FROM outbox WHERE seq = 2"), "[1,2]");
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(key, ' ') FROM journal"), "sent:expense:" + kU1 + " sent:movement:" + kU2);
  // The journal holds the same text as the outbox, the added pair included.
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(payload, ' ') FROM journal"),
            text_of(conn(), "SELECT group_concat(payload, ' ') FROM outbox"));
  // The columns run together without separators: "pending000-5" is the state, then zero attempts,
  // zero next_at_ms, zero sent_at_ms and the digest -5.
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(state || attempts || next_at_ms || sent_at_ms || digest, ' ') FROM outbox"),
            "pending000-5 pending0009");

  // The same id again: Conflict from the journal, nothing written.
  const std::string before = content_dump(conn());
  // Digest and payload differ from the first call, so the id alone decides that this is a
  // conflict.
  EXPECT_EQ(outcome(enqueue_outbox(*store, "expense:" + kU1, "expenses", 1, "{}")), "Conflict");
  EXPECT_EQ(content_dump(conn()), before);
}

TEST_F(OutboxTableTest, LoadReadsRowsInOrderWithTheirStates) {
  insert_row("command:" + kU2, "sales:A", "in_flight", 3);
  // A plus sign before the code is accepted and read as 42; a minus sign is refused in the next
  // test.
  insert_row("cheque:sale:" + kU1 + ":2:14", "customers", "rejected:+42", 1);
  insert_row("cheque:receipt:" + kU3 + ":3", "customers", "pending");
  // A tombstone is loaded among the finished records, not among the items or the ids.
  exec(conn(), "INSERT INTO outbox_tombstones (id, lane, digest, rejected) VALUES ('count:" + kU1 + "', 'stock:w', 4, 1)");

  LoadedOutbox loaded = load();
  // The queue knows entries by a queue id derived from the text, so the original ids are kept
  // beside it, in row order, for storing the states back.
  EXPECT_EQ(loaded.ids, (std::vector<std::string>{"command:" + kU2, "cheque:sale:" + kU1 + ":2:14",
                                                  "cheque:receipt:" + kU3 + ":3"}));
  const auto& items = loaded.queue.items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, *outbox_queue_id("command:" + kU2));
  EXPECT_EQ(items[0].state, ItemState::InFlight);
  EXPECT_EQ(items[0].attempts, 3u);
  EXPECT_EQ(items[1].state, ItemState::Rejected);
  EXPECT_EQ(items[1].fail_code, 42);
  EXPECT_EQ(items[2].lane, "customers");
  ASSERT_EQ(loaded.queue.finished().size(), 1u);
  EXPECT_TRUE(loaded.queue.finished()[0].rejected);
  EXPECT_EQ(loaded.queue.finished()[0].digest, 4);
}

TEST_F(OutboxTableTest, LoadRefusesWhatTheQueueCannotHold) {
  struct Case {
    const char* name;
    std::string sql;
    std::string expected;
  };
  // The codes must fit 16 bits, so 70000 is beyond the largest, 65535. The attempts must fit 32
  // bits, and 4294967296 is one more than that holds; this error comes from reading the column,
  // hence its different text.
  const Case cases[] = {
      {"empty rejected code", "INSERT INTO outbox (id, lane, digest, state) VALUES ('command:" + kU1 + "', 'l', 0, 'rejected:')", "Corrupt"},
      {"negative code", "INSERT INTO outbox (id, lane, digest, state) VALUES ('command:" + kU1 + "', 'l', 0, 'rejected:-1')", "Corrupt"},
      {"code over 16 bits", "INSERT INTO outbox (id, lane, digest, state) VALUES ('command:" + kU1 + "', 'l', 0, 'rejected:70000')", "Corrupt"},
      {"unknown state", "INSERT INTO outbox (id, lane, digest, state) VALUES ('command:" + kU1 + "', 'l', 0, 'sent')", "Corrupt"},
      {"id without queue id", "INSERT INTO outbox (id, lane, digest, state) VALUES ('command:nope', 'l', 0, 'pending')", "Corrupt"},
      {"tombstone without queue id", "INSERT INTO outbox_tombstones (id, lane, digest, rejected) VALUES ('x', 'l', 0, 0)", "Corrupt"},
      {"empty lane", "INSERT INTO outbox (id, lane, digest, state) VALUES ('command:" + kU1 + "', '', 0, 'pending')", "Corrupt"},
      {"nothing after the colon", "INSERT INTO outbox (id, lane, digest, state) VALUES ('" + kU1 + ":', 'l', 0, 'pending')", "Corrupt"},
      {"attempts beyond 32 bits", "INSERT INTO outbox (id, lane, digest, state, attempts) VALUES ('command:" + kU1 + "', 'l', 0, 'pending', 4294967296)",
       "Sqlite(\"Integer 4294967296 out of range at index 4\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables are emptied so that the one bad row is the only possible reason for the refusal.
    exec(conn(), "DELETE FROM outbox; DELETE FROM outbox_tombstones;");
    exec(conn(), c.sql);
    auto loaded = load_outbox(*store, 10, 10);
    EXPECT_EQ(loaded ? std::string("ok") : debug_text(loaded.error()), c.expected);
  }
}

TEST_F(OutboxTableTest, AnAcknowledgedEntryLeavesOneTombstone) {
  insert_row("command:" + kU1, "sales:A", "pending");
  insert_row("expense:" + kU2, "expenses", "pending");
  LoadedOutbox loaded = load();
  // Picking changes the queue in memory only: the entries go in flight with one attempt and the
  // send time 1000. The rows change when the states are stored.
  auto picked = loaded.queue.pick(1000, 50);
  ASSERT_EQ(picked.size(), 2u);
  ASSERT_EQ(outcome(store_outbox_states(*store, loaded.queue, loaded.ids)), "ok");
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(state || ',' || attempts || ',' || sent_at_ms, ' ') FROM outbox"),
            "in_flight,1,1000 in_flight,1,1000");

  // A row queued between the two stores is not in the list and is left alone.
  insert_row("command:" + kU3, "sales:A", "in_flight", 9);
  // From here the two entries part: an acknowledged one is finished and may leave the table, while
  // a refused one stays as a row with its code.
  ASSERT_TRUE(loaded.queue.ack(picked[0].id));
  ASSERT_TRUE(loaded.queue.fail(picked[1].id, 409));
  // Moves the acknowledged entry from the items to the finished records, from which the store
  // makes its tombstone.
  loaded.queue.compact();
  ASSERT_EQ(outcome(store_outbox_states(*store, loaded.queue, loaded.ids)), "ok");
  // The acknowledged row is gone, and the late row still has its 9 attempts because storing goes
  // by the list of ids, not by the table.
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(id || ' ' || state || ' ' || attempts, ', ') FROM outbox"),
            "expense:" + kU2 + " rejected:409 1, command:" + kU3 + " in_flight 9");
  // The tombstone keeps the id, the lane and the digest 7; the final 0 says that the entry was not
  // rejected.
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(id || ' ' || lane || ' ' || digest || ' ' || rejected, ', ') FROM outbox_tombstones"),
            "command:" + kU1 + " sales:A 7 0");

  // Storing again (the row is gone already) inserts no second tombstone.
  ASSERT_EQ(outcome(store_outbox_states(*store, loaded.queue, loaded.ids)), "ok");
  EXPECT_EQ(int_of(conn(), "SELECT COUNT(*) FROM outbox_tombstones"), 1);

  // A refused entry still counts as pending, so the two are the refused expense and the late row
  // in flight.
  EXPECT_EQ(pending_outbox_count(*store).value(), 2u);
  auto rejected = rejected_outbox_entries(*store);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(*rejected, (std::vector<RejectedEntry>{{"expense:" + kU2, "expenses", "rejected:409"}}));
}

TEST_F(OutboxTableTest, StoreWritesAllOrNothing) {
  insert_row("command:" + kU1, "sales:A", "pending");
  LoadedOutbox loaded = load();
  // The pick makes the first entry differ from its stored row. Without it, a store that stopped
  // halfway would leave no trace to find.
  loaded.queue.pick(5, 50);
  const std::string before = content_dump(conn());
  std::vector<std::string> ids = loaded.ids;
  // The bad id comes last, after a valid one, so the failure arises when there is already a change
  // that could have been written.
  ids.push_back("no queue id");
  EXPECT_EQ(outcome(store_outbox_states(*store, loaded.queue, ids)), "Corrupt");
  EXPECT_EQ(content_dump(conn()), before);
  // The failed store must also end its transaction, or the connection could not begin the next
  // one.
  EXPECT_FALSE(conn().in_transaction());
}

// Two finished entries meet a ring with room for one. Both rows leave the table, but only the
// later entry, kU2, is still in the ring and gets a tombstone. A resolved entry counts as
// rejected, hence the 1.
TEST_F(OutboxTableTest, FinishedRecordsBeyondTheRingLeaveNoTombstone) {
  insert_row("command:" + kU1, "sales:A", "acked", 1);
  insert_row("command:" + kU2, "sales:B", "resolved", 1);
  auto loaded = load_outbox(*store, 10, 1);  // a ring of one
  ASSERT_TRUE(loaded);
  loaded->queue.compact();
  ASSERT_EQ(outcome(store_outbox_states(*store, loaded->queue, loaded->ids)), "ok");
  EXPECT_EQ(int_of(conn(), "SELECT COUNT(*) FROM outbox"), 0);
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(id || ' ' || rejected) FROM outbox_tombstones"), "command:" + kU2 + " 1");
}

TEST_F(OutboxTableTest, PendingCountCountsEveryUnfinishedState) {
  // The first four states are unfinished and the last two finished, so the counts below are 4
  // pending and, among them, 2 rejected.
  const char* states[] = {"pending", "in_flight", "rejected:500", "rejected:409", "acked", "resolved"};
  const std::string ids[] = {kU1, kU2, kU3, "01890a5d-ac99-774b-bcce-b302099a8050", "01890a5d-ac9a-774b-bcce-b302099a8050",
                             "01890a5d-ac9b-774b-bcce-b302099a8050"};
  EXPECT_EQ(pending_outbox_count(*store).value(), 0u);
  for (int i = 0; i < 6; ++i) insert_row("command:" + ids[i], "l" + std::to_string(i), states[i]);
  EXPECT_EQ(pending_outbox_count(*store).value(), 4u);
  EXPECT_EQ(rejected_outbox_entries(*store).value().size(), 2u);
}

// Both tables, every column.
std::string outbox_dump(Connection& c) {
  // The sequence numbers are part of the text, so tombstones must also be created in the same
  // order by both forms to compare equal.
  return text_of(c, "SELECT group_concat(seq || ' ' || id || ' ' || lane || ' ' || digest || ' ' || state || ' ' || "
                    "attempts || ' ' || next_at_ms || ' ' || sent_at_ms || ' ' || payload, '; ') FROM outbox") +
         " | " +
         text_of(c, "SELECT group_concat(seq || ' ' || id || ' ' || lane || ' ' || digest || ' ' || rejected, '; ') "
                    "FROM outbox_tombstones");
}

// The round's form skips unchanged rows; the books end up the same as with
// the plain form, round after round.
TEST_F(OutboxTableTest, RoundFormStoresTheSameAsThePlainForm) {
  // Lanes a and b hold two entries each, and the fourth entry starts out refused, so the rounds
  // meet a row that they do not pick.
  const char* lanes[] = {"a", "b", "a", "c", "b", "d"};
  for (int i = 0; i < 6; ++i) {
    insert_row("command:01890a5d-ac9" + std::to_string(i) + "-774b-bcce-b302099a8057", lanes[i], i == 3 ? "rejected:500" : "pending");
  }
  testing::TempDir other_dir;
  auto other = open_store(other_dir.file("hub.sqlite"));
  ASSERT_TRUE(other);
  // Copying whole rows carries the sequence numbers over, so both books start out equal. The first
  // file is detached again before the rounds write to it.
  exec(other->connection(), "ATTACH DATABASE '" + dir.file("hub.sqlite").string() + "' AS src;"
                            "INSERT INTO main.outbox SELECT * FROM src.outbox; DETACH DATABASE src;");

  LoadedOutbox round = load();
  auto plain = load_outbox(*other, 100, 100);
  ASSERT_TRUE(plain);
  const korvane::sync::Backoff backoff{2000, 600'000};
  // Gives seven rounds, at 1000, 62000 and so on up to 367000. Only 123000 and 306000 are
  // divisible by three, so a first pick can be rejected only in the third and sixth.
  for (std::int64_t now = 1000; now < 400'000; now += 61'000) {
    // Both queues get the same calls at the same times, so a difference between the books can come
    // only from how they were stored.
    for (LoadedOutbox* q : {&round, &*plain}) {
      q->queue.reclaim(now, 60'000);
      auto picked = q->queue.pick(now, 2);
      // First pick acknowledged, second retried; every third round a rejection.
      for (std::size_t k = 0; k < picked.size(); ++k) {
        if (k == 0 && now % 3 == 0) {
          ASSERT_TRUE(q->queue.fail(picked[k].id, 409));
        } else if (k == 0) {
          ASSERT_TRUE(q->queue.ack(picked[k].id));
        } else {
          ASSERT_TRUE(q->queue.retry(picked[k].id, picked[k].attempt, now, backoff, 500, std::nullopt));
        }
      }
      q->queue.compact();
    }
    // This form takes the whole LoadedOutbox, whereas the plain one takes the queue and the ids
    // separately.
    ASSERT_EQ(outcome(store_outbox_states(*store, round)), "ok");
    ASSERT_EQ(outcome(store_outbox_states(*other, plain->queue, plain->ids)), "ok");
    // Compared after every round, not just at the end, so a failure names the time of the first
    // round that differs.
    EXPECT_EQ(outbox_dump(conn()), outbox_dump(other->connection())) << now;
  }
  // Guards against an empty success: if nothing had finished, both books would agree without a
  // tombstone ever being written.
  EXPECT_EQ(int_of(conn(), "SELECT COUNT(*) FROM outbox_tombstones") > 0, true);
}

}  // namespace
}  // namespace hub
