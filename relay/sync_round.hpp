#pragma once
// One sync round: bring the outbox queue up to date under the books' lock,
// pick the due entries (one per lane, at most `batch`), mark them in flight,
// release the lock, push them one by one, apply the outcomes with back-off,
// and write the states back under the lock again. The lock is never held
// while a request is out, nor across a whole load of a large outbox.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "domain/sync/outbox.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"
#include "relay/push.hpp"

namespace relay {

struct RoundStats {
  std::uint64_t attempted = 0;  // entries sent whose outcome was applied
  std::uint64_t accepted = 0;
  std::uint64_t rejected = 0;
  std::uint64_t retried = 0;    // Retry and RetryAfter
  std::uint64_t pending = 0;    // rows neither acked nor resolved after the write-back
  std::uint64_t token_refused = 0;  // of the retried: the relay refused the device token
  // Entries a round started at once would send: the first unfinished entry
  // of each lane, when it is pending and due by the round's instant.
  std::uint64_t due = 0;
  // The latest instant the relay asked this round's retried entries to wait
  // for (Retry-After); none when it asked nothing.
  std::optional<std::int64_t> wait_until_ms{};
  bool operator==(const RoundStats&) const = default;
};

// The books as the worker shares them with the commands: the store and the
// mutex that guards every use of it.
struct SharedBooks {
  std::mutex& lock;
  hub::Store& store;
};

inline constexpr std::uint64_t kRoundQueueCapacity = 100'000;
inline constexpr std::uint64_t kRoundTombstones = 100'000;
inline constexpr std::uint64_t kLeaseMs = 60'000;
inline constexpr std::uint64_t kBackoffBaseMs = 2'000;
inline constexpr std::uint64_t kBackoffCapMs = 600'000;

inline constexpr std::size_t kLoadSlice = 2'500;  // rows or tombstones read per hold of the lock in a whole load

// The outbox queue kept from one round to the next by whoever runs the rounds
// (the worker), so that a round reads only the rows added since the last one
// and writes only the rows whose state changed. It is loaded whole, a slice
// per hold of the lock, on first use, after a round that failed, and whenever
// the books may have changed in a way the round cannot follow: other books,
// another connection's commit, a schema change, an emptied table. Only the
// round touches it; the books' own connection changes the outbox only through
// hub::enqueue_outbox and the round's write-back.
class KeptOutbox {
 public:
  // The next round loads everything again.
  void forget() { loaded_.reset(); }
  // The queue as kept after the last round; none before one or after a failure.
  const hub::LoadedOutbox* loaded() const { return loaded_ ? &*loaded_ : nullptr; }

 private:
  friend tl::expected<RoundStats, std::string> sync_round(SharedBooks, KeptOutbox&, OutboxSender&, std::int64_t,
                                                          std::uint32_t, std::uint64_t, bool);
  std::optional<hub::LoadedOutbox> loaded_;
  const hub::Connection* books_ = nullptr;  // the connection it was read through
  hub::OutboxMark mark_;                     // read at its last use
};

// `first`: every entry in flight is due again at once, whatever its lease
// (a crash left it so); otherwise only leases of 60 s or more are reclaimed.
// `jitter` 0..999 (more counts as 999). The error is the store error's debug
// text, "outbox key missing", or the queue error's name; a failed round
// leaves `kept` empty.
tl::expected<RoundStats, std::string> sync_round(SharedBooks books, KeptOutbox& kept, OutboxSender& sender,
                                                 std::int64_t now_ms, std::uint32_t jitter, std::uint64_t batch,
                                                 bool first);

// A round over a queue of its own, loaded whole.
inline tl::expected<RoundStats, std::string> sync_round(SharedBooks books, OutboxSender& sender, std::int64_t now_ms,
                                                        std::uint32_t jitter, std::uint64_t batch, bool first) {
  KeptOutbox once;
  return sync_round(books, once, sender, now_ms, jitter, batch, first);
}

inline tl::expected<RoundStats, std::string> first_round(SharedBooks books, KeptOutbox& kept, OutboxSender& sender,
                                                         std::int64_t now_ms, std::uint32_t jitter,
                                                         std::uint64_t batch) {
  return sync_round(books, kept, sender, now_ms, jitter, batch, true);
}

inline tl::expected<RoundStats, std::string> next_round(SharedBooks books, KeptOutbox& kept, OutboxSender& sender,
                                                        std::int64_t now_ms, std::uint32_t jitter,
                                                        std::uint64_t batch) {
  return sync_round(books, kept, sender, now_ms, jitter, batch, false);
}

inline tl::expected<RoundStats, std::string> first_round(SharedBooks books, OutboxSender& sender, std::int64_t now_ms,
                                                         std::uint32_t jitter, std::uint64_t batch) {
  return sync_round(books, sender, now_ms, jitter, batch, true);
}

inline tl::expected<RoundStats, std::string> next_round(SharedBooks books, OutboxSender& sender, std::int64_t now_ms,
                                                        std::uint32_t jitter, std::uint64_t batch) {
  return sync_round(books, sender, now_ms, jitter, batch, false);
}

// 36-character lower-case 8-4-4-4-12 text of a queue id.
std::string queue_id_text(const korvane::sync::QueueId& id);

}  // namespace relay
