// The outbox queue the worker keeps from one round to the next: after every
// kind of change to the books it must hold what a fresh load reads, and the
// rounds over it must leave the table and answer as rounds that load it all.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hub/error.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"
#include "relay/sync_round.hpp"
#include "tests/hub/support.hpp"

namespace relay {
namespace {

using hub::testing::exec;
using hub::testing::int_of;
using hub::testing::TempDir;
using hub::testing::text_of;

constexpr std::int64_t kStart = 1'700'000'000'000;

std::string uuid(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "01890a5d-ac96-7000-8000-%012d", n);
  return buf;
}

std::string entry(int n) { return "command:" + uuid(n); }

// Answers by command id (Accepted when not listed); runs `during` once, at
// its first push, as a command would while the entries are out.
class Sender final : public OutboxSender {
 public:
  std::map<std::string, PushOutcome> answers;
  std::function<void()> during;

  PushOutcome push(std::string_view, std::string_view command_id, std::int64_t, std::string_view) override {
    if (during) std::exchange(during, nullptr)();
    auto it = answers.find(std::string(command_id));
    return it == answers.end() ? PushOutcome::accepted() : it->second;
  }
};

struct Books {
  Books() { open(); }
  void open() {
    store.reset();
    auto opened = hub::open_store(dir.file("hub.sqlite"));
    ASSERT_TRUE(opened) << hub::debug_text(opened.error());
    store.emplace(std::move(*opened));
  }
  SharedBooks shared() { return SharedBooks{lock, *store}; }
  hub::Connection& conn() { return store->connection(); }

