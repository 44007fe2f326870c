#include "relay/sync_round.hpp"

#include <map>
#include <optional>
#include <utility>
#include <vector>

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

// Every entry in flight becomes pending and due now; attempts and lease stay.
tl::expected<void, std::string> requeue_in_flight(Outbox& queue, std::int64_t now_ms) {
  bool any = false;
  for (const auto& item : queue.items()) any = any || item.state == ItemState::InFlight;
  if (!any) return {};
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
  return {};
}

}  // namespace

std::string queue_id_text(const QueueId& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[id[i] >> 4];
    out += kHex[id[i] & 0x0F];
  }
  return out;
}

tl::expected<RoundStats, std::string> sync_round(SharedBooks books, OutboxSender& sender, std::int64_t now_ms,
                                                 std::uint32_t jitter, std::uint64_t batch, bool first) {
  std::unique_lock lock(books.lock);
  auto loaded = hub::load_outbox(books.store, kRoundQueueCapacity, kRoundTombstones);
  if (!loaded) return tl::unexpected(hub::debug_text(loaded.error()));
  Outbox& queue = loaded->queue;

  if (first) {
    if (auto r = requeue_in_flight(queue, now_ms); !r) return tl::unexpected(std::move(r.error()));
  } else {
    static_cast<void>(queue.reclaim(now_ms, kLeaseMs));
  }

  std::map<QueueId, const std::string*> id_text;
  for (const std::string& id : loaded->ids) {
    if (auto q = hub::outbox_queue_id(id)) id_text.emplace(*q, &id);
  }

  std::vector<korvane::sync::Picked> picked = queue.pick(now_ms, static_cast<std::size_t>(batch));
  std::vector<BatchEntry> entries;
  entries.reserve(picked.size());
  for (const auto& p : picked) {
    auto found = id_text.find(p.id);
    if (found == id_text.end()) return tl::unexpected(std::string("outbox key missing"));
    auto entry = hub::rebuild_outbox_payload(books.store, *found->second);
    if (!entry) return tl::unexpected(hub::debug_text(entry.error()));
    entries.push_back(BatchEntry{*found->second, p.id, p.attempt, std::move(entry->lane), entry->digest,
                                 std::move(entry->payload)});
  }
  if (auto stored = hub::store_outbox_states(books.store, *loaded); !stored) {
    return tl::unexpected(hub::debug_text(stored.error()));
  }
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
        ++stats.retried;
        break;
      }
    }
    if (!applied) return tl::unexpected(std::string(korvane::sync::error_text(applied.error())));
  }
  queue.compact();

  lock.lock();
  if (auto stored = hub::store_outbox_states(books.store, *loaded); !stored) {
    return tl::unexpected(hub::debug_text(stored.error()));
  }
  auto pending = hub::pending_outbox_count(books.store);
  if (!pending) return tl::unexpected(hub::debug_text(pending.error()));
  stats.pending = *pending;
  return stats;
}

}  // namespace relay
