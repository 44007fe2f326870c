#include "relay/sync_round.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "hub/error.hpp"
#include "hub/outbox.hpp"
#include "hub/outbox_rebuild.hpp"

namespace relay {
namespace {

using korvane::sync::ItemState;
using korvane::sync::Outbox;
using korvane::sync::QueueId;

struct BatchEntry {
  std::string id_text;
  QueueId queue_id{};
  std::uint32_t attempt = 0;  // the entry's attempt count before this send
  std::string lane;
  std::int64_t digest = 0;
  std::string payload;
};

// Every entry in flight becomes pending and due now; attempts and lease
// stay. Answers the ids requeued.
tl::expected<std::vector<QueueId>, std::string> requeue_in_flight(Outbox& queue, std::int64_t now_ms) {
  std::vector<QueueId> requeued;
  for (const auto& item : queue.items()) {
    if (item.state == ItemState::InFlight) requeued.push_back(item.id);
  }
  if (requeued.empty()) return requeued;
  korvane::sync::OutboxSnapshot snap = queue.snapshot();
  for (auto& item : snap.items) {
    if (item.state != ItemState::InFlight) continue;
    item.state = ItemState::Pending;
    item.next_at_ms = now_ms;
  }
  auto rebuilt = Outbox::from_rows(queue.max_items(), queue.max_finished(), std::move(snap.items),
                                   std::vector<korvane::sync::FinishedItem>(snap.finished.begin(), snap.finished.end()));
  if (!rebuilt) return tl::unexpected(std::string(korvane::sync::error_text(rebuilt.error())));
  queue = std::move(*rebuilt);
  return requeued;
}

}  // namespace

std::string queue_id_text(const QueueId& id) { return kernel::uuid_text(id); }

namespace {

// A kept queue still matches the tables when they were read through the same
// connection, nothing but new rows changed them since, and the outbox was not
// emptied with its counter reset.
bool follows(const hub::OutboxMark& now, const hub::OutboxMark& kept, std::int64_t last_seq) {
  return now.watch == kept.watch && now.edits == kept.edits && now.data_version == kept.data_version &&
         now.schema_version == kept.schema_version && now.sequence >= last_seq;
}

constexpr int kSlicedLoadTries = 3;  // loads in slices spoilt by other connections' commits before one in one hold
constexpr std::chrono::microseconds kSlicePause{500};  // between two slices of a load

// Loads the whole outbox a slice per hold of the lock, from the mark read with
// the first slice. Returns with the lock free; none when the tables changed
// otherwise than by postings meanwhile (another connection's commit).
tl::expected<std::optional<std::pair<hub::LoadedOutbox, hub::OutboxMark>>, std::string> load_in_slices(
    SharedBooks books) {
  hub::OutboxLoad load;
  std::optional<hub::OutboxMark> start;
  while (!load.done) {
    // A command waiting for the books is woken when a slice lets them go,
    // but would find them taken again at once without this pause.
    if (start) std::this_thread::sleep_for(kSlicePause);
    std::lock_guard hold(books.lock);
    auto mark = hub::outbox_mark(books.store);
    if (!mark) return tl::unexpected(hub::debug_text(mark.error()));
    if (!start) start = *mark;
    if (!follows(*mark, *start, load.last_seq)) return std::nullopt;
    if (auto read = hub::load_outbox_slice(books.store, load, kLoadSlice); !read) {
      return tl::unexpected(hub::debug_text(read.error()));
    }
  }
  auto loaded = hub::finish_outbox_load(std::move(load), kRoundQueueCapacity, kRoundTombstones);
  if (!loaded) return tl::unexpected(hub::debug_text(loaded.error()));
  return std::make_pair(std::move(*loaded), *start);
}

std::uint64_t outstanding(const Outbox& queue) {
  std::uint64_t n = 0;
  for (const auto& item : queue.items()) {
    n += item.state != ItemState::Acked && item.state != ItemState::Resolved ? 1 : 0;
  }
  return n;
}

// What the queue's pick at `now_ms` would take, without the batch's bound.
std::uint64_t due_now(const Outbox& queue, std::int64_t now_ms) {
  std::set<std::string_view> held;  // lanes whose first unfinished entry was seen
  std::uint64_t n = 0;
  for (const auto& item : queue.items()) {
    if (item.state == ItemState::Acked || item.state == ItemState::Resolved) continue;
    if (!held.insert(item.lane).second) continue;
    n += item.state == ItemState::Pending && item.next_at_ms <= now_ms ? 1 : 0;
  }
  return n;
}

}  // namespace

tl::expected<RoundStats, std::string> sync_round(SharedBooks books, KeptOutbox& kept, OutboxSender& sender,
                                                 std::int64_t now_ms, std::uint32_t jitter, std::uint64_t batch,
                                                 bool first) {
  // Taken out for the round and put back only when it ends well: a failure or
  // an exception anywhere leaves nothing kept, and the next round loads all.
  std::optional<hub::LoadedOutbox> loaded = std::move(kept.loaded_);
  kept.loaded_.reset();
  hub::OutboxMark mark = kept.mark_;
  const hub::Connection* const connection = &books.store.connection();
  if (kept.books_ != connection) loaded.reset();

  std::unique_lock lock(books.lock, std::defer_lock);
  hub::OutboxMark now_mark;
  for (int tries = 1;; ++tries) {
    if (!loaded) {
      auto sliced = load_in_slices(books);
      if (!sliced) return tl::unexpected(std::move(sliced.error()));
      if (*sliced) {
        loaded = std::move((*sliced)->first);
        mark = (*sliced)->second;
      }
    }
    lock.lock();
    auto read = hub::outbox_mark(books.store);
    if (!read) return tl::unexpected(hub::debug_text(read.error()));
    now_mark = *read;
    if (loaded && follows(now_mark, mark, loaded->last_seq)) break;
    loaded.reset();
    if (tries == kSlicedLoadTries) {
      // Other connections keep writing: one whole load in this hold.
      auto whole = hub::load_outbox(books.store, kRoundQueueCapacity, kRoundTombstones);
      if (!whole) return tl::unexpected(hub::debug_text(whole.error()));
      loaded = std::move(*whole);
      break;
    }
    lock.unlock();
  }
  mark = now_mark;
  if (auto added = hub::catch_up_outbox(books.store, *loaded); !added) {
    return tl::unexpected(hub::debug_text(added.error()));
  }
  Outbox& queue = loaded->queue;

  // The rows this hold changes: the ones put back in the queue and the picked.
  std::vector<QueueId> touched;
  if (first) {
    auto requeued = requeue_in_flight(queue, now_ms);
    if (!requeued) return tl::unexpected(std::move(requeued.error()));
    touched = std::move(*requeued);
  } else {
    touched = queue.reclaim(now_ms, kLeaseMs);
  }

  std::vector<korvane::sync::Picked> picked = queue.pick(now_ms, static_cast<std::size_t>(batch));
  for (const auto& p : picked) touched.push_back(p.id);
  std::vector<BatchEntry> entries;
  entries.reserve(picked.size());
  for (const auto& p : picked) {
    const auto row = hub::outbox_row(*loaded, p.id);
    if (!row) return tl::unexpected(std::string("outbox key missing"));
    const std::string& id = loaded->ids[*row];
    auto entry = hub::rebuild_outbox_payload(books.store, id);
    if (!entry) return tl::unexpected(hub::debug_text(entry.error()));
    entries.push_back(BatchEntry{id, p.id, p.attempt, std::move(entry->lane), entry->digest,
                                 std::move(entry->payload)});
  }
  if (auto stored = hub::store_outbox_changes(books.store, *loaded, hub::outbox_changes(*loaded, touched)); !stored) {
    return tl::unexpected(hub::debug_text(stored.error()));
  }
  // The write-back's own updates are the kept queue's.
  auto leased_mark = hub::outbox_mark(books.store);
  if (!leased_mark) return tl::unexpected(hub::debug_text(leased_mark.error()));
  mark = *leased_mark;
  lock.unlock();

  std::vector<PushOutcome> outcomes;
  outcomes.reserve(entries.size());
  for (const auto& e : entries) {
    outcomes.push_back(sender.push(e.lane, queue_id_text(e.queue_id), e.digest, e.payload));
  }

  RoundStats stats;
  const korvane::sync::Backoff backoff{kBackoffBaseMs, kBackoffCapMs};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const BatchEntry& e = entries[i];
    const PushOutcome& o = outcomes[i];
    ++stats.attempted;
    tl::expected<void, korvane::sync::OutboxError> applied;
    switch (o.kind) {
      case PushOutcome::Kind::Accepted:
        applied = queue.ack(e.queue_id);
        ++stats.accepted;
        break;
      case PushOutcome::Kind::Rejected:
        applied = queue.fail(e.queue_id, o.status);
        ++stats.rejected;
        break;
      case PushOutcome::Kind::Retry:
      case PushOutcome::Kind::RetryAfter: {
        std::optional<std::uint64_t> server_delay;
        if (o.kind == PushOutcome::Kind::RetryAfter) server_delay = o.delay_ms;
        auto next = queue.retry(e.queue_id, e.attempt, now_ms, backoff, jitter, server_delay);
        if (!next) applied = tl::unexpected(next.error());
        if (next && server_delay) stats.wait_until_ms = std::max(stats.wait_until_ms.value_or(*next), *next);
        ++stats.retried;
        if (o.token_refused) ++stats.token_refused;
        break;
      }
    }
    if (!applied) return tl::unexpected(std::string(korvane::sync::error_text(applied.error())));
  }
  queue.compact();
  const hub::OutboxChanges changes = hub::outbox_changes(*loaded);  // found before the books are taken again