  TempDir dir;
  std::optional<hub::Store> store;
  std::mutex lock;
};

// Entries as a posting writes them: one transaction, under the books' lock.
void post(hub::Store& store, std::mutex& lock, const std::vector<std::pair<int, std::string>>& entries) {
  std::lock_guard hold(lock);
  auto tx = hub::begin_immediate(store);
  ASSERT_TRUE(tx);
  for (const auto& [n, lane] : entries) {
    auto r = hub::enqueue_outbox(store, entry(n), lane, n, R"({"n":)" + std::to_string(n) + "}");
    ASSERT_TRUE(r) << hub::debug_text(r.error());
  }
  ASSERT_TRUE(hub::commit(std::move(*tx)));
}

std::string table_dump(hub::Connection& conn) {
  return text_of(conn,
                 "SELECT coalesce(group_concat(line, '; '), '') FROM (SELECT seq || ' ' || id || ' ' || lane || ' ' || "
                 "state || ' ' || attempts || ' ' || next_at_ms || ' ' || sent_at_ms AS line FROM outbox ORDER BY seq)") +
         " | " +
         text_of(conn,
                 "SELECT coalesce(group_concat(line, '; '), '') FROM (SELECT seq || ' ' || id || ' ' || rejected AS "
                 "line FROM outbox_tombstones ORDER BY seq)");
}

// What the kept queue holds against a fresh load of the same books.
void expect_kept_is_fresh(const KeptOutbox& kept, hub::Store& store, const std::string& step) {
  const hub::LoadedOutbox* k = kept.loaded();
  ASSERT_NE(k, nullptr) << step;
  auto fresh = hub::load_outbox(store, kRoundQueueCapacity, kRoundTombstones);
  ASSERT_TRUE(fresh) << step;
  EXPECT_EQ(k->queue.items(), fresh->queue.items()) << step;
  EXPECT_EQ(k->queue.finished(), fresh->queue.finished()) << step;
  EXPECT_EQ(k->ids, fresh->ids) << step;
  EXPECT_EQ(k->stored, fresh->stored) << step;
}

// One step of the books' life between two rounds, then the round.
struct Step {
  const char* name;
  std::function<void(Books& books, Books& other, Sender& sender)> change;
  bool first = false;       // the round is the worker's first (a start)
  bool restart = false;     // a new worker: nothing kept
  bool switched = false;    // the round runs over the other books
  bool fails = false;       // the round is expected to end with an error
};

struct Seen {
  std::string outcome;  // the stats or the error text
  std::string table;    // both tables after the round
};

std::vector<Seen> run_steps(const std::vector<Step>& steps, bool keep) {
  Books books;
  Books other;
  KeptOutbox kept;
  std::vector<Seen> seen;
  std::int64_t now = kStart;
  for (const Step& step : steps) {
    Sender sender;
    step.change(books, other, sender);
    if (step.restart) kept = KeptOutbox{};
    Books& used = step.switched ? other : books;
    auto r = keep ? sync_round(used.shared(), kept, sender, now, 500, 50, step.first)
                  : sync_round(used.shared(), sender, now, 500, 50, step.first);
    Seen s;
    if (r) {
      s.outcome = std::to_string(r->attempted) + " " + std::to_string(r->accepted) + " " + std::to_string(r->rejected) +
                  " " + std::to_string(r->retried) + " " + std::to_string(r->pending);
      auto counted = hub::pending_outbox_count(*used.store);
      EXPECT_TRUE(counted && *counted == r->pending) << step.name;
      if (keep) {
        expect_kept_is_fresh(kept, *used.store, step.name);
      }
    } else {
      s.outcome = r.error();
      if (keep) {
        EXPECT_EQ(kept.loaded(), nullptr) << step.name;
      }
    }
    EXPECT_EQ(!r, step.fails) << step.name << ": " << s.outcome;
    s.table = table_dump(used.conn());
    seen.push_back(std::move(s));
    now += 61'000;  // past every lease and the first back-offs
  }
  return seen;
}

TEST(KeptOutbox, FollowsTheBooksAndRoundsAsALoadOfEverythingDoes) {
  const std::vector<Step> steps = {
      {"entries queued before the start",
       [](Books& b, Books&, Sender& s) {
         post(*b.store, b.lock, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "a"}, {5, "b"}, {6, "c"}});
         s.answers[uuid(2)] = PushOutcome::retry();
         s.answers[uuid(3)] = PushOutcome::rejected(409);
       },
       true},
      {"our postings add entries",
       [](Books& b, Books&, Sender&) { post(*b.store, b.lock, {{7, "a"}, {8, "d"}}); }},
      {"a posting while the entries are out",
       [](Books& b, Books&, Sender& s) {
         s.during = [&b] { post(*b.store, b.lock, {{9, "e"}}); };
         s.answers[uuid(5)] = PushOutcome::retry_after(3'600'000);
       }},
      {"a send that fails backs off, then goes",
       [](Books& b, Books&, Sender& s) {
         post(*b.store, b.lock, {{10, "f"}});
         s.answers[uuid(10)] = PushOutcome::retry();
       }},
      {"another connection adds an entry and settles the rejected one",
       [](Books& b, Books&, Sender&) {
         auto second = hub::open_store(b.dir.file("hub.sqlite"));
         ASSERT_TRUE(second);
         std::mutex its_own;
         post(*second, its_own, {{11, "c"}});
         exec(second->connection(), "UPDATE outbox SET state = 'resolved' WHERE id = '" + entry(3) + "'");
       }},
      {"a posting rolled back, then one kept",
       [](Books& b, Books&, Sender&) {
         {
           std::lock_guard hold(b.lock);
           auto tx = hub::begin_immediate(*b.store);
           ASSERT_TRUE(tx);
           ASSERT_TRUE(hub::enqueue_outbox(*b.store, entry(12), "g", 12, "{}"));
         }  // dropped: rolled back
         post(*b.store, b.lock, {{13, "g"}});
       }},
      {"an entry whose payload cannot be rebuilt ends the round",
       [](Books& b, Books&, Sender&) {
         exec(b.conn(), "INSERT INTO outbox (id, lane, digest, state, payload) VALUES ('" + entry(14) +
                            "', 'h', 14, 'pending', '{}')");
       },
       false, false, false, true},
      {"the round after the failure",
       [](Books& b, Books&, Sender&) {
         auto second = hub::open_store(b.dir.file("hub.sqlite"));
         ASSERT_TRUE(second);
         exec(second->connection(), "DELETE FROM outbox WHERE id = '" + entry(14) + "'");
       }},
      {"a restart: a new worker", [](Books& b, Books&, Sender&) { post(*b.store, b.lock, {{15, "a"}}); }, true, true},
      {"the books reopened under the same worker",
       [](Books& b, Books&, Sender&) {
         b.open();
         post(*b.store, b.lock, {{16, "i"}});
       }},
      {"a row changed on the books' own connection outside the round",
       [](Books& b, Books&, Sender&) {
         exec(b.conn(), "UPDATE outbox SET attempts = attempts + 7, next_at_ms = 0 WHERE id = '" + entry(5) + "'");
       }},
      {"books reset on their own connection",
       [](Books& b, Books&, Sender&) {
         exec(b.conn(),
              "DELETE FROM outbox; DELETE FROM outbox_tombstones;"
              "DELETE FROM sqlite_sequence WHERE name IN ('outbox', 'outbox_tombstones')");
         post(*b.store, b.lock, {{19, "a"}});
       }},
      {"books switched",
       [](Books&, Books& o, Sender&) { post(*o.store, o.lock, {{17, "a"}, {18, "a"}}); },
       false, false, true},
      {"a quiet round", [](Books&, Books&, Sender&) {}},
  };
  const std::vector<Seen> kept = run_steps(steps, true);
  const std::vector<Seen> loaded = run_steps(steps, false);
  ASSERT_EQ(kept.size(), loaded.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].outcome, loaded[i].outcome) << steps[i].name;
    EXPECT_EQ(kept[i].table, loaded[i].table) << steps[i].name;
  }
}

