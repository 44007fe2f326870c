#include "hub/outbox.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/kernel/fnv.hpp"
#include "domain/kernel/ids.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/journal.hpp"
#include "hub/query.hpp"
#include "hub/values.hpp"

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
  return kernel::uuid7_with_hash(time, kernel::fnv1a64(whole));
}

// The first ":"-separated part of `rest` that is a version-7 uuid text; all
// zero bytes when none is (only the time is taken from it).
std::array<std::uint8_t, 16> first_uuid_time(std::string_view rest) {
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view part = rest.substr(0, colon);
    if (const auto bytes = kernel::parse_uuid7(part)) return *bytes;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

std::int64_t fnv1a64(std::string_view text) { return static_cast<std::int64_t>(kernel::fnv1a64(text)); }

std::optional<QueueId> outbox_queue_id(std::string_view id) {
  const auto colon = id.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = id.substr(0, colon);
  const std::string_view rest = id.substr(colon + 1);
  if (rest.find(':') != std::string_view::npos) return hashed_queue_id(first_uuid_time(rest), id);
  const auto uuid = kernel::parse_uuid7(rest);
  if (!uuid) return std::nullopt;
  if (prefix == "command") return *uuid;
  return hashed_queue_id(*uuid, id);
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

namespace {

HubResult<void> insert_outbox(Store& store, std::string_view id, std::string_view lane, std::int64_t digest,
                              HubResult<std::string> journalled) {
  if (!journalled) return tl::unexpected(journalled.error());
  auto stmt = store.connection().prepare_kept(
      "INSERT INTO outbox (id, lane, digest, state, payload) VALUES (?1, ?2, ?3, 'pending', ?4)");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  const Param params[] = {id, lane, digest, std::string_view(*journalled)};
  if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
  if (auto ran = stmt->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  return {};
}

}  // namespace

HubResult<void> enqueue_outbox(Store& store, std::string_view id, std::string_view lane, std::int64_t digest,
                               std::string_view payload) {
  return insert_outbox(store, id, lane, digest, journal::record_sent(store.connection(), id, payload));
}

HubResult<void> enqueue_outbox(Store& store, std::string_view id, std::string_view lane, std::int64_t digest,
                               std::string_view payload, const journal::Head& top) {
  return insert_outbox(store, id, lane, digest, journal::record_sent(store.connection(), id, payload, top));
}

namespace {

// Column reads of the load, with the rules of the store's typed reads (a
// text column holds UTF-8 text, an integer column an integer in range) and
// their error texts; ASCII text skips the UTF-8 decoding.
SqlResult<std::string_view> text_column(const Statement& row, int i) {
  if (row.column_type(i) != ColumnType::Text) return tl::unexpected(column_type_failure(row, i));
  const std::string_view text = row.column_text(i);
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii && !kernel::unicode::is_valid_utf8(text)) return tl::unexpected(text_encoding_failure(i));
  return text;
}

SqlResult<std::int64_t> int_column(const Statement& row, int i, std::int64_t low, std::int64_t high) {
  if (row.column_type(i) != ColumnType::Integer) return tl::unexpected(column_type_failure(row, i));
  const std::int64_t v = row.column_int64(i);
  if (v < low || v > high) return tl::unexpected(out_of_range_failure(v, i));
  return v;
}

constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

// Steps every row of `sql`, with its parameters bound, through `read`,
// which answers a failure or nothing.
template <class Read>
HubResult<void> each_row(Connection& conn, const char* sql, std::initializer_list<Param> params, Read&& read) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  if (auto bound = bind_params(*stmt, Params(params.begin(), params.size())); !bound) {
    return tl::unexpected(map_sql_error(bound.error()));
  }
  for (;;) {
    auto more = stmt->step();
    if (!more) return tl::unexpected(map_sql_error(more.error()));
    if (!*more) return {};
    if (auto done = read(static_cast<const Statement&>(*stmt)); !done) {
      stmt->reset();
      return done;
    }
  }
}

// Binds `params`, runs the statement and makes it ready for the next use.
HubResult<void> run_with(Statement& stmt, Params params) {
  if (auto bound = bind_params(stmt, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
  if (auto ran = stmt.run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  stmt.reset();
  return {};
}

// A slice's LIMIT: 0 asks for every row left.
std::int64_t limit_of(std::size_t slice) { return slice == 0 ? -1 : static_cast<std::int64_t>(slice); }

StoredRow stored_row(const OutboxItem& item) {
  return StoredRow{item.id, item.state, item.state == ItemState::Rejected ? item.fail_code : std::uint16_t{0},
                   item.attempts, item.next_at_ms, item.sent_at_ms};
}

// Reads at most `slice` rows (0: all) with seq above `after`, in seq order,
// appending to the three lists and raising `last_seq`; answers the number read.
HubResult<std::size_t> read_rows(Connection& conn, std::int64_t after, std::size_t slice,
                                 std::vector<OutboxItem>& rows, std::vector<std::string>& ids,
                                 std::vector<StoredRow>& stored, std::int64_t& last_seq) {
  std::size_t read_now = 0;
  auto read = each_row(
      conn,
      "SELECT id, lane, digest, state, attempts, next_at_ms, sent_at_ms, seq FROM outbox WHERE seq > ?1 ORDER BY seq "
      "LIMIT ?2",
      {after, limit_of(slice)}, [&](const Statement& row) -> HubResult<void> {
        auto id = text_column(row, 0);
        auto lane = id ? text_column(row, 1) : tl::unexpected(id.error());
        auto digest = lane ? int_column(row, 2, kMin64, kMax64) : tl::unexpected(lane.error());
        auto state_text = digest ? text_column(row, 3) : tl::unexpected(digest.error());
        auto attempts = state_text ? int_column(row, 4, 0, 0xFFFFFFFF) : tl::unexpected(state_text.error());
        auto next_at_ms = attempts ? int_column(row, 5, kMin64, kMax64) : tl::unexpected(attempts.error());
        auto sent_at_ms = next_at_ms ? int_column(row, 6, kMin64, kMax64) : tl::unexpected(next_at_ms.error());
        if (!sent_at_ms) return tl::unexpected(map_sql_error(sent_at_ms.error()));
        const std::int64_t seq = row.column_int64(7);  // the INTEGER PRIMARY KEY: always an integer
        const auto queue_id = outbox_queue_id(*id);
        const auto state = read_outbox_state(*state_text);
        if (!queue_id || !state) return tl::unexpected(corrupt());
        rows.push_back(OutboxItem{std::string(*lane), *queue_id, *digest, *next_at_ms, *sent_at_ms, state->state,
                                  state->fail_code, static_cast<std::uint32_t>(*attempts)});
        ids.emplace_back(*id);
        stored.push_back(stored_row(rows.back()));
        last_seq = seq;
        ++read_now;
        return {};
      });
  if (!read) return tl::unexpected(read.error());
  return read_now;
}

// The write-back of the plain form: every listed row, unchanged ones
// compared in SQL and not rewritten.
HubResult<void> store_states(Store& store, const korvane::sync::Outbox& queue, const std::vector<std::string>& ids) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  Connection& conn = store.connection();
  // Without a record of the stored values, unchanged rows are compared in
  // SQL and not rewritten.
  auto update = conn.prepare(
      "UPDATE outbox SET state = ?2, attempts = ?3, next_at_ms = ?4, sent_at_ms = ?5 WHERE id = ?1 "
      "AND (state IS NOT ?2 OR attempts IS NOT ?3 OR next_at_ms IS NOT ?4 OR sent_at_ms IS NOT ?5)");
  if (!update) return tl::unexpected(map_sql_error(update.error()));
  std::optional<Statement> remove;
  std::optional<Statement> bury;
  // Finished records by queue id, built on first need; the first record of
  // an id wins, as a scan of the ring oldest first would find it.
  std::optional<std::unordered_map<QueueId, const FinishedItem*, QueueIdHash>> finished_by_id;

  // The queue keeps its items in load order and only drops finished ones, so
  // the listed rows are mostly met in step with `items`; the id lookup is the
  // fallback.
  const std::vector<OutboxItem>& items = queue.items();
  std::size_t next_item = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    const std::optional<QueueId> queue_id = outbox_queue_id(id);
    if (!queue_id) return tl::unexpected(corrupt());
    const OutboxItem* item = nullptr;
    if (next_item < items.size() && items[next_item].id == *queue_id) {
      item = &items[next_item++];
    } else {
      item = queue.find(*queue_id);
    }
    if (item != nullptr) {
      const std::string state = outbox_state_text(item->state, item->fail_code);
      const Param params[] = {std::string_view(id), std::string_view(state), static_cast<std::int64_t>(item->attempts),
                              item->next_at_ms, item->sent_at_ms};
      if (auto ran = run_with(*update, params); !ran) return ran;
      continue;
    }
    if (!remove) {
      auto prepared = conn.prepare("DELETE FROM outbox WHERE id = ?1");
      if (!prepared) return tl::unexpected(map_sql_error(prepared.error()));
      remove = std::move(*prepared);
    }
    const Param key[] = {std::string_view(id)};
    if (auto ran = run_with(*remove, key); !ran) return ran;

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
    if (auto ran = run_with(*bury, params); !ran) return ran;
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

}  // namespace

HubResult<void> load_outbox_slice(Store& store, OutboxLoad& load, std::size_t slice) {
  if (load.done) return {};
  Connection& conn = store.connection();
  if (!load.rows_done) {
    auto read = read_rows(conn, load.last_seq, slice, load.rows, load.ids, load.stored, load.last_seq);
    if (!read) return tl::unexpected(read.error());
    load.rows_done = slice == 0 || *read < slice;
    if (!load.rows_done) return {};
  }
  std::size_t read_now = 0;
  auto read = each_row(conn,
                       "SELECT id, lane, digest, rejected, seq FROM outbox_tombstones WHERE seq > ?1 ORDER BY seq "
                       "LIMIT ?2",
                       {load.last_tombstone, limit_of(slice)}, [&](const Statement& row) -> HubResult<void> {
                         auto id = text_column(row, 0);
                         auto lane = id ? text_column(row, 1) : tl::unexpected(id.error());
                         auto digest = lane ? int_column(row, 2, kMin64, kMax64) : tl::unexpected(lane.error());
                         auto rejected = digest ? int_column(row, 3, kMin64, kMax64) : tl::unexpected(digest.error());
                         if (!rejected) return tl::unexpected(map_sql_error(rejected.error()));
                         const auto queue_id = outbox_queue_id(*id);
                         if (!queue_id) return tl::unexpected(corrupt());
                         load.finished.push_back(FinishedItem{std::string(*lane), *queue_id, *digest, *rejected != 0});
                         load.last_tombstone = row.column_int64(4);
                         ++read_now;
                         return {};
                       });
  if (!read) return tl::unexpected(read.error());
  load.done = slice == 0 || read_now < slice;
  return {};
}

HubResult<LoadedOutbox> finish_outbox_load(OutboxLoad load, std::uint64_t max_items, std::uint64_t max_finished) {
  if (!load.done || load.ids.size() != load.rows.size() || load.stored.size() != load.rows.size()) {
    return tl::unexpected(corrupt());
  }
  const std::uint64_t limit = std::max<std::uint64_t>(max_items, load.rows.size());
  auto queue = korvane::sync::Outbox::from_rows(limit, max_finished, std::move(load.rows), std::move(load.finished));
  if (!queue) return tl::unexpected(corrupt());
  return LoadedOutbox{std::move(*queue), std::move(load.ids), std::move(load.stored), load.last_seq};
}

HubResult<LoadedOutbox> load_outbox(Store& store, std::uint64_t max_items, std::uint64_t max_finished) {
  OutboxLoad load;
  if (auto read = load_outbox_slice(store, load, 0); !read) return tl::unexpected(read.error());
  return finish_outbox_load(std::move(load), max_items, max_finished);
}

HubResult<std::size_t> catch_up_outbox(Store& store, LoadedOutbox& loaded) {
  if (loaded.stored.size() != loaded.ids.size()) return tl::unexpected(corrupt());
  std::vector<OutboxItem> rows;
  const std::size_t before = loaded.ids.size();
  std::int64_t last_seq = loaded.last_seq;
  auto read = read_rows(store.connection(), loaded.last_seq, 0, rows, loaded.ids, loaded.stored, last_seq);
  auto undo = [&] {
    loaded.ids.resize(before);
    loaded.stored.resize(before);
  };
  if (!read) {
    undo();
    return tl::unexpected(read.error());
  }
  if (rows.empty()) return std::size_t{0};
  if (auto added = loaded.queue.append(std::move(rows)); !added) {
    undo();
    return tl::unexpected(corrupt());
  }
  loaded.last_seq = last_seq;
  return *read;
}

HubResult<OutboxMark> outbox_mark(Store& store) {
  Connection& conn = store.connection();
  auto watch = query_int64(conn, "SELECT coalesce((SELECT token FROM temp.outbox_watch), 0)");
  if (!watch) {
    // First sight of this connection: a watch of its own. Temporary objects
    // live with the connection alone and leave the file untouched.
    static std::atomic<std::int64_t> last_token{0};
    const std::int64_t token = ++last_token;
    const std::string sql =
        "SAVEPOINT outbox_watch;"
        "CREATE TEMP TABLE outbox_watch (token INTEGER NOT NULL, edits INTEGER NOT NULL);"
        "INSERT INTO temp.outbox_watch VALUES (" + std::to_string(token) + ", 0);"
        "CREATE TEMP TRIGGER outbox_watch_update AFTER UPDATE ON main.outbox "
        "BEGIN UPDATE outbox_watch SET edits = edits + 1; END;"
        "CREATE TEMP TRIGGER outbox_watch_delete AFTER DELETE ON main.outbox "
        "BEGIN UPDATE outbox_watch SET edits = edits + 1; END;"
        "CREATE TEMP TRIGGER outbox_watch_stones AFTER DELETE ON main.outbox_tombstones "
        "BEGIN UPDATE outbox_watch SET edits = edits + 1; END;"
        "RELEASE outbox_watch;";
    if (auto made = conn.execute_batch(sql.c_str()); !made) {
      // All of it or none: a table without its triggers would watch nothing.
      static_cast<void>(conn.execute_batch("ROLLBACK TO outbox_watch; RELEASE outbox_watch;"));
      return tl::unexpected(map_sql_error(made.error()));
    }
    watch = token;
  }
  auto edits = query_int64(conn, "SELECT edits FROM temp.outbox_watch");
  if (!edits) return tl::unexpected(map_sql_error(edits.error()));
  auto data = query_int64(conn, "PRAGMA data_version");
  if (!data) return tl::unexpected(map_sql_error(data.error()));
  auto schema = query_int64(conn, "PRAGMA schema_version");
  if (!schema) return tl::unexpected(map_sql_error(schema.error()));
  auto sequence = query_int64(conn, "SELECT coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'outbox'), 0)");
  if (!sequence) return tl::unexpected(map_sql_error(sequence.error()));
  return OutboxMark{*data, *schema, *sequence, *watch, *edits};
}

HubResult<void> store_outbox_states(Store& store, const korvane::sync::Outbox& queue,
                                    const std::vector<std::string>& ids) {
  return store_states(store, queue, ids);
}

HubResult<void> store_outbox_states(Store& store, LoadedOutbox& loaded) {
  if (loaded.stored.size() != loaded.ids.size()) return tl::unexpected(corrupt());
  return store_outbox_changes(store, loaded, outbox_changes(loaded));
}

std::optional<std::size_t> outbox_row(const LoadedOutbox& loaded, const QueueId& id) {
  const OutboxItem* item = loaded.queue.find(id);
  if (item != nullptr) {
    const auto at = static_cast<std::size_t>(item - loaded.queue.items().data());
    if (at < loaded.stored.size() && loaded.stored[at].queue_id == id) return at;
  }
  for (std::size_t i = 0; i < loaded.stored.size(); ++i) {
    if (loaded.stored[i].queue_id == id) return i;
  }
  return std::nullopt;
}

OutboxChanges outbox_changes(const LoadedOutbox& loaded) {
  OutboxChanges out;
  // The queue keeps its items in row order and only drops finished ones, so
  // the rows are mostly met in step with its items; the lookup is the fallback.
  const std::vector<OutboxItem>& items = loaded.queue.items();
  const std::size_t rows = std::min(loaded.ids.size(), loaded.stored.size());
  std::size_t next_item = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const QueueId& id = loaded.stored[i].queue_id;
    const OutboxItem* item = nullptr;
    if (next_item < items.size() && items[next_item].id == id) {
      item = &items[next_item++];
    } else {
      item = loaded.queue.find(id);
    }
    if (item == nullptr) {
      out.left.push_back(i);
    } else if (stored_row(*item) != loaded.stored[i]) {
      out.updated.push_back(i);
    }
  }
  return out;
}

OutboxChanges outbox_changes(const LoadedOutbox& loaded, const std::vector<QueueId>& touched) {
  OutboxChanges out;
  for (const QueueId& id : touched) {
    const auto row = outbox_row(loaded, id);
    if (!row) continue;
    const OutboxItem* item = loaded.queue.find(id);
    if (item == nullptr) {
      out.left.push_back(*row);
    } else if (stored_row(*item) != loaded.stored[*row]) {
      out.updated.push_back(*row);
    }
  }
  for (auto* list : {&out.updated, &out.left}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  return out;
}

HubResult<void> store_outbox_changes(Store& store, LoadedOutbox& loaded, const OutboxChanges& changes) {
  if (loaded.stored.size() != loaded.ids.size()) return tl::unexpected(corrupt());
  const korvane::sync::Outbox& queue = loaded.queue;
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  Connection& conn = store.connection();
  std::vector<std::pair<std::size_t, StoredRow>> written;  // stored rows to bring up to date after the commit
  if (!changes.updated.empty()) {
    auto update = conn.prepare(
        "UPDATE outbox SET state = ?2, attempts = ?3, next_at_ms = ?4, sent_at_ms = ?5 WHERE id = ?1 "
        "AND (state IS NOT ?2 OR attempts IS NOT ?3 OR next_at_ms IS NOT ?4 OR sent_at_ms IS NOT ?5)");
    if (!update) return tl::unexpected(map_sql_error(update.error()));
    for (const std::size_t i : changes.updated) {
      if (i >= loaded.ids.size()) return tl::unexpected(corrupt());
      const OutboxItem* item = queue.find(loaded.stored[i].queue_id);
      if (item == nullptr) return tl::unexpected(corrupt());
      const std::string state = outbox_state_text(item->state, item->fail_code);
      const Param params[] = {std::string_view(loaded.ids[i]), std::string_view(state),
                              static_cast<std::int64_t>(item->attempts), item->next_at_ms, item->sent_at_ms};
      if (auto ran = run_with(*update, params); !ran) return ran;
      written.emplace_back(i, stored_row(*item));
    }
  }
  if (!changes.left.empty()) {
    auto remove = conn.prepare("DELETE FROM outbox WHERE id = ?1");
    if (!remove) return tl::unexpected(map_sql_error(remove.error()));
    auto bury =
        conn.prepare("INSERT OR IGNORE INTO outbox_tombstones (id, lane, digest, rejected) VALUES (?1, ?2, ?3, ?4)");
    if (!bury) return tl::unexpected(map_sql_error(bury.error()));
    // Each row that left the queue since the load or the last store left its
    // record at the ring's end, so only that tail is searched. (An older
    // record of the same id has its tombstone stored already, which the
    // insert keeps anyway.)
    const auto& ring = queue.finished();
    const std::size_t from = ring.size() - std::min(ring.size(), changes.left.size());
    std::unordered_map<QueueId, const FinishedItem*, QueueIdHash> finished_by_id;
    finished_by_id.reserve(ring.size() - from);
    for (std::size_t k = from; k < ring.size(); ++k) finished_by_id.emplace(ring[k].id, &ring[k]);
    for (const std::size_t i : changes.left) {
      if (i >= loaded.ids.size()) return tl::unexpected(corrupt());
      const std::string& id = loaded.ids[i];
      const Param key[] = {std::string_view(id)};
      if (auto ran = run_with(*remove, key); !ran) return ran;
      const auto found = finished_by_id.find(loaded.stored[i].queue_id);
      if (found == finished_by_id.end()) continue;  // fell out of the ring: no tombstone
      const FinishedItem& f = *found->second;
      const Param params[] = {std::string_view(id), std::string_view(f.lane), f.digest,
                              static_cast<std::int64_t>(f.rejected ? 1 : 0)};
      if (auto ran = run_with(*bury, params); !ran) return ran;
    }
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  for (auto& [i, row] : written) loaded.stored[i] = row;
  return {};
}

void drop_left_rows(LoadedOutbox& loaded) {
  // The queue keeps its items in row order and only drops finished ones, so
  // the rows still queued are met in step with its items.
  const std::vector<OutboxItem>& items = loaded.queue.items();
  const std::size_t rows = std::min(loaded.ids.size(), loaded.stored.size());
  std::size_t kept = 0;
  std::size_t next_item = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const QueueId& id = loaded.stored[i].queue_id;
    if (next_item < items.size() && items[next_item].id == id) {
      ++next_item;
    } else if (loaded.queue.find(id) == nullptr) {
      continue;
    }
    if (kept != i) {
      loaded.ids[kept] = std::move(loaded.ids[i]);
      loaded.stored[kept] = loaded.stored[i];
    }
    ++kept;
  }
  loaded.ids.resize(kept);
  loaded.stored.resize(kept);
}

namespace {

// The kept counts live in a temporary table of the connection, so that they
// roll back with the transaction whose writes moved them. A row belongs to
// the triggers when its seq is at most counted_to (the count passed it) or
// above bound (the count's end, set when it began); the count reads the rows
// in between, a slice at a time, and adds them as it passes them.
constexpr const char* kCountsTable =
    "CREATE TEMP TABLE IF NOT EXISTS outbox_counts (\n"
    "  pending INTEGER NOT NULL,\n"       // rows counted not acked or resolved
    "  rejected INTEGER NOT NULL,\n"      // rows counted in a 'rejected:' state
    "  counted_to INTEGER NOT NULL,\n"    // the count has read every seq up to here
    "  bound INTEGER NOT NULL,\n"         // and reads none above
    "  data_version INTEGER NOT NULL,\n"  // the file as the count began: another connection's
    "  schema_version INTEGER NOT NULL\n" // commit or a schema change starts it again
    ");";
// Each trigger takes a row's part out or puts it in only when the row is
// the triggers' (see above); a row's part is 1 pending unless it is acked
// or resolved, and 1 rejected when its state reads LIKE 'rejected:%'.
constexpr const char* kCountsTriggers =
    "CREATE TEMP TRIGGER IF NOT EXISTS outbox_counts_insert AFTER INSERT ON main.outbox BEGIN\n"
    " UPDATE outbox_counts SET pending = pending + (NEW.state NOT IN ('acked', 'resolved')),\n"
    "  rejected = rejected + (NEW.state LIKE 'rejected:%')\n"
    "  WHERE NEW.seq <= counted_to OR NEW.seq > bound;\n"
    "END;\n"
    "CREATE TEMP TRIGGER IF NOT EXISTS outbox_counts_delete AFTER DELETE ON main.outbox BEGIN\n"
    " UPDATE outbox_counts SET pending = pending - (OLD.state NOT IN ('acked', 'resolved')),\n"
    "  rejected = rejected - (OLD.state LIKE 'rejected:%')\n"
    "  WHERE OLD.seq <= counted_to OR OLD.seq > bound;\n"
    "END;\n"
    "CREATE TEMP TRIGGER IF NOT EXISTS outbox_counts_update AFTER UPDATE OF seq, state ON main.outbox BEGIN\n"
    " UPDATE outbox_counts SET pending = pending - (OLD.state NOT IN ('acked', 'resolved')),\n"
    "  rejected = rejected - (OLD.state LIKE 'rejected:%')\n"
    "  WHERE OLD.seq <= counted_to OR OLD.seq > bound;\n"
    " UPDATE outbox_counts SET pending = pending + (NEW.state NOT IN ('acked', 'resolved')),\n"
    "  rejected = rejected + (NEW.state LIKE 'rejected:%')\n"
    "  WHERE NEW.seq <= counted_to OR NEW.seq > bound;\n"
    "END;";
// The count reads the (state, seq) index, never the rows and their
// payloads: for each state the books hold, in the index's order, how many of
// its rows lie in a range of seq, and that state's two parts.
constexpr const char* kFirstStateSql = "SELECT min(state) FROM outbox";
constexpr const char* kNextStateSql = "SELECT state FROM outbox WHERE state > ?1 ORDER BY state LIMIT 1";
constexpr const char* kStateCountSql =
    "SELECT count(*), state NOT IN ('acked', 'resolved'), state LIKE 'rejected:%'"
    " FROM outbox WHERE state = ?1 AND seq > ?2 AND seq <= ?3";

struct CountsRow {
  std::int64_t pending = 0;
  std::int64_t rejected = 0;
  std::int64_t counted_to = 0;
  std::int64_t bound = 0;
  std::int64_t data_version = 0;
  std::int64_t schema_version = 0;
};

HubResult<std::optional<CountsRow>> read_counts(Connection& conn) {
  auto row = absent(query_row<col::Integer, col::Integer, col::Integer, col::Integer, col::Integer, col::Integer>(
      conn, "SELECT pending, rejected, counted_to, bound, data_version, schema_version FROM temp.outbox_counts"));
  if (!row) return tl::unexpected(row.error());
  if (!*row) return std::optional<CountsRow>();
  const auto& [pending, rejected, counted_to, bound, data, schema] = **row;
  return std::optional<CountsRow>(CountsRow{pending, rejected, counted_to, bound, data, schema});
}

// Starts the count again from the table as it is now, the triggers in place.
HubResult<CountsRow> begin_count(Connection& conn, std::int64_t data_version, std::int64_t schema_version) {
  if (auto made = conn.execute_batch("SAVEPOINT outbox_counts;"); !made) return tl::unexpected(map_sql_error(made.error()));
  const auto undo = [&](const SqlFailure& failure) -> HubResult<CountsRow> {
    // All of it or none: a table without its triggers would miss writes.
    static_cast<void>(conn.execute_batch("ROLLBACK TO outbox_counts; RELEASE outbox_counts;"));
    return tl::unexpected(map_sql_error(failure));
  };
  if (auto made = conn.execute_batch(kCountsTable); !made) return undo(made.error());
  if (auto made = conn.execute_batch(kCountsTriggers); !made) return undo(made.error());
  auto top = query_int64(conn, "SELECT coalesce(max(seq), 0) FROM main.outbox");
  if (!top) return undo(top.error());
  // Main's schema version, as read before: the triggers change only the temporary schema's.
  const CountsRow fresh{0, 0, 0, *top, data_version, schema_version};
  if (auto cleared = conn.execute_batch("DELETE FROM temp.outbox_counts;"); !cleared) return undo(cleared.error());
  if (auto put = run_cached(conn,
                            "INSERT INTO temp.outbox_counts (pending, rejected, counted_to, bound, data_version,"
                            " schema_version) VALUES (0, 0, 0, ?1, ?2, ?3)",
                            {fresh.bound, fresh.data_version, fresh.schema_version});
      !put) {
    static_cast<void>(conn.execute_batch("ROLLBACK TO outbox_counts; RELEASE outbox_counts;"));
    return tl::unexpected(put.error());
  }
  if (auto done = conn.execute_batch("RELEASE outbox_counts;"); !done) return undo(done.error());
  return fresh;
}

// The kept counts after reading at most `rows` more rows of the count (0:
// every row left); `done` tells whether the count has read them all.
HubResult<CountsRow> count_outbox(Connection& conn, std::size_t rows, bool& done) {
  // Kept statements: a poll runs these and the one-row read below, nothing else.
  auto data = required(query_row<col::Integer>(conn, "PRAGMA data_version"));
  if (!data) return tl::unexpected(data.error());
  auto schema = required(query_row<col::Integer>(conn, "PRAGMA main.schema_version"));
  if (!schema) return tl::unexpected(schema.error());
  auto made = required(query_row<col::Integer>(
      conn, "SELECT EXISTS (SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = 'outbox_counts')"));
  if (!made) return tl::unexpected(made.error());
  std::optional<CountsRow> counts;
  if (*made) {
    auto kept = read_counts(conn);
    if (!kept) return tl::unexpected(kept.error());
    counts = *kept;
  }
  if (!counts || counts->data_version != *data || counts->schema_version != *schema) {
    auto fresh = begin_count(conn, *data, *schema);
    if (!fresh) return tl::unexpected(fresh.error());
    counts = *fresh;
  }
  if (counts->counted_to < counts->bound) {
    // The next seqs up to `rows` past what is counted (0: up to the bound);
    // no seq holds two rows, so the slice reads at most that many.
    const std::int64_t span = rows == 0 ? 0 : static_cast<std::int64_t>(std::min<std::size_t>(rows, INT64_MAX));
    const std::int64_t to =
        span == 0 || counts->bound - counts->counted_to <= span ? counts->bound : counts->counted_to + span;
    auto first = conn.prepare_kept(kFirstStateSql);
    auto next_state = conn.prepare_kept(kNextStateSql);
    auto counted = conn.prepare_kept(kStateCountSql);
    if (!first) return tl::unexpected(map_sql_error(first.error()));
    if (!next_state) return tl::unexpected(map_sql_error(next_state.error()));
    if (!counted) return tl::unexpected(map_sql_error(counted.error()));
    CountsRow next = *counts;
    // The state just read, as its text or its bytes, bound as ?1.
    struct State {
      bool text = true;
      std::string bytes;
      SqlResult<void> bind(Statement& into) const {
        if (text) return into.bind(1, std::string_view(bytes));
        return into.bind_bytes(1, std::span<const std::uint8_t>(
                                      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      }
    } state;
    for (Statement* at = &*first;; at = &*next_state) {
      auto more = at->step();
      if (!more) return tl::unexpected(map_sql_error(more.error()));
      if (!*more || at->column_type(0) == ColumnType::Null) break;  // min() of no row is NULL
      state.text = at->column_type(0) == ColumnType::Text;
      if (state.text) {
        state.bytes.assign(at->column_text(0));
      } else {
        const auto bytes = at->column_bytes(0);
        state.bytes.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      }
      at->reset();
      counted->reset();
      if (auto bound = state.bind(*counted); !bound) return tl::unexpected(map_sql_error(bound.error()));
      if (auto bound = counted->bind(2, counts->counted_to); !bound) return tl::unexpected(map_sql_error(bound.error()));
      if (auto bound = counted->bind(3, to); !bound) return tl::unexpected(map_sql_error(bound.error()));
      auto row = counted->step();
      if (!row) return tl::unexpected(map_sql_error(row.error()));
      if (*row && counted->column_int64(0) > 0) {
        const std::int64_t rows_of = counted->column_int64(0);
        next.pending += counted->column_int64(1) * rows_of;
        next.rejected += counted->column_int64(2) * rows_of;
      }
      if (auto bound = state.bind(*next_state); !bound) return tl::unexpected(map_sql_error(bound.error()));
    }
    next.counted_to = to;
    if (auto put = run_cached(conn, "UPDATE temp.outbox_counts SET pending = ?1, rejected = ?2, counted_to = ?3",
                              {next.pending, next.rejected, next.counted_to});
        !put) {
      return tl::unexpected(put.error());
    }
    counts = next;
  }
  done = counts->counted_to >= counts->bound;
  return *counts;
}

}  // namespace

HubResult<OutboxCounts> outbox_counts(Store& store) {
  bool done = false;
  auto counts = count_outbox(store.connection(), 0, done);
  if (!counts) return tl::unexpected(counts.error());
  if (counts->pending < 0 || counts->rejected < 0) return tl::unexpected(corrupt());
  return OutboxCounts{static_cast<std::uint64_t>(counts->pending), static_cast<std::uint64_t>(counts->rejected)};
}

HubResult<bool> warm_outbox_counts(Store& store, std::size_t rows) {
  bool done = false;
  auto counts = count_outbox(store.connection(), std::max<std::size_t>(rows, 1), done);
  if (!counts) return tl::unexpected(counts.error());
  return done;
}

HubResult<std::uint64_t> pending_outbox_count(Store& store) {
  auto counts = outbox_counts(store);
  if (!counts) return tl::unexpected(counts.error());
  return counts->pending;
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

namespace {

// The rejected row's lane and stored state; none when the row is not rejected.
HubResult<std::optional<std::pair<std::string, std::string>>> rejected_row(Connection& conn, std::string_view id) {
  auto row = absent(query_row<col::Text, col::Text>(
      conn, "SELECT lane, state FROM outbox WHERE id = ?1 AND state LIKE 'rejected:%'", {id}));
  if (!row) return tl::unexpected(row.error());
  if (!*row) return std::optional<std::pair<std::string, std::string>>();
  auto& [lane, state] = **row;
  return std::optional<std::pair<std::string, std::string>>(std::make_pair(std::move(lane), std::move(state)));
}

// What a "command:" entry posted: the document's kind, or by its lane a
// customer receipt or a supplier payment.
HubResult<std::string> command_kind(Connection& conn, std::string_view number, std::string_view lane) {
  auto document = absent(query_row<col::Text>(conn, "SELECT kind FROM documents WHERE number = ?1", {number}));
  if (!document) return tl::unexpected(document.error());
  if (*document) return **document;
  if (lane == "customers") return std::string("receipt");
  if (lane == "suppliers") return std::string("payment");
  return std::string("command");
}

}  // namespace

HubResult<std::vector<RefusedEntry>> refused_outbox_entries(Store& store) {
  auto rejected = rejected_outbox_entries(store);
  if (!rejected) return tl::unexpected(rejected.error());
  Connection& conn = store.connection();
  std::vector<RefusedEntry> out;
  out.reserve(rejected->size());
  for (RejectedEntry& r : *rejected) {
    const auto state = read_outbox_state(r.state);
    if (!state) return tl::unexpected(corrupt());
    RefusedEntry entry{std::move(r.id), std::move(r.lane), state->fail_code, {}, std::nullopt};
    const auto colon = entry.id.find(':');
    entry.kind = entry.id.substr(0, colon);
    if (entry.kind == "command") {
      auto number = absent(query_row<col::Text>(conn, "SELECT number FROM command_receipts WHERE command = ?1",
                                                {std::string_view(entry.id).substr(colon + 1)}));
      if (!number) return tl::unexpected(number.error());
      if (*number) {
        entry.number = **number;
        auto kind = command_kind(conn, *entry.number, entry.lane);
        if (!kind) return tl::unexpected(kind.error());
        entry.kind = std::move(*kind);
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

namespace {

// Runs `change` (connection, the row's lane and state) in one immediate
// transaction when the entry is rejected; false, nothing written, otherwise.
template <class Change>
HubResult<bool> change_rejected(Store& store, std::string_view id, Change&& change) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  Connection& conn = store.connection();
  auto row = rejected_row(conn, id);
  if (!row) return tl::unexpected(row.error());
  if (!*row) return false;
  if (auto changed = change(conn, (*row)->first, (*row)->second); !changed) return tl::unexpected(changed.error());
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return true;
}

}  // namespace

HubResult<bool> resend_outbox_entry(Store& store, std::string_view id, std::int64_t now_ms) {
  return change_rejected(store, id, [&](Connection& conn, const std::string&, const std::string&) {
    return run_cached(conn, "UPDATE outbox SET state = 'pending', next_at_ms = ?2 WHERE id = ?1", {id, now_ms});
  });
}

HubResult<bool> set_aside_outbox_entry(Store& store, std::string_view id, std::string_view by_user,
                                       std::int64_t at_ms) {
  return change_rejected(
      store, id, [&](Connection& conn, const std::string& lane, const std::string& state) -> HubResult<void> {
        if (auto resolved = run_cached(conn, "UPDATE outbox SET state = 'resolved' WHERE id = ?1", {id}); !resolved) {
          return resolved;
        }
        const nlohmann::json line = {{"at_ms", at_ms}, {"by", by_user}, {"entry", id}, {"lane", lane}, {"state", state}};
        return journal::append(conn, "set_aside:" + std::string(id), std::nullopt, json_text(line));
      });
}

}  // namespace hub