  lock.lock();
  auto end_mark = hub::outbox_mark(books.store);
  if (!end_mark) return tl::unexpected(hub::debug_text(end_mark.error()));
  if (auto stored = hub::store_outbox_changes(books.store, *loaded, changes); !stored) {
    return tl::unexpected(hub::debug_text(stored.error()));
  }
  if (!follows(*end_mark, mark, loaded->last_seq)) {
    // The tables changed otherwise than by postings while the entries were
    // out: they say what is outstanding, and the next round loads them again.
    auto pending = hub::pending_outbox_count(books.store);
    if (!pending) return tl::unexpected(hub::debug_text(pending.error()));
    stats.pending = *pending;
    stats.due = due_now(loaded->queue, now_ms);
    return stats;
  }
  // Rows our own postings added meanwhile count as outstanding too.
  if (auto added = hub::catch_up_outbox(books.store, *loaded); !added) {
    return tl::unexpected(hub::debug_text(added.error()));
  }
  // The write-back's own updates and deletes are the kept queue's.
  auto stored_mark = hub::outbox_mark(books.store);
  if (!stored_mark) return tl::unexpected(hub::debug_text(stored_mark.error()));
  lock.unlock();

  hub::drop_left_rows(*loaded);
  stats.pending = outstanding(loaded->queue);
  stats.due = due_now(loaded->queue, now_ms);
  kept.loaded_ = std::move(loaded);
  kept.books_ = connection;
  kept.mark_ = *stored_mark;
  return stats;
}

}  // namespace relay