// The queue's own part: rows added to a queue that lives on.
TEST(KeptOutbox, AppendedRowsQueueBehindTheirLane) {
  using korvane::sync::ItemState;
  using korvane::sync::OutboxError;
  using korvane::sync::OutboxItem;
  auto item = [](std::string lane, std::uint8_t n) {
    OutboxItem it;
    it.lane = std::move(lane);
    it.id[15] = n;
    it.id[6] = 0x70;
    return it;
  };
  struct Case {
    const char* name;
    std::vector<OutboxItem> rows;
    std::string outcome;           // "ok" or the error's name
    std::vector<std::uint8_t> picked;  // ids picked at once after the append
  };
  const Case cases[] = {
      {"a known lane waits behind its unfinished item; a new lane goes", {item("a", 4), item("n", 5)}, "ok", {2, 5}},
      {"the lane of an item that left the queue is free", {item("gone", 6)}, "ok", {2, 6}},
      {"an empty lane", {item("n", 5), item("", 6)}, "Lane", {2}},
      {"a lane of 65 characters", {item(std::string(65, 'x'), 6)}, "Lane", {2}},
      {"an id already queued", {item("n", 5), item("a", 1)}, "Conflict", {2}},
      {"an id twice among the rows", {item("n", 5), item("m", 5)}, "Conflict", {2}},
      {"nothing", {}, "ok", {2}},
  };
  for (const Case& c : cases) {
    // "a" holds its lane with a rejected item; "gone" was acknowledged and compacted.
    std::vector<OutboxItem> rows = {item("a", 1), item("gone", 3), item("b", 2)};
    rows[0].state = ItemState::Rejected;
    rows[1].state = ItemState::Acked;
    auto queue = korvane::sync::Outbox::from_rows(3, 10, rows, {});
    ASSERT_TRUE(queue) << c.name;
    queue->compact();
    auto appended = queue->append(c.rows);
    EXPECT_EQ(appended ? std::string("ok") : std::string(korvane::sync::error_text(appended.error())), c.outcome)
        << c.name;
    const std::size_t expected_items = 2 + (appended ? c.rows.size() : 0);
    EXPECT_EQ(queue->items().size(), expected_items) << c.name;
    EXPECT_GE(queue->max_items(), expected_items) << c.name;
    std::vector<std::uint8_t> picked;
    for (const auto& p : queue->pick(0, 50)) picked.push_back(p.id[15]);
    EXPECT_EQ(picked, c.picked) << c.name;
  }
}

