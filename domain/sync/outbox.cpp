/*
 * Keeps a queue of items in memory, hands out at most one per lane at a time and moves each
 * through its states until it is finished. items_, lane_of_ and arrival_ run in parallel, and
 * index_ maps an id to its arrival number rather than its position. pick puts a Pending item
 * InFlight; ack, retry, fail or reclaim take it on from there. Acked and Resolved items stay in
 * the list until compact moves them to a bounded history.
 */
#include "domain/sync/outbox.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

#include "domain/kernel/unicode.hpp"

namespace korvane::sync {
namespace {

__extension__ typedef unsigned __int128 u128;

constexpr std::size_t kMaxLaneScalars = 64;
constexpr std::uint64_t kOneDayMs = 86'400'000;
constexpr std::uint32_t kMaxJitterPermille = 999;
constexpr std::int64_t kMaxInstant = std::numeric_limits<std::int64_t>::max();
constexpr std::uint32_t kMaxAttempts = std::numeric_limits<std::uint32_t>::max();

// error_text indexes this by the enum's value, so the order must follow OutboxError.
constexpr std::string_view kErrorTexts[] = {"Full", "Conflict",    "WasRejected", "Lane",
                                            "Unknown", "NotInFlight", "Stale",    "NotRejected"};

// The limit counts scalars, not bytes: 64 two-byte letters pass with 128 bytes.
bool valid_lane(std::string_view lane) {
  if (lane.empty() || !kernel::unicode::is_valid_utf8(lane)) return false;
  return kernel::unicode::count_scalars(lane) <= kMaxLaneScalars;
}

// Holds at the maximum, since wrapping to 0 would make a sent item look never sent to ack.
std::uint32_t saturating_inc(std::uint32_t n) { return n == kMaxAttempts ? n : n + 1; }

// now - then, held at the 64-bit bounds.
std::int64_t saturating_elapsed(std::int64_t now, std::int64_t then) {
  std::int64_t d = 0;
  if (!__builtin_sub_overflow(now, then, &d)) return d;
  // Overflow needs operands of opposite sign, so the sign of now alone tells which bound was
  // passed.
  return now >= 0 ? kMaxInstant : std::numeric_limits<std::int64_t>::min();
}

// The wait before the next attempt: base doubled per earlier attempt, capped,
// halved, then up to just under twice that by the jitter; the relay's delay
// is a floor and one day the ceiling.
std::uint64_t backoff_delay(std::uint32_t attempt, const Backoff& b, std::uint32_t jitter_permille,
                            std::optional<std::uint64_t> server_delay_ms) {
  // Shifting a 64-bit value by 64 or more is undefined, hence the 63.
  const unsigned shift = std::min<std::uint32_t>(attempt, 63);
  std::uint64_t grown = std::numeric_limits<std::uint64_t>::max();
  // Shifts only when no bit would be lost; otherwise grown stays at the maximum and the cap
  // decides.
  if (b.base_ms <= (std::numeric_limits<std::uint64_t>::max() >> shift)) grown = b.base_ms << shift;
  // With base 1000, cap 60000 and attempt 3, grown is 8000 and half is 4000; a jitter of 500 adds
  // 2000, giving 6000.
  const std::uint64_t half = std::min(b.cap_ms, grown) / 2;
  const u128 jitter = static_cast<u128>(half) * std::min(jitter_permille, kMaxJitterPermille) / 1000;
  std::uint64_t delay = half + static_cast<std::uint64_t>(jitter);  // below 2 * half: fits
  // Applied after the cap, so the relay can ask for a longer wait than cap_ms.
  if (server_delay_ms) delay = std::max(delay, *server_delay_ms);
  return std::min(delay, kOneDayMs);
}

}  // namespace

std::string_view error_text(OutboxError e) { return kErrorTexts[static_cast<std::size_t>(e)]; }

std::size_t Outbox::IdHash::operator()(const QueueId& id) const {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  std::memcpy(&hi, id.data(), 8);
  std::memcpy(&lo, id.data() + 8, 8);
  // Version-7 ids share their leading time bytes; mix both halves.
  std::uint64_t h = hi * 0x9E3779B97F4A7C15ULL ^ lo;
  // Multiplying carries bits only upward; the shifts bring the high bits back down.
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}

tl::expected<Outbox, OutboxError> Outbox::from_rows(std::uint64_t max_items, std::uint64_t max_finished,
                                                    std::vector<OutboxItem> rows,
                                                    std::vector<FinishedItem> finished) {
  // Too many rows are refused, whereas too many finished items are merely trimmed below.
  if (rows.size() > max_items) return tl::unexpected(OutboxError::Full);

  Outbox q;
  q.max_items_ = max_items;
  q.max_finished_ = max_finished;
  q.index_.reserve(rows.size());
  q.lane_of_.reserve(rows.size());
  q.arrival_.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OutboxItem& row = rows[i];
    if (!valid_lane(row.lane)) return tl::unexpected(OutboxError::Lane);
    if (!q.index_.emplace(row.id, i).second) return tl::unexpected(OutboxError::Conflict);
    q.lane_of_.push_back(q.lane_number(row.lane));
    q.arrival_.push_back(i);
  }
  // Moved only now, because the loop above still reads the rows. At load an item's arrival number
  // equals its position.
  q.items_ = std::move(rows);
  q.next_arrival_ = q.items_.size();

