#include "hub/outbox.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "domain/kernel/ids.hpp"
#include "hub/journal.hpp"
#include "hub/query.hpp"

namespace hub {

namespace {

using korvane::sync::FinishedItem;
using korvane::sync::ItemState;
using korvane::sync::OutboxItem;
using korvane::sync::QueueId;

HubError corrupt() { return HubError(HubErrorKind::Corrupt); }

struct QueueIdHash {
  std::size_t operator()(const QueueId& id) const {
    std::uint64_t h = 0;
    for (std::size_t i = 8; i < 16; ++i) h = h << 8 | id[i];  // the hashed half of every queue id
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// The version-7 uuid that keeps `time`'s first six bytes and takes the rest
// from the FNV-1a of the whole id text.
QueueId hashed_queue_id(const std::array<std::uint8_t, 16>& time, std::string_view whole) {
  const auto h = static_cast<std::uint64_t>(fnv1a64(whole));
  std::array<std::uint8_t, 8> hb{};
  for (std::size_t i = 0; i < 8; ++i) hb[i] = static_cast<std::uint8_t>(h >> (56 - 8 * i));
  return QueueId{time[0],
                 time[1],
                 time[2],
                 time[3],
                 time[4],
                 time[5],
                 static_cast<std::uint8_t>(0x70 | (hb[0] & 0x0F)),
                 hb[1],
                 static_cast<std::uint8_t>(0x80 | (hb[2] & 0x3F)),
                 hb[1],
                 hb[2],
                 hb[3],
                 hb[4],
                 hb[5],
                 hb[6],
                 hb[7]};
}

// The first ":"-separated part of `rest` that is a version-7 uuid text; all
// zero bytes when none is (only the time is taken from it).
std::array<std::uint8_t, 16> first_uuid_time(std::string_view rest) {
  std::array<std::uint8_t, 16> bytes{};
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view part = rest.substr(0, colon);
    if (kernel::detail::parse_uuid7(part, bytes)) return bytes;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

std::int64_t fnv1a64(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return static_cast<std::int64_t>(h);
}

std::optional<QueueId> outbox_queue_id(std::string_view id) {
  const auto colon = id.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = id.substr(0, colon);
  const std::string_view rest = id.substr(colon + 1);
  if (rest.find(':') != std::string_view::npos) return hashed_queue_id(first_uuid_time(rest), id);
  std::array<std::uint8_t, 16> uuid{};
  if (!kernel::detail::parse_uuid7(rest, uuid)) return std::nullopt;
  if (prefix == "command") return uuid;
  return hashed_queue_id(uuid, id);
}

std::string outbox_state_text(ItemState state, std::uint16_t fail_code) {
  switch (state) {
    case ItemState::Pending: return "pending";
    case ItemState::InFlight: return "in_flight";
    case ItemState::Acked: return "acked";
    case ItemState::Rejected: return "rejected:" + std::to_string(fail_code);
    case ItemState::Resolved: return "resolved";
  }
  return "pending";
}

std::optional<StoredState> read_outbox_state(std::string_view text) {
  if (text == "pending") return StoredState{ItemState::Pending, 0};
  if (text == "in_flight") return StoredState{ItemState::InFlight, 0};
  if (text == "acked") return StoredState{ItemState::Acked, 0};
  if (text == "resolved") return StoredState{ItemState::Resolved, 0};
  constexpr std::string_view kRejected = "rejected:";
  if (text.substr(0, kRejected.size()) != kRejected) return std::nullopt;
  std::string_view code = text.substr(kRejected.size());
  if (!code.empty() && code.front() == '+') code.remove_prefix(1);
  if (code.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : code) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return StoredState{ItemState::Rejected, static_cast<std::uint16_t>(value)};
}

HubResult<void> enqueue_outbox(Store& store, std::string_view id, std::string_view lane, std::int64_t digest,
                               std::string_view payload) {
  auto journalled = journal::record_sent(store.connection(), id, payload);
  if (!journalled) return tl::unexpected(journalled.error());
  auto stmt = store.prepare("INSERT INTO outbox (id, lane, digest, state, payload) VALUES (?1, ?2, ?3, 'pending', ?4)");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  const Param params[] = {id, lane, digest, std::string_view(*journalled)};
  if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
  if (auto ran = stmt->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  return {};
}

HubResult<LoadedOutbox> load_outbox(Store& store, std::uint64_t max_items, std::uint64_t max_finished) {
  Connection& conn = store.connection();
  std::vector<std::string> ids;
  auto rows = read_list(conn, "SELECT id, lane, digest, state, attempts, next_at_ms, sent_at_ms FROM outbox ORDER BY seq",
                        {}, [&ids](const Statement& row) -> HubResult<OutboxItem> {
                          auto cols = read_columns<col::Text, col::Text, col::Integer, col::Text, col::Uint32,
                                                   col::Integer, col::Integer>(row);
                          if (!cols) return tl::unexpected(map_sql_error(cols.error()));
                          auto& [id, lane, digest, state_text, attempts, next_at_ms, sent_at_ms] = *cols;
                          auto queue_id = outbox_queue_id(id);
                          auto state = read_outbox_state(state_text);
                          if (!queue_id || !state) return tl::unexpected(corrupt());
                          ids.push_back(std::move(id));
                          return OutboxItem{std::move(lane), *queue_id, digest,      next_at_ms,
                                            sent_at_ms,      state->state, state->fail_code, attempts};
                        });
  if (!rows) return tl::unexpected(rows.error());

  auto finished =
      read_list(conn, "SELECT id, lane, digest, rejected FROM outbox_tombstones ORDER BY seq", {},
                [](const Statement& row) -> HubResult<FinishedItem> {
                  auto cols = read_columns<col::Text, col::Text, col::Integer, col::Flag>(row);
                  if (!cols) return tl::unexpected(map_sql_error(cols.error()));
                  auto& [id, lane, digest, rejected] = *cols;
                  auto queue_id = outbox_queue_id(id);
                  if (!queue_id) return tl::unexpected(corrupt());
                  return FinishedItem{std::move(lane), *queue_id, digest, rejected};
                });
  if (!finished) return tl::unexpected(finished.error());

  const std::uint64_t limit = std::max<std::uint64_t>(max_items, rows->size());
  auto queue = korvane::sync::Outbox::from_rows(limit, max_finished, std::move(*rows), std::move(*finished));
  if (!queue) return tl::unexpected(corrupt());
  return LoadedOutbox{std::move(*queue), std::move(ids)};
}

HubResult<void> store_outbox_states(Store& store, const korvane::sync::Outbox& queue,
                                    const std::vector<std::string>& ids) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  Connection& conn = store.connection();
  // Unchanged rows are only compared, never rewritten: the stored result is
  // the same and most rows of a round do not change.
  auto update = conn.prepare(
      "UPDATE outbox SET state = ?2, attempts = ?3, next_at_ms = ?4, sent_at_ms = ?5 WHERE id = ?1 "
      "AND (state IS NOT ?2 OR attempts IS NOT ?3 OR next_at_ms IS NOT ?4 OR sent_at_ms IS NOT ?5)");
  if (!update) return tl::unexpected(map_sql_error(update.error()));
  std::optional<Statement> remove;
  std::optional<Statement> bury;
  // Finished records by queue id, built on first need; the first record of
  // an id wins, as a scan of the ring oldest first would find it.
  std::optional<std::unordered_map<QueueId, const FinishedItem*, QueueIdHash>> finished_by_id;

  for (const std::string& id : ids) {
    const auto queue_id = outbox_queue_id(id);
    if (!queue_id) return tl::unexpected(corrupt());
    if (const OutboxItem* item = queue.find(*queue_id)) {
      const std::string state = outbox_state_text(item->state, item->fail_code);
      const Param params[] = {std::string_view(id), std::string_view(state), static_cast<std::int64_t>(item->attempts),
                              item->next_at_ms, item->sent_at_ms};
      if (auto bound = bind_params(*update, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
      if (auto ran = update->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
      update->reset();
      continue;
    }
    if (!remove) {
      auto prepared = conn.prepare("DELETE FROM outbox WHERE id = ?1");
      if (!prepared) return tl::unexpected(map_sql_error(prepared.error()));
      remove = std::move(*prepared);
    }
    const Param key[] = {std::string_view(id)};
    if (auto bound = bind_params(*remove, key); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto ran = remove->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
    remove->reset();

    if (!finished_by_id) {
      finished_by_id.emplace();
      finished_by_id->reserve(queue.finished().size());
      for (const FinishedItem& f : queue.finished()) finished_by_id->emplace(f.id, &f);
    }
    const auto found = finished_by_id->find(*queue_id);
    if (found == finished_by_id->end()) continue;  // fell out of the ring: no tombstone
    if (!bury) {
      auto prepared =
          conn.prepare("INSERT OR IGNORE INTO outbox_tombstones (id, lane, digest, rejected) VALUES (?1, ?2, ?3, ?4)");
      if (!prepared) return tl::unexpected(map_sql_error(prepared.error()));
      bury = std::move(*prepared);
    }
    const FinishedItem& f = *found->second;
    const Param params[] = {std::string_view(id), std::string_view(f.lane), f.digest,
                            static_cast<std::int64_t>(f.rejected ? 1 : 0)};
    if (auto bound = bind_params(*bury, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto ran = bury->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
    bury->reset();
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

HubResult<std::uint64_t> pending_outbox_count(Store& store) {
  auto count = required(query_row<col::Integer>(
      store.connection(), "SELECT COUNT(*) FROM outbox WHERE state NOT IN ('acked', 'resolved')"));
  if (!count) return tl::unexpected(count.error());
  return static_cast<std::uint64_t>(std::max<std::int64_t>(*count, 0));
}

HubResult<std::vector<RejectedEntry>> rejected_outbox_entries(Store& store) {
  return read_list(store.connection(), "SELECT id, lane, state FROM outbox WHERE state LIKE 'rejected:%' ORDER BY seq",
                   {}, [](const Statement& row) -> HubResult<RejectedEntry> {
                     auto cols = read_columns<col::Text, col::Text, col::Text>(row);
                     if (!cols) return tl::unexpected(map_sql_error(cols.error()));
                     auto& [id, lane, state] = *cols;
                     return RejectedEntry{std::move(id), std::move(lane), std::move(state)};
                   });
}

}  // namespace hub