// A load in slices, with postings between them, reads what one load does.
// (Slices of 1 and 2 end the rows between postings; 100 reads all at once.)
TEST(KeptOutbox, ALoadInSlicesReadsWhatOneLoadDoes) {
  Books books;
  std::vector<std::pair<int, std::string>> first;
  for (int n = 1; n <= 9; ++n) first.emplace_back(n, "lane" + std::to_string(n % 3));
  post(*books.store, books.lock, first);
  for (int n = 100; n < 107; ++n) {
    exec(books.conn(), "INSERT INTO outbox_tombstones (id, lane, digest, rejected) VALUES ('" + entry(n) +
                           "', 'x', " + std::to_string(n) + ", " + std::to_string(n % 2) + ")");
  }
  exec(books.conn(), "UPDATE outbox SET state = 'rejected:422', attempts = 3 WHERE id = '" + entry(4) + "'");
  for (std::size_t slice : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{100}}) {
    hub::OutboxLoad load;
    int posted = 0;
    while (!load.done) {
      ASSERT_TRUE(hub::load_outbox_slice(*books.store, load, slice)) << slice;
      if (posted < 2) post(*books.store, books.lock, {{1000 + static_cast<int>(slice) * 10 + posted++, "lane1"}});
    }
    auto sliced = hub::finish_outbox_load(std::move(load), 100, 5);
    ASSERT_TRUE(sliced) << slice;
    // Rows posted once the rows were read come with the catch-up, as in a round.
    ASSERT_TRUE(hub::catch_up_outbox(*books.store, *sliced)) << slice;
    auto whole = hub::load_outbox(*books.store, 100, 5);
    ASSERT_TRUE(whole) << slice;
    EXPECT_EQ(sliced->queue.items(), whole->queue.items()) << slice;
    EXPECT_EQ(sliced->queue.finished(), whole->queue.finished()) << slice;
    EXPECT_EQ(sliced->ids, whole->ids) << slice;
    EXPECT_EQ(sliced->stored, whole->stored) << slice;
    EXPECT_EQ(sliced->last_seq, whole->last_seq) << slice;
  }
}

// The kept form's write-back looks for tombstones among the ring's newest
// records only: with any ring size it stores what the plain form stores.
TEST(KeptOutbox, TombstonesAsThePlainFormWhateverTheRing) {
  for (const std::uint64_t ring : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{100}}) {
    Books kept_books;
    Books plain_books;
    for (Books* b : {&kept_books, &plain_books}) {
      post(*b->store, b->lock, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "a"}});
      exec(b->conn(), "INSERT INTO outbox_tombstones (id, lane, digest, rejected) VALUES ('" + entry(90) +
                          "', 'z', 90, 0)");
      exec(b->conn(), "UPDATE outbox SET state = 'resolved' WHERE id = '" + entry(3) + "'");
    }
    auto kept = hub::load_outbox(*kept_books.store, 100, ring);
    ASSERT_TRUE(kept) << ring;
    for (std::int64_t now : {std::int64_t{1000}, std::int64_t{2000}}) {
      // The plain form as a round that loads everything uses it.
      auto plain = hub::load_outbox(*plain_books.store, 100, ring);
      ASSERT_TRUE(plain) << ring;
      for (hub::LoadedOutbox* q : {&*kept, &*plain}) {
        for (const auto& p : q->queue.pick(now, 50)) ASSERT_TRUE(q->queue.ack(p.id)) << ring;
        q->queue.compact();
      }
      ASSERT_TRUE(hub::store_outbox_states(*kept_books.store, *kept)) << ring;
      hub::drop_left_rows(*kept);
      ASSERT_TRUE(hub::store_outbox_states(*plain_books.store, plain->queue, plain->ids)) << ring;
      EXPECT_EQ(table_dump(kept_books.conn()), table_dump(plain_books.conn())) << ring << " at " << now;
    }
    EXPECT_TRUE(kept->ids.empty()) << ring;
  }
}

}  // namespace
}  // namespace relay