  // Drops from the front, where the oldest entries are, as compact adds at the back: 10 finished
  // with a maximum of 4 lose the first 6.
  const std::size_t drop =
      finished.size() > max_finished ? finished.size() - static_cast<std::size_t>(max_finished) : 0;
  q.finished_.assign(std::make_move_iterator(finished.begin() + static_cast<std::ptrdiff_t>(drop)),
                     std::make_move_iterator(finished.end()));
  return q;
}

// Numbers are handed out without gaps from 0, so pick can use them to index a vector of
// lane_count_ flags.
std::uint32_t Outbox::lane_number(std::string_view lane) {
  const auto found = lanes_.find(lane);
  if (found != lanes_.end()) return found->second;
  lanes_.emplace(std::string(lane), lane_count_);
  return lane_count_++;
}

tl::expected<void, OutboxError> Outbox::append(std::vector<OutboxItem> rows) {
  std::unordered_set<QueueId, IdHash> added;
  added.reserve(rows.size());
  // The whole batch is checked before anything is stored, so a refused one leaves the queue as it
  // was. `added` catches an id repeated inside the batch.
  for (const OutboxItem& row : rows) {
    if (!valid_lane(row.lane)) return tl::unexpected(OutboxError::Lane);
    if (index_.contains(row.id) || !added.insert(row.id).second) return tl::unexpected(OutboxError::Conflict);
  }
  index_.reserve(items_.size() + rows.size());
  for (OutboxItem& row : rows) {
    // Arrival and position part ways after compact: if the first of items 0, 1, 2 leaves, the next
    // one appended gets arrival 3 at position 2.
    index_.emplace(row.id, next_arrival_);
    arrival_.push_back(next_arrival_++);
    lane_of_.push_back(lane_number(row.lane));
    items_.push_back(std::move(row));
  }
  // Appending raises the maximum where needed instead of answering Full.
  max_items_ = std::max<std::uint64_t>(max_items_, items_.size());
  return {};
}

std::vector<Picked> Outbox::pick(std::int64_t now_ms, std::size_t limit) {
  std::vector<Picked> picked;
  if (limit == 0) return picked;
  std::vector<bool> seen(lane_count_, false);
  for (std::size_t i = 0; i < items_.size() && picked.size() < limit; ++i) {
    OutboxItem& item = items_[i];
    // Finished items do not hold their lane, so the next one can go before compact runs.
    if (item.state == ItemState::Acked || item.state == ItemState::Resolved) continue;
    const std::uint32_t lane = lane_of_[i];
    if (seen[lane]) continue;
    // Marked before the state is tested: a lane's first unfinished item blocks those behind it
    // while it is in flight, waiting or rejected, which keeps the lane in order.
    seen[lane] = true;
    if (item.state != ItemState::Pending || item.next_at_ms > now_ms) continue;
    item.state = ItemState::InFlight;
    item.sent_at_ms = now_ms;
    item.attempts = saturating_inc(item.attempts);
    // Gives the attempt number from 0; retry expects this same number back.
    picked.push_back(Picked{item.id, item.attempts - 1});
  }
  return picked;
}

std::vector<QueueId> Outbox::reclaim(std::int64_t now_ms, std::uint64_t timeout_ms) {
  const auto timeout = static_cast<std::int64_t>(std::min(timeout_ms, kOneDayMs));
  std::vector<QueueId> back;
  for (OutboxItem& item : items_) {
    if (item.state != ItemState::InFlight) continue;
    // If the clock was set back, the elapsed time is negative and the item stays in flight.
    if (saturating_elapsed(now_ms, item.sent_at_ms) < timeout) continue;
    item.state = ItemState::Pending;
    // attempts is left alone, so the next pick counts one higher and a late retry for the old send
    // is told apart.
    item.next_at_ms = now_ms;
    back.push_back(item.id);
  }
  return back;
}

