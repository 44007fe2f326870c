/*
 * Drives the outgoing queue through an item's life: rows are loaded, pick leases at most one item
 * per lane, and an answer or an expired lease moves the item on. Retry and reclaim return it to
 * Pending, ack and fail settle it, and compact moves acked and resolved items into a bounded list
 * of finished records. Most tests load a small table of rows, make a few calls and compare the
 * stored items. The last one runs random calls on the queue and on a plain model side by side and
 * compares both after each step.
 */
#include "domain/sync/outbox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/random_seed.hpp"

using korvane::sync::Backoff;
using korvane::sync::FinishedItem;
using korvane::sync::ItemState;
using korvane::sync::Outbox;
using korvane::sync::OutboxError;
using korvane::sync::OutboxItem;
using korvane::sync::Picked;
using korvane::sync::QueueId;

namespace {

constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinI64 = std::numeric_limits<std::int64_t>::min();
constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kDayMs = 86'400'000;
// Base delay first, then the cap on the doubled delay, both in milliseconds.
constexpr Backoff kRound{2'000, 600'000};  // what the relay round passes

// Ids that share their leading time bytes, as version-7 ids of one moment do.
QueueId qid(std::uint32_t n) {
  QueueId id{0x01, 0x93, 0x5f, 0x00, 0x00, 0x00, 0x70, 0, 0x80};
  // The number goes into the last four bytes, highest byte first, so ids differ only at their end.
  id[12] = static_cast<std::uint8_t>(n >> 24);
  id[13] = static_cast<std::uint8_t>(n >> 16);
  id[14] = static_cast<std::uint8_t>(n >> 8);
  id[15] = static_cast<std::uint8_t>(n);
  return id;
}

// The digest is derived from the number, so a finished record can be traced to its item: item 1
// has 1007, item 6 has 6007.
OutboxItem item(std::uint32_t n, std::string lane, ItemState state = ItemState::Pending,
                std::uint32_t attempts = 0, std::int64_t next_at_ms = 0, std::int64_t sent_at_ms = 0) {
  OutboxItem it;
  it.lane = std::move(lane);
  it.id = qid(n);
  it.digest = static_cast<std::int64_t>(n) * 1000 + 7;
  it.next_at_ms = next_at_ms;
  it.sent_at_ms = sent_at_ms;
  it.state = state;
  it.attempts = attempts;
  return it;
}

// Takes the rows by value, so a caller can still compare its own copy with the queue. The item
// limit of 100,000 is far above what these tests load; tests of that limit call from_rows
// themselves.
Outbox load(std::vector<OutboxItem> rows, std::vector<FinishedItem> finished = {},
            std::uint64_t max_finished = 100) {
  auto q = Outbox::from_rows(100'000, max_finished, std::move(rows), std::move(finished));
  EXPECT_TRUE(q) << (q ? "" : korvane::sync::error_text(q.error()));
  return std::move(*q);
}

// The numbers (low bytes of the ids) picked, in order.
std::vector<std::uint32_t> numbers(const std::vector<Picked>& picked) {
  std::vector<std::uint32_t> out;
  // Joins two bytes only, so numbers up to 65,535 come back whole.
  for (const Picked& p : picked) out.push_back(p.id[14] << 8 | p.id[15]);
  return out;
}

// Gives "ok" or the error's name, so the tables can state both outcomes as text.
std::string show(const tl::expected<void, OutboxError>& r) {
  return r ? "ok" : std::string(korvane::sync::error_text(r.error()));
}

}  // namespace

// The rows fit one rule: double the base once per attempt, hold it at the cap, halve it, then add
// jitter thousandths of that half. For attempt 3 with jitter 500, 2,000 becomes 16,000, the half
// is 8,000 and the jitter adds 4,000, giving 12,000. The relay's delay can only raise the result,
// and one day bounds both.
TEST(OutboxBackoff, DelayTable) {
  constexpr std::int64_t now = 1'700'000'000'000;
  struct Row {
    const char* name;
    std::uint32_t attempt;
    std::uint32_t jitter;
    std::optional<std::uint64_t> server;
    Backoff backoff;
    std::int64_t delay;
  };
  // 2,000 doubled 63 times is a multiple of 2^64, so a wrapping product would be 0 and the item
  // would be retried at once. Holding it at the cap gives 300,000 instead.
  const Row rows[] = {
      {"first retry, no jitter", 0, 0, {}, kRound, 1'000},
      {"first retry, most jitter", 0, 999, {}, kRound, 1'999},
      {"jitter above 999 counts as 999", 0, 5'000, {}, kRound, 1'999},
      {"fourth retry, half jitter", 3, 500, {}, kRound, 12'000},
      {"cap applies before halving", 9, 0, {}, kRound, 300'000},
      {"cap with most jitter", 9, 999, {}, kRound, 599'700},
      {"doubling past 64 bits is held at the cap", 63, 0, {}, kRound, 300'000},
      {"attempt beyond 63 doubles 63 times", 4'000'000'000u, 0, {}, kRound, 300'000},
      {"relay's delay above ours", 0, 0, 900'000, kRound, 900'000},
      {"relay's delay below ours is a floor only", 3, 500, 5'000, kRound, 12'000},
      {"relay's delay held at one day", 0, 0, 100'000'000, kRound, kDayMs},
      {"relay's delay of the whole range", 0, 0, kMaxU64, kRound, kDayMs},
      {"our delay held at one day", 63, 999, {}, Backoff{2'000, kMaxU64}, kDayMs},
      {"base 0", 5, 999, {}, Backoff{0, 600'000}, 0},
      {"cap 1 halves to 0", 5, 999, {}, Backoff{2'000, 1}, 0},
  };
  for (const Row& r : rows) {
    // A pick reports the count from before it adds one, so the stored count must be attempt + 1
    // for the answer to match. The guard keeps the largest value from wrapping to 0.
    const std::uint32_t attempts = r.attempt == kMaxU32 ? kMaxU32 : r.attempt + 1;
    Outbox q = load({item(1, "sales:DEMO1", ItemState::InFlight, attempts, 0, now)});
    const auto next = q.retry(qid(1), r.attempt, now, r.backoff, r.jitter, r.server);
    ASSERT_TRUE(next) << r.name;
    // Retry returns the instant the item is due, not the delay, so now is taken off first.
    EXPECT_EQ(*next - now, r.delay) << r.name;
    EXPECT_EQ(q.items()[0].next_at_ms, *next) << r.name;
    EXPECT_EQ(q.items()[0].state, ItemState::Pending) << r.name;
    // Scheduling a retry leaves the count alone; picking is what raises it.
    EXPECT_EQ(q.items()[0].attempts, attempts) << r.name;
  }
}

TEST(OutboxBackoff, SaturatedAttemptsAndInstants) {
  // An item picked 2^32 - 1 times still answers to the attempt its pick reported.
  Outbox q = load({item(1, "a", ItemState::Pending, kMaxU32)});
  const auto picked = q.pick(10, 1);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(q.items()[0].attempts, kMaxU32);
  // The count cannot rise any further, yet the pick still reports one less than the stored count,
  // which is what retry compares against.
  EXPECT_EQ(picked[0].attempt, kMaxU32 - 1);
  // The map drops the instant so that show can take the result. This attempt plus one is 2^32 - 2,
  // one short of the stored count. The refusal leaves the item in flight, which the next retry
  // relies on.
  EXPECT_EQ(show(q.retry(qid(1), kMaxU32 - 2, 10, kRound, 0, {}).map([](std::int64_t) {})), "Stale");
  EXPECT_TRUE(q.retry(qid(1), picked[0].attempt, 10, kRound, 0, {}));
  // attempt + 1 saturates too, so the largest attempt matches a saturated count.
  Outbox q2 = load({item(1, "a", ItemState::InFlight, kMaxU32)});
  EXPECT_TRUE(q2.retry(qid(1), kMaxU32, 10, kRound, 0, {}));

  Outbox late = load({item(1, "a", ItemState::InFlight, 1)});
  // Ten milliseconds are left before the largest instant and the delay is 1,000, so the sum is
  // held at the maximum instead of wrapping into the past.
  EXPECT_EQ(late.retry(qid(1), 0, kMaxI64 - 10, kRound, 0, {}), kMaxI64);
}

TEST(OutboxBackoff, RefusedRetriesChangeNothing) {
  Outbox q = load({item(1, "a", ItemState::InFlight, 3, 0, 500), item(2, "b", ItemState::Pending, 2),
                   item(3, "c", ItemState::Rejected, 1)});
  const auto before = q.snapshot().items;
  struct Row {
    std::uint32_t n;
    std::uint32_t attempt;
    OutboxError error;
  };
  // Item 1 was picked three times, so only attempt 2 would match, and 1 and 3 miss it on either
  // side. Items 2 and 3 are given their matching attempts, so it is their state that refuses them.
  const Row rows[] = {
      {1, 1, OutboxError::Stale},  // an answer to an earlier pick
      {1, 3, OutboxError::Stale},
      {2, 1, OutboxError::NotInFlight},
      {3, 0, OutboxError::NotInFlight},
      {9, 0, OutboxError::Unknown},
  };
  for (const Row& r : rows) {
    const auto next = q.retry(qid(r.n), r.attempt, 1'000, kRound, 0, {});
    ASSERT_FALSE(next) << r.n << "/" << r.attempt;
    EXPECT_EQ(next.error(), r.error) << r.n << "/" << r.attempt;
  }
  // Compares whole items, so a refused retry may not touch the due time, the count or the state.
  EXPECT_EQ(q.snapshot().items, before);
}

TEST(OutboxPick, OneItemPerLaneInQueueOrder) {
  Outbox q = load({item(1, "sales:DEMO1"), item(2, "sales:DEMO1"), item(3, "customers"),
                   item(4, "stock:w1", ItemState::Pending, 0, 5'000), item(5, "stock:w1"),
                   item(6, "suppliers", ItemState::Rejected, 1), item(7, "suppliers"),
                   item(8, "expenses", ItemState::Acked, 1), item(9, "expenses"),
                   item(10, "journal", ItemState::Resolved, 1), item(11, "journal")});
  // 4 is not due and holds its lane; 6 is rejected and holds its lane; acked
  // and resolved items do not hold theirs.
  const auto first = q.pick(1'000, 50);
  // 2 is due but waits behind 1 in the same lane.
  EXPECT_EQ(numbers(first), (std::vector<std::uint32_t>{1, 3, 9, 11}));
  // The first send is attempt 0, while the stored count checked below is already 1.
  for (const Picked& p : first) EXPECT_EQ(p.attempt, 0u);
  for (std::uint32_t n : {1u, 3u, 9u, 11u}) {
    const OutboxItem* it = q.find(qid(n));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->state, ItemState::InFlight) << n;
    EXPECT_EQ(it->sent_at_ms, 1'000) << n;
    EXPECT_EQ(it->attempts, 1u) << n;
  }
  // In-flight items hold their lanes; 4 is due now and goes before 5.
  EXPECT_EQ(numbers(q.pick(5'000, 50)), (std::vector<std::uint32_t>{4}));

  // An acked item no longer holds its lane, so 2 can go next. Compacting in between moves 2 to
  // another place, where the pick must still find it.
  ASSERT_TRUE(q.ack(qid(1)));
  q.compact();
  EXPECT_EQ(numbers(q.pick(6'000, 50)), (std::vector<std::uint32_t>{2}));
  // The rejected item blocks its lane in every pick.
  EXPECT_EQ(numbers(q.pick(7'000, 50)), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(q.find(qid(7))->state, ItemState::Pending);
}

TEST(OutboxPick, LimitAndRepeatedPicks) {
  std::vector<OutboxItem> rows;
  for (std::uint32_t n = 1; n <= 6; ++n) rows.push_back(item(n, "lane" + std::to_string(n), ItemState::Pending, n));
  Outbox q = load(rows);
  const auto before = q.snapshot();
  // A limit of 0 must not lease or count anything, which the snapshot taken before confirms.
  EXPECT_TRUE(q.pick(1'000, 0).empty());
  EXPECT_EQ(q.snapshot().items, before.items);

  const auto two = q.pick(1'000, 2);
  EXPECT_EQ(numbers(two), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(two[1].attempt, 2u);  // picked twice before
  // Lanes 1 and 2 are in flight and are passed over without using up the limit, so three further
  // items still go out.
  EXPECT_EQ(numbers(q.pick(1'000, 3)), (std::vector<std::uint32_t>{3, 4, 5}));

  // Back to pending, the same items are picked again with the next attempt.
  EXPECT_EQ(q.reclaim(2'000, 0).size(), 5u);
  const auto again = q.pick(2'000, 1);
  ASSERT_EQ(again.size(), 1u);
  // Item 1 was loaded with count 1; the first pick reported 1 and stored 2, so this one reports 2.
  EXPECT_EQ(again[0].attempt, 2u);
}

TEST(OutboxAnswers, AckAndFailByState) {
  struct Row {
    const char* name;
    OutboxItem it;
    const char* ack;
    ItemState after_ack;
    const char* fail;
  };
  // An ack is accepted for a pending item that was sent at least once, because its answer may
  // arrive after the lease was reclaimed. With a count of 0 there was no send to answer. Acking
  // twice is harmless, but a refused item cannot turn into an acked one. Fail is stricter and
  // needs the item in flight.
  const Row rows[] = {
      {"never sent", item(1, "a", ItemState::Pending, 0), "NotInFlight", ItemState::Pending, "NotInFlight"},
      {"answer after a reclaim", item(1, "a", ItemState::Pending, 2), "ok", ItemState::Acked, "NotInFlight"},
      {"in flight", item(1, "a", ItemState::InFlight, 1), "ok", ItemState::Acked, "ok"},
      {"acked", item(1, "a", ItemState::Acked, 1), "ok", ItemState::Acked, "NotInFlight"},
      {"rejected", item(1, "a", ItemState::Rejected, 1), "WasRejected", ItemState::Rejected, "NotInFlight"},
      {"resolved", item(1, "a", ItemState::Resolved, 1), "WasRejected", ItemState::Resolved, "NotInFlight"},
  };
  for (const Row& r : rows) {
    Outbox acked = load({r.it});
    EXPECT_EQ(show(acked.ack(qid(1))), r.ack) << r.name;
    EXPECT_EQ(acked.items()[0].state, r.after_ack) << r.name;
    EXPECT_EQ(show(acked.ack(qid(2))), "Unknown") << r.name;

    // A fresh queue from the same row, since the ack above may already have changed the state.
    Outbox failed = load({r.it});
    EXPECT_EQ(show(failed.fail(qid(1), 409)), r.fail) << r.name;
    if (std::string(r.fail) == "ok") {
      EXPECT_EQ(failed.items()[0].state, ItemState::Rejected) << r.name;
      EXPECT_EQ(failed.items()[0].fail_code, 409) << r.name;
    } else {
      EXPECT_EQ(failed.items()[0], r.it) << r.name;
    }
    EXPECT_EQ(show(failed.fail(qid(2), 409)), "Unknown") << r.name;
  }
}

TEST(OutboxReclaim, StaleLeases) {
  constexpr std::int64_t now = 1'000'000;
  // The time since sending decides, and reaching the timeout is enough: item 1 at 60,000 goes
  // back, item 2 at 59,999 stays.
  Outbox q = load({
      item(1, "a", ItemState::InFlight, 1, 0, now - 60'000),      // exactly the timeout
      item(2, "b", ItemState::InFlight, 1, 0, now - 59'999),      // just under
      item(3, "c", ItemState::InFlight, 4, 0, now),               // leased now
      item(4, "d", ItemState::InFlight, 1, 0, now + 1),           // leased later
      item(5, "e", ItemState::Pending, 1, 0, 0),                  // not in flight
      item(6, "f", ItemState::InFlight, 1, 0, kMinI64),           // elapsed held at the bound
      item(7, "g", ItemState::InFlight, 1, 0, now - kDayMs),      // one day ago
      item(8, "h", ItemState::InFlight, 1, 0, now - kDayMs + 1),  // just under one day
  });
  auto numbers_of = [](const std::vector<QueueId>& ids) {
    std::vector<std::uint32_t> out;
    for (const QueueId& id : ids) out.push_back(id[15]);
    return out;
  };
  // Each timeout works on its own copy, because a reclaim changes the items it returns.
  Outbox round = q;
  EXPECT_EQ(numbers_of(round.reclaim(now, 60'000)), (std::vector<std::uint32_t>{1, 6, 7, 8}));
  const OutboxItem& back = *round.find(qid(1));
  EXPECT_EQ(back.state, ItemState::Pending);
  // The item is due again at once, with no backoff, and keeps its count, so the next pick reports
  // a new attempt.
  EXPECT_EQ(back.next_at_ms, now);
  EXPECT_EQ(back.attempts, 1u);
  EXPECT_EQ(round.find(qid(2))->state, ItemState::InFlight);

  Outbox first_round = q;
  // With timeout 0 an item leased at this very instant goes back, but item 4, leased one
  // millisecond ahead, has an elapsed time of -1 and stays.
  EXPECT_EQ(numbers_of(first_round.reclaim(now, 0)), (std::vector<std::uint32_t>{1, 2, 3, 6, 7, 8}));
  EXPECT_EQ(first_round.find(qid(3))->attempts, 4u);

  Outbox capped = q;  // a timeout above one day counts as one day
  // Item 7 is exactly one day old and goes back, while item 8 is a millisecond short. Taken as a
  // signed number the largest timeout would be -1, and every lease would look expired.
  EXPECT_EQ(numbers_of(capped.reclaim(now, kMaxU64)), (std::vector<std::uint32_t>{6, 7}));

  // An instant far in the past seen from far in the future does not wrap.
  Outbox far = load({item(1, "a", ItemState::InFlight, 1, 0, kMaxI64)});
  // The smallest instant minus the largest wraps to 1 in 64 bits, which would pass a timeout of 0
  // and reclaim a lease from the future.
  EXPECT_TRUE(far.reclaim(kMinI64, 0).empty());
}

TEST(OutboxLoad, RowsChecks) {
  // 64 characters but 128 bytes, so a limit counted in bytes would be noticed.
  const std::string arabic64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\xD8\xB3";  // U+0633
    return s;
  }();
  // 256 bytes, and 128 units in UTF-16, yet still 64 characters for the limit.
  const std::string emoji64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\xF0\x9F\x93\xA6";  // U+1F4E6
    return s;
  }();
  struct Row {
    const char* name;
    std::uint64_t max_items;
    std::vector<OutboxItem> rows;
    const char* expected;
  };
  // The number of rows is checked before their content, so too many rows give Full even when the
  // first lane is empty. After that the rows are checked in order and the first bad one names the
  // error, whether it is Lane or Conflict.
  const Row rows[] = {
      {"as many rows as allowed", 2, {item(1, "a"), item(2, "a")}, "ok"},
      {"one row too many", 1, {item(1, "a"), item(2, "a")}, "Full"},
      {"too many before a bad lane", 1, {item(1, ""), item(1, "a")}, "Full"},
      {"nothing", 0, {}, "ok"},
      {"same id twice", 10, {item(1, "a"), item(1, "b")}, "Conflict"},
      {"empty lane", 10, {item(1, "")}, "Lane"},
      {"64 two-byte characters", 10, {item(1, arabic64)}, "ok"},
      {"64 four-byte characters", 10, {item(1, emoji64)}, "ok"},
      {"65 characters", 10, {item(1, arabic64 + "a")}, "Lane"},
      {"lane not UTF-8", 10, {item(1, "sales:\xC3")}, "Lane"},
      {"lane error on an earlier row", 10, {item(1, "a"), item(2, ""), item(1, "a")}, "Lane"},
      {"conflict on an earlier row", 10, {item(1, "a"), item(1, "a"), item(3, "")}, "Conflict"},
  };
  for (const Row& r : rows) {
    const auto q = Outbox::from_rows(r.max_items, 10, r.rows, {});
    EXPECT_EQ(q ? "ok" : std::string(korvane::sync::error_text(q.error())), r.expected) << r.name;
    if (q) {
      // Loading keeps the order of the rows, which is the queue order that pick follows.
      EXPECT_EQ(q->items(), r.rows) << r.name;
    }
  }
}

TEST(OutboxLoad, KeepsTheNewestFinishedRecords) {
  std::vector<FinishedItem> fin;
  // The lane is empty on purpose of the table: such records load, although an item row with an
  // empty lane is refused.
  for (std::uint32_t n = 1; n <= 5; ++n) fin.push_back(FinishedItem{"", qid(n), n, n % 2 == 0});
  const auto q = Outbox::from_rows(10, 3, {}, fin);
  ASSERT_TRUE(q);
  // The list runs from oldest to newest, so a limit of 3 drops the first two of five. Below, a
  // limit of 0 keeps none and one of 9 keeps all.
  EXPECT_EQ(q->snapshot().finished, (std::vector<FinishedItem>{fin[2], fin[3], fin[4]}));
  EXPECT_TRUE(Outbox::from_rows(10, 0, {}, fin)->finished().empty());
  EXPECT_EQ(Outbox::from_rows(10, 9, {}, fin)->finished().size(), 5u);
}

TEST(OutboxCompact, FinishedItemsMoveToTheRing) {
  const std::vector<FinishedItem> old = {{"x", qid(90), 1, false}, {"y", qid(91), 2, true}};
  Outbox q = load({item(1, "a", ItemState::Acked, 1), item(2, "a", ItemState::InFlight, 1),
                   item(3, "b", ItemState::Resolved, 1), item(4, "c", ItemState::Rejected, 1),
                   item(5, "c", ItemState::Pending), item(6, "d", ItemState::Acked, 1), item(7, "d")},
                  old, 3);
  q.compact();
  const auto snap = q.snapshot();
  std::vector<std::uint32_t> staying;
  for (const OutboxItem& it : snap.items) staying.push_back(it.id[15]);
  // Pending, in-flight and rejected items stay, in their old order. The rejected 4 must stay,
  // since it still blocks lane c.
  EXPECT_EQ(staying, (std::vector<std::uint32_t>{2, 4, 5, 7}));
  // Appended in queue order; the two older records fell out of the ring of three.
  const std::vector<FinishedItem> ring = {
      {"a", qid(1), 1007, false}, {"b", qid(3), 3007, true}, {"d", qid(6), 6007, false}};
  EXPECT_EQ(snap.finished, ring);

  // Lookups follow the items to their new places.
  EXPECT_EQ(q.find(qid(1)), nullptr);
  ASSERT_NE(q.find(qid(7)), nullptr);
  EXPECT_EQ(q.find(qid(7))->lane, "d");
  // Once compacted, an item is gone from the lookup, so a repeated ack that was "ok" before now
  // gets Unknown.
  EXPECT_EQ(show(q.ack(qid(6))), "Unknown");
  ASSERT_TRUE(q.ack(qid(2)));
  EXPECT_EQ(q.items()[0].state, ItemState::Acked);
  // Lane a has only the acked 2 left and lane c is blocked by the rejected 4, so 7 is the one item
  // free to go.
  EXPECT_EQ(numbers(q.pick(10, 50)), (std::vector<std::uint32_t>{7}));

  // With room for no records, compacting also drops the two that were offered at load.
  Outbox none = load({item(1, "a", ItemState::Acked, 1)}, old, 0);
  none.compact();
  EXPECT_TRUE(none.items().empty());
  EXPECT_TRUE(none.finished().empty());
}

namespace {

// The queue's rules written as plainly as possible: linear scans, a list of
// lanes. The indexed queue must behave exactly like it.
struct PlainQueue {
  std::vector<OutboxItem> items;
  std::vector<FinishedItem> finished;
  std::size_t max_finished;

  OutboxItem* find(const QueueId& id) {
    for (auto& it : items) {
      if (it.id == id) return &it;
    }
    return nullptr;
  }

  // Works in two passes: the first chooses by the states as they were, the second leases. The kept
  // pointers stay valid because items does not grow in between.
  std::vector<Picked> pick(std::int64_t now, std::size_t limit) {
    std::vector<std::string> seen;
    std::vector<OutboxItem*> chosen;
    for (auto& it : items) {
      // Finished items are skipped before their lane is noted, so they do not hold it.
      if (it.state == ItemState::Acked || it.state == ItemState::Resolved) continue;
      if (std::find(seen.begin(), seen.end(), it.lane) != seen.end()) continue;
      // The lane is noted before the item is judged, so a first item that is not due, in flight or
      // rejected blocks those behind it.
      seen.push_back(it.lane);
      if (it.state == ItemState::Pending && it.next_at_ms <= now && chosen.size() < limit) chosen.push_back(&it);
    }
    std::vector<Picked> out;
    for (OutboxItem* it : chosen) {
      it->state = ItemState::InFlight;
      it->sent_at_ms = now;
      if (it->attempts < kMaxU32) ++it->attempts;
      // Reports the count from before this pick, or one below the maximum once the count is
      // saturated.
      out.push_back({it->id, it->attempts - 1});
    }
    return out;
  }

  std::vector<QueueId> reclaim(std::int64_t now, std::int64_t timeout) {
    std::vector<QueueId> out;
    for (auto& it : items) {
      // Plain subtraction is enough here: the random rounds keep their instants below 10,000, far
      // from any overflow or the one-day cap.
      if (it.state == ItemState::InFlight && now - it.sent_at_ms >= timeout) {
        it.state = ItemState::Pending;
        it.next_at_ms = now;
        out.push_back(it.id);
      }
    }
    return out;
  }

  // Records are appended in queue order and then dropped from the front, so the newest ones
  // remain.
  void compact() {
    std::vector<OutboxItem> stay;
    for (auto& it : items) {
      if (it.state == ItemState::Acked || it.state == ItemState::Resolved) {
        finished.push_back({it.lane, it.id, it.digest, it.state == ItemState::Resolved});
      } else {
        stay.push_back(it);
      }
    }
    items = stay;
    while (finished.size() > max_finished) finished.erase(finished.begin());
  }
};

}  // namespace

TEST(OutboxModel, RandomRoundsMatchThePlainRules) {
  const std::uint32_t seed = korvane_test::random_seed();
  std::mt19937 rng(seed);
  // Puts the seed into each failure message, so a failing run can be repeated.
  SCOPED_TRACE("seed " + std::to_string(seed));
  auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };

  for (int round = 0; round < 40; ++round) {
    std::vector<OutboxItem> rows;
    const std::uint32_t count = 1 + below(60);
    for (std::uint32_t n = 0; n < count; ++n) {
      // Up to 60 items share 8 lanes, so most rounds have items waiting behind others. States and
      // counts are drawn independently, which also gives mixes such as a pending item already sent
      // twice.
      rows.push_back(item(n, "lane" + std::to_string(below(8)), static_cast<ItemState>(below(5)), below(3),
                          below(200), below(200)));
    }
    Outbox q = load(rows, {}, 20);
    PlainQueue plain{rows, {}, 20};
    std::int64_t now = 100;
    for (int step = 0; step < 200; ++step) {
      now += below(50);
      // The two numbers past the last item are never in the queue, so unknown ids come up even
      // before a compact removes any.
      const QueueId id = qid(below(count + 2));
      switch (below(6)) {
        case 0: {
          const std::size_t limit = below(6);
          ASSERT_EQ(q.pick(now, limit), plain.pick(now, limit));
          break;
        }
        case 1:
          ASSERT_EQ(q.reclaim(now, 100), plain.reclaim(now, 100));
          break;
        case 2: {
          OutboxItem* it = plain.find(id);
          const auto r = q.ack(id);
          // The expected outcome is read from the model before the model changes, since it depends
          // on the old state.
          ASSERT_EQ(r.has_value(),
                    it != nullptr && (it->state == ItemState::InFlight || it->state == ItemState::Acked ||
                                      (it->state == ItemState::Pending && it->attempts > 0)));
          // Success implies that the model has the item, as asserted just above, so the pointer is
          // not null here.
          if (r) it->state = ItemState::Acked;
          break;
        }
        case 3: {
          OutboxItem* it = plain.find(id);
          const auto r = q.fail(id, 422);
          ASSERT_EQ(r.has_value(), it != nullptr && it->state == ItemState::InFlight);
          if (r) {
            it->state = ItemState::Rejected;
            it->fail_code = 422;
          }
          break;
        }
        case 4: {
          OutboxItem* it = plain.find(id);
          // Gives the matching attempt or the one before it. With a count of 1 the latter wraps to
          // 2^32 - 1, which matches nothing: attempt + 1 is then 0 in the check below, not 1.
          const std::uint32_t attempt = it != nullptr && it->attempts > 0 ? it->attempts - below(2) - 1 : 0;
          const auto r = q.retry(id, attempt, now, kRound, 0, {});
          ASSERT_EQ(r.has_value(), it != nullptr && it->state == ItemState::InFlight && it->attempts == attempt + 1);
          if (r) {
            it->state = ItemState::Pending;
            // The instant is taken over from the queue, because the model has no backoff rule of
            // its own; the delay table covers those numbers.
            it->next_at_ms = *r;
          }
          break;
        }
        default:
          q.compact();
          plain.compact();
          break;
      }
      // Compared after each step, so the first call on which the two differ is the one reported.
      const auto snap = q.snapshot();
      ASSERT_EQ(snap.items, plain.items) << "step " << step;
      ASSERT_EQ(snap.finished, plain.finished) << "step " << step;
    }
  }
}
