/*
 * Runs sync_round on a store in a temporary directory and pins which outbox entries it sends and
 * what it writes back. The fixture queues entries, a round runs, then its counts, the pushes or
 * the rows are compared. A ScriptedSender answers by command id; two tests put CloudClient over a
 * fake transport instead, to cover how replies become outcomes. Time goes in as an argument, so
 * back-offs and leases are tested by adding milliseconds to kNow, without sleeping.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hub/error.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"
#include "relay/cloud_client.hpp"
#include "relay/sync_round.hpp"
#include "tests/hub/support.hpp"
#include "tests/relay/fake_transport.hpp"

namespace relay {
namespace {

using hub::testing::exec;
using hub::testing::int_of;
using hub::testing::text_of;

constexpr std::int64_t kNow = 1'700'000'000'000;

// uuid v7 texts "01890a5d-ac96-7xxx-8xxx-..." numbered by n.
std::string uuid(int n) {
  char buf[40];
  // The prefix is 24 characters and the number fills 12, which makes 36 plus the closing zero and
  // fits buf.
  std::snprintf(buf, sizeof buf, "01890a5d-ac96-7000-8000-%012d", n);
  return buf;
}

// Answers each push from a per-command script (default Accepted) and notes
// whether the books' lock was free while it was asked.
class ScriptedSender final : public OutboxSender {
 public:
  explicit ScriptedSender(std::mutex& lock) : lock_(lock) {}
  struct Sent {
    std::string lane, command_id, payload;
    std::int64_t digest;
  };
  std::vector<Sent> sent;
  std::map<std::string, PushOutcome> answers;  // by command id
  bool lock_was_held = false;

  PushOutcome push(std::string_view lane, std::string_view command_id, std::int64_t digest,
                   std::string_view payload) override {
    if (lock_.try_lock()) {
      lock_.unlock();
    } else {
      lock_was_held = true;
    }
    sent.push_back({std::string(lane), std::string(command_id), std::string(payload), digest});
    auto it = answers.find(std::string(command_id));
    return it == answers.end() ? PushOutcome::accepted() : it->second;
  }
  std::vector<std::string> sent_ids() const {
    std::vector<std::string> ids;
    for (const auto& s : sent) ids.push_back(s.command_id);
    return ids;
  }

 private:
  std::mutex& lock_;
};

class SyncRoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = hub::open_store(dir.file("hub.sqlite"));
    ASSERT_TRUE(opened) << hub::debug_text(opened.error());
    store.emplace(std::move(*opened));
  }
  hub::Connection& conn() { return store->connection(); }
  SharedBooks books() { return SharedBooks{lock, *store}; }

  // Entries "command:" + uuid(n), in the order given.
  void enqueue(const std::vector<std::pair<int, std::string>>& entries, const std::string& payload = R"({"k":1})") {
    // ASSERT leaves this helper alone, not the calling test: after a failed insert the commit
    // below is not reached, and the test runs on with the failure recorded.
    auto tx = hub::begin_immediate(*store);
    ASSERT_TRUE(tx);
    for (const auto& [n, lane] : entries) {
      // n serves twice, in the id and as the number that comes back as Sent::digest.
      auto r = hub::enqueue_outbox(*store, "command:" + uuid(n), lane, n, payload);
      ASSERT_TRUE(r) << hub::debug_text(r.error());
    }
    ASSERT_TRUE(hub::commit(std::move(*tx)));
  }
  std::string row(int n, const char* columns = "state || ' ' || attempts || ' ' || next_at_ms || ' ' || sent_at_ms") {
    return text_of(conn(), std::string("SELECT ") + columns + " FROM outbox WHERE id = 'command:" + uuid(n) + "'");
  }
  RoundStats round(OutboxSender& sender, std::int64_t now, bool first = false, std::uint32_t jitter = 0,
                   std::uint64_t batch = 50) {
    auto r = sync_round(books(), sender, now, jitter, batch, first);
    // r.error() is evaluated on failure alone, as the macro streams its message only then. The
    // empty stats returned afterwards let the caller's own checks run.
    EXPECT_TRUE(r) << r.error();
    return r ? *r : RoundStats{};
  }

  // Declared before store, so it is destroyed after it: the store is gone before its directory is.
  hub::testing::TempDir dir;
  std::optional<hub::Store> store;
  std::mutex lock;
};

TEST_F(SyncRoundTest, EmptyOutboxSendsNothing) {
  ScriptedSender sender(lock);
  // The values stand in order for attempted, accepted, rejected, retried and rows still in the
  // outbox; later tests add a sixth for refused tokens and a seventh for entries due now.
  EXPECT_EQ(round(sender, kNow, true), (RoundStats{0, 0, 0, 0, 0}));
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(SyncRoundTest, OneEntryPerLaneInQueueOrderWithoutTheLock) {
  enqueue({{1, "sales"}, {2, "sales"}, {3, "stock:w"}});
  ScriptedSender sender(lock);
  // The lane's next entry is due at once: a round started now would send it.
  EXPECT_EQ(round(sender, kNow, true), (RoundStats{2, 2, 0, 0, 1, 0, 1}));
  // Entry 2 waits behind entry 1 in "sales", while "stock:w" is a lane of its own. The sender gets
  // the bare id, without the "command:" it is stored under.
  EXPECT_EQ(sender.sent_ids(), (std::vector<std::string>{uuid(1), uuid(3)}));
  EXPECT_FALSE(sender.lock_was_held);
  EXPECT_EQ(sender.sent[0].lane, "sales");
  EXPECT_EQ(sender.sent[0].digest, 1);
  EXPECT_EQ(sender.sent[0].payload, R"({"journal":[1,")" + std::string(64, '0') + R"("],"k":1})");
  // Acknowledged rows leave the table for tombstones; the later one waited.
  EXPECT_EQ(int_of(conn(), "SELECT COUNT(*) FROM outbox"), 1);
  EXPECT_EQ(int_of(conn(), "SELECT COUNT(*) FROM outbox_tombstones"), 2);
  EXPECT_EQ(row(2), "pending 0 0 0");

  EXPECT_EQ(round(sender, kNow + 15'000), (RoundStats{1, 1, 0, 0, 0}));
  EXPECT_EQ(sender.sent.back().command_id, uuid(2));
}

TEST_F(SyncRoundTest, ARejectedEntryHoldsItsLaneOnly) {
  enqueue({{1, "sales"}, {2, "sales"}, {3, "cash"}, {4, "cash"}});
  ScriptedSender sender(lock);
  sender.answers[uuid(1)] = PushOutcome::rejected(409);
  EXPECT_EQ(round(sender, kNow, true), (RoundStats{2, 1, 1, 0, 3, 0, 1}));  // only "cash" has one due
  EXPECT_EQ(row(1, "state"), "rejected:409");
  EXPECT_EQ(round(sender, kNow + 15'000), (RoundStats{1, 1, 0, 0, 2}));
  // Entry 2 is still in the outbox but stays behind the rejected entry 1, so two rows are left and
  // nothing is attempted.
  EXPECT_EQ(round(sender, kNow + 30'000), (RoundStats{0, 0, 0, 0, 2}));
  EXPECT_EQ(sender.sent_ids(), (std::vector<std::string>{uuid(1), uuid(3), uuid(4)}));
}

TEST_F(SyncRoundTest, RetriesWaitOutTheBackOffOrTheRelaysDelay) {
  struct Case {
    const char* name;
    PushOutcome outcome;
    std::uint32_t jitter;
    std::int64_t due_after_ms;
  };
  // The wait is the longer of our back-off and the relay's request. A first back-off is 1,000 ms
  // plus the jitter, which counts up to 999: 5,000 gives 1,999. A request is cut at 86,400,000 ms,
  // one day, and one of 10 ms loses to the 1,000 ms back-off.
  const Case cases[] = {
      {"jitter 0", PushOutcome::retry(), 0, 1'000},
      {"jitter 999", PushOutcome::retry(), 999, 1'999},
      {"jitter above 999", PushOutcome::retry(), 5'000, 1'999},
      {"one hour asked", PushOutcome::retry_after(3'600'000), 0, 3'600'000},
      {"two days asked", PushOutcome::retry_after(172'800'000), 0, 86'400'000},
      {"shorter than back-off", PushOutcome::retry_after(10), 0, 1'000},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    enqueue({{n, "lane" + std::to_string(n)}});
    ScriptedSender sender(lock);
    sender.answers[uuid(n)] = c.outcome;
    const RoundStats stats = round(sender, kNow, false, c.jitter);
    EXPECT_EQ(stats.retried, 1u) << c.name;
    EXPECT_EQ(stats.due, 0u) << c.name;
    // The relay's own wait is told with its end; a back-off of ours is not.
    const bool asked = c.outcome.kind == PushOutcome::Kind::RetryAfter;
    // A request shorter than the back-off still reports an end, that of the wait really kept: kNow
    // + 1,000 for the 10 ms asked.
    EXPECT_EQ(stats.wait_until_ms, asked ? std::optional<std::int64_t>(kNow + c.due_after_ms) : std::nullopt) << c.name;
    EXPECT_EQ(row(n), "pending 1 " + std::to_string(kNow + c.due_after_ms) + " " + std::to_string(kNow)) << c.name;
    exec(conn(), "DELETE FROM outbox");
  }
}

TEST_F(SyncRoundTest, BackOffGrowsToItsCap) {
  enqueue({{1, "sales"}});
  ScriptedSender sender(lock);
  sender.answers[uuid(1)] = PushOutcome::retry();
  // Jitter is 0, so the wait doubles from 1,000 ms and reaches 256,000 at the ninth attempt. The
  // tenth would be 512,000 and is held at 300,000, as is the eleventh.
  const std::int64_t lower[] = {1'000, 2'000, 4'000, 8'000, 16'000, 32'000, 64'000, 128'000, 256'000, 300'000, 300'000};
  std::int64_t now = kNow;
  for (std::size_t attempt = 0; attempt < std::size(lower); ++attempt) {
    ASSERT_EQ(round(sender, now).attempted, 1u) << attempt;
    std::int64_t due = int_of(conn(), "SELECT next_at_ms FROM outbox");
    EXPECT_EQ(due - now, lower[attempt]) << attempt;
    // Running at exactly next_at_ms shows that an entry is due at that instant, not a millisecond
    // later.
    now = due;
  }
}

TEST_F(SyncRoundTest, BatchLimitsTheRound) {
  std::vector<std::pair<int, std::string>> entries;
  // A lane for each entry keeps the one-per-lane rule from limiting the round, so the batch of 50
  // does: 10 rows are left, all of them due.
  for (int i = 1; i <= 60; ++i) entries.emplace_back(i, "lane" + std::to_string(i));
  enqueue(entries);
  ScriptedSender sender(lock);
  EXPECT_EQ(round(sender, kNow, true), (RoundStats{50, 50, 0, 0, 10, 0, 10}));
  EXPECT_EQ(sender.sent.front().command_id, uuid(1));
  EXPECT_EQ(sender.sent.back().command_id, uuid(50));
}

TEST_F(SyncRoundTest, LeftInFlightIsReclaimedAfterALeaseOrAtStart) {
  struct Case {
    const char* name;
    bool first;
    std::int64_t lease_age_ms;  // now minus the lease instant
    bool sent;
  };
  const Case cases[] = {
      {"later round, 59,999 ms", false, 59'999, false},
      {"later round, 60,000 ms", false, 60'000, true},
      {"first round, fresh lease", true, 0, true},
      {"first round, lease in the future", true, -5'000, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    enqueue({{n, "sales"}});
    // Fakes an entry already tried twice whose lease began at sent_at_ms. An age of -5,000 sets
    // that to kNow + 5,000.
    exec(conn(), "UPDATE outbox SET state = 'in_flight', attempts = 2, sent_at_ms = " +
                     std::to_string(kNow - c.lease_age_ms));
    ScriptedSender sender(lock);
    // A retry keeps the row in the outbox for the checks below; an accepted entry would have moved
    // to the tombstones.
    sender.answers[uuid(n)] = PushOutcome::retry();
    RoundStats s = round(sender, kNow, c.first);
    EXPECT_EQ(s.attempted, c.sent ? 1u : 0u) << c.name;
    if (c.sent) {
      EXPECT_EQ(row(n, "attempts || ' ' || sent_at_ms"), "3 " + std::to_string(kNow)) << c.name;
      EXPECT_EQ(sender.sent[0].command_id, uuid(n)) << c.name;
    } else {
      EXPECT_EQ(row(n, "state"), "in_flight") << c.name;
    }
    exec(conn(), "DELETE FROM outbox");
  }
}

TEST_F(SyncRoundTest, APayloadThatIsNotJsonIsRejectedWithoutARequest) {
  enqueue({{1, "sales"}}, "not json");
  auto transport = testing::fake();
  CloudClient client("https://relay.example", "tok", transport);
  // The entry counts as attempted though the transport saw nothing. Its row stays as rejected,
  // which is the 1 left.
  EXPECT_EQ(round(client, kNow, true), (RoundStats{1, 0, 1, 0, 1}));
  EXPECT_TRUE(transport->sent.empty());
  EXPECT_EQ(row(1, "state"), "rejected:400");
}

TEST_F(SyncRoundTest, AnUnreachableRelayOrARefusedTokenRetriesEveryPickedEntry) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> status;  // none: no reply
    RoundStats want;
  };
  // None of these rejects an entry, so no lane is held by one. A 401 differs from the others just
  // in the sixth value, which counts both refused pushes.
  const Case cases[] = {
      {"unreachable", std::nullopt, {2, 0, 0, 2, 3, 0}},
      {"the token refused", 401, {2, 0, 0, 2, 3, 2}},
      {"a server error", 503, {2, 0, 0, 2, 3, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Two lanes give two picks; the third entry waits behind the second in "b". That is why two
    // replies are scripted and three rows stay.
    enqueue({{n + 1, "a"}, {n + 2, "b"}, {n + 3, "b"}});
    n += 3;
    auto transport = testing::fake();
    for (int i = 0; i < 2; ++i) {
      if (c.status) {
        transport->reply(*c.status, R"({"error":"x"})");
      } else {
        transport->fail();
      }
    }
    CloudClient client("https://relay.example", "tok", transport);
    EXPECT_EQ(round(client, kNow, true), c.want) << c.name;
    ASSERT_EQ(transport->sent.size(), 2u) << c.name;
    EXPECT_EQ(transport->sent[0].url, "https://relay.example/v1/inbox") << c.name;
    exec(conn(), "DELETE FROM outbox");
  }
}

TEST_F(SyncRoundTest, AnUnreadableOutboxEndsTheRoundBeforeSending) {
  enqueue({{1, "a"}});
  exec(conn(), "UPDATE outbox SET state = 'lost'");
  ScriptedSender sender(lock);
  // Called directly because round() would record the expected error as a failure.
  auto r = sync_round(books(), sender, kNow, 0, 50, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Corrupt");
  EXPECT_TRUE(sender.sent.empty());
}

}  // namespace
}  // namespace relay