tl::expected<void, OutboxError> Outbox::ack(const QueueId& id) {
  OutboxItem* item = find_mut(id);
  if (item == nullptr) return tl::unexpected(OutboxError::Unknown);
  switch (item->state) {
    case ItemState::Pending:
      // A Pending item with attempts was sent earlier and then reclaimed or retried, so a late ack
      // still counts. With 0 it was never handed out.
      if (item->attempts == 0) return tl::unexpected(OutboxError::NotInFlight);
      item->state = ItemState::Acked;
      return {};
    case ItemState::InFlight:
      item->state = ItemState::Acked;
      return {};
    case ItemState::Acked:
      // A repeated ack succeeds and changes nothing.
      return {};
    case ItemState::Rejected:
    case ItemState::Resolved:
      break;
  }
  return tl::unexpected(OutboxError::WasRejected);
}

tl::expected<std::int64_t, OutboxError> Outbox::retry(const QueueId& id, std::uint32_t attempt,
                                                      std::int64_t now_ms, const Backoff& backoff,
                                                      std::uint32_t jitter_permille,
                                                      std::optional<std::uint64_t> server_delay_ms) {
  OutboxItem* item = find_mut(id);
  if (item == nullptr) return tl::unexpected(OutboxError::Unknown);
  if (item->state != ItemState::InFlight) return tl::unexpected(OutboxError::NotInFlight);
  // After a reclaim and a second pick, attempts is 2; an answer for attempt 0 expects 1 and is
  // Stale.
  if (item->attempts != saturating_inc(attempt)) return tl::unexpected(OutboxError::Stale);

  const std::uint64_t delay = backoff_delay(attempt, backoff, jitter_permille, server_delay_ms);
  std::int64_t next = 0;
  // delay is at most one day, so it fits a signed instant.
  if (__builtin_add_overflow(now_ms, static_cast<std::int64_t>(delay), &next)) next = kMaxInstant;
  item->next_at_ms = next;
  item->state = ItemState::Pending;
  return next;
}

tl::expected<void, OutboxError> Outbox::fail(const QueueId& id, std::uint16_t code) {
  OutboxItem* item = find_mut(id);
  if (item == nullptr) return tl::unexpected(OutboxError::Unknown);
  if (item->state != ItemState::InFlight) return tl::unexpected(OutboxError::NotInFlight);
  // A rejected item is kept by compact and goes on holding its lane in pick.
  item->state = ItemState::Rejected;
  item->fail_code = code;
  return {};
}

void Outbox::compact() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    OutboxItem& item = items_[i];
    const bool leaves = item.state == ItemState::Acked || item.state == ItemState::Resolved;
    if (leaves) {
      // Must come before the entry is overwritten by a later item, as the id is read from it.
      index_.erase(item.id);
      finished_.push_back(
          FinishedItem{std::move(item.lane), item.id, item.digest, item.state == ItemState::Resolved});
      continue;
    }
    if (kept != i) {
      // Items move down in order, so arrival_ stays ascending as find's binary search requires,
      // and index_ needs no rewrite.
      items_[kept] = std::move(item);
      lane_of_[kept] = lane_of_[i];
      arrival_[kept] = arrival_[i];
    }
    ++kept;
  }
  items_.resize(kept);
  lane_of_.resize(kept);
  arrival_.resize(kept);
  trim_finished();
}

OutboxSnapshot Outbox::snapshot() const {
  // Copies both lists with states unchanged; lane numbers, arrivals and the index are left out,
  // since from_rows rebuilds them.
  return OutboxSnapshot{items_, std::vector<FinishedItem>(finished_.begin(), finished_.end())};
}

const OutboxItem* Outbox::find(const QueueId& id) const {
  const auto it = index_.find(id);
  if (it == index_.end()) return nullptr;
  // Arrival numbers ascend with the items, and every indexed one is there.
  const auto at = std::lower_bound(arrival_.begin(), arrival_.end(), it->second);
  return &items_[static_cast<std::size_t>(at - arrival_.begin())];
}

// Casting const away is allowed here because this method runs on a non-const queue.
OutboxItem* Outbox::find_mut(const QueueId& id) { return const_cast<OutboxItem*>(find(id)); }

void Outbox::trim_finished() {
  while (finished_.size() > max_finished_) finished_.pop_front();
}

}  // namespace korvane::sync
