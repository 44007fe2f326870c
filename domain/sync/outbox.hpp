#pragma once
// The in-memory outbox queue of one relay round: which entries go next (one
// per lane, in queue order), their leases, and retries with exponential
// back-off. Reads no clock: every instant is handed in, in Unix milliseconds.
//
// The namespace is `korvane::sync` because POSIX declares a global function
// `sync()`, which a top-level namespace of that name would collide with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

namespace korvane::sync {

// The 16-byte queue id of an entry, compared byte for byte.
using QueueId = std::array<std::uint8_t, 16>;

enum class ItemState : std::uint16_t {
  Pending = 0,   // waiting, due at next_at_ms
  InFlight = 1,  // handed to the sender at sent_at_ms, not yet answered
  Acked = 2,     // accepted by the relay; finished
  Rejected = 3,  // refused by the relay with fail_code; stays and holds its lane
  Resolved = 4,  // a rejected entry settled otherwise; finished (only ever loaded)
};

struct OutboxItem {
  std::string lane;  // 1..64 scalar values; a lane delivers strictly in queue order
  QueueId id{};
  std::int64_t digest = 0;      // carried for the store, never read here
  std::int64_t next_at_ms = 0;  // when a pending item becomes due
  std::int64_t sent_at_ms = 0;  // instant of the last lease
  ItemState state = ItemState::Pending;
  std::uint16_t fail_code = 0;  // the relay's HTTP status; meaningful only when Rejected
  std::uint32_t attempts = 0;   // picks so far, saturating

  friend bool operator==(const OutboxItem&, const OutboxItem&) = default;
};

// The trace of an item that left the queue; the store keeps it as a tombstone.
struct FinishedItem {
  std::string lane;
  QueueId id{};
  std::int64_t digest = 0;
  bool rejected = false;  // left as Resolved (true) or Acked (false)

  friend bool operator==(const FinishedItem&, const FinishedItem&) = default;
};

struct Picked {
  QueueId id{};
  std::uint32_t attempt = 0;  // earlier picks of the item: its attempts after this pick, minus one

  friend bool operator==(const Picked&, const Picked&) = default;
};

struct Backoff {
  std::uint64_t base_ms = 0;  // delay after the first failed attempt, before halving and jitter
  std::uint64_t cap_ms = 0;   // ceiling of the grown delay, before halving and jitter
};

enum class OutboxError : std::uint8_t {
  Full = 0,         // more rows than max_items
  Conflict = 1,     // two rows with one id
  WasRejected = 2,  // ack of a Rejected or Resolved item
  Lane = 3,         // a lane empty, longer than 64 scalar values, or not UTF-8
  Unknown = 4,      // no item with that id
  NotInFlight = 5,  // the item is not in the state the operation needs
  Stale = 6,        // the attempt number is not the item's current one
  NotRejected = 7,  // returned by no operation here
};

// The error's name: "Stale", "NotInFlight", ...
std::string_view error_text(OutboxError e);

struct OutboxSnapshot {
  std::vector<OutboxItem> items;
  std::vector<FinishedItem> finished;  // oldest first
};

// A plain value with no locking of its own: the round loads it (or keeps it
// from the last round and appends the rows added since), works on it alone
// and stores it back. Failing operations change nothing.
class Outbox {
 public:
  // `rows` in queue order, `finished` oldest first. Only the newest
  // `max_finished` finished records are kept; they are not checked.
  static tl::expected<Outbox, OutboxError> from_rows(std::uint64_t max_items, std::uint64_t max_finished,
                                                     std::vector<OutboxItem> rows,
                                                     std::vector<FinishedItem> finished);

  // Adds `rows` after every item, in their order, as from_rows checks them
  // (Lane, then Conflict with an item or an earlier row); the capacity grows
  // to hold them. A failure adds nothing.
  tl::expected<void, OutboxError> append(std::vector<OutboxItem> rows);

  // Leases at most `limit` due Pending items, at most one per lane, in queue
  // order. Any unfinished item holds its lane: a later item of that lane is
  // never chosen while an earlier one waits, flies or stays rejected.
  std::vector<Picked> pick(std::int64_t now_ms, std::size_t limit);

  // Puts back to Pending, due now, every InFlight item leased at least
  // `timeout_ms` ago (the timeout counts as one day at most).
  std::vector<QueueId> reclaim(std::int64_t now_ms, std::uint64_t timeout_ms);

  // Acked. A late answer to a reclaimed item (Pending, attempts above 0) is
  // accepted; a second ack of an Acked item succeeds and changes nothing.
  tl::expected<void, OutboxError> ack(const QueueId& id);

  // Back to Pending after the back-off; gives the new next_at_ms. `attempt`
  // is the one its `Picked` carried; an older one is Stale. The relay's
  // `server_delay_ms` is a floor, and one day the ceiling of every delay.
  tl::expected<std::int64_t, OutboxError> retry(const QueueId& id, std::uint32_t attempt, std::int64_t now_ms,
                                                const Backoff& backoff, std::uint32_t jitter_permille,
                                                std::optional<std::uint64_t> server_delay_ms);

  // Rejected with the relay's status `code`; the item stays and holds its lane.
  tl::expected<void, OutboxError> fail(const QueueId& id, std::uint16_t code);

  // Moves Acked and Resolved items, in order, to the finished ring.
  void compact();

  OutboxSnapshot snapshot() const;

  const std::vector<OutboxItem>& items() const { return items_; }
  const std::deque<FinishedItem>& finished() const { return finished_; }
  std::uint64_t max_items() const { return max_items_; }
  std::uint64_t max_finished() const { return max_finished_; }

  // The item with that id, or null. Valid until the next compact.
  const OutboxItem* find(const QueueId& id) const;

 private:
  struct IdHash {
    std::size_t operator()(const QueueId& id) const;
  };
  struct LaneHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view lane) const { return std::hash<std::string_view>{}(lane); }
  };

  OutboxItem* find_mut(const QueueId& id);
  void trim_finished();
  std::uint32_t lane_number(std::string_view lane);  // handed out on first sight

  std::vector<OutboxItem> items_;
  std::vector<std::uint32_t> lane_of_;  // per item: its lane's number, for pick's seen-set
  std::uint32_t lane_count_ = 0;        // lane numbers handed out so far
  std::unordered_map<std::string, std::uint32_t, LaneHash, std::equal_to<>> lanes_;  // lane -> its number
  // Per item its arrival number, ascending: compact keeps the numbers, so
  // it never has to touch the index.
  std::vector<std::uint64_t> arrival_;
  std::uint64_t next_arrival_ = 0;
  std::unordered_map<QueueId, std::uint64_t, IdHash> index_;  // id -> arrival number
  std::deque<FinishedItem> finished_;                        // oldest first
  std::uint64_t max_items_ = 0;
  std::uint64_t max_finished_ = 0;
};

}  // namespace korvane::sync
