/*
 * Reads and upserts rows of a key/value table, and keeps a clock mark in a table of its own.
 * Saving a setting opens and commits its own transaction, while the clock update is a single
 * statement that opens none.
 */
#include "hub/settings.hpp"

#include <algorithm>

#include "hub/query.hpp"

namespace hub {

HubResult<std::optional<std::string>> setting(Store& store, std::string_view key) {
  // A missing row becomes an empty optional, so a saved empty string stays distinct from no
  // setting.
  return absent(query_row<col::Text>(store.connection(), "SELECT value FROM settings WHERE key = ?1", {key}));
}

HubResult<void> save_setting(Store& store, std::string_view key, std::string_view value) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  auto stmt = store.prepare(
      "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  const Param params[] = {key, value};
  if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
  if (auto ran = stmt->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

HubResult<std::int64_t> advance_clock(Store& store, std::int64_t now_ms) {
  // The fixed id keeps a single row. RETURNING yields the mark after either insert or update: with
  // 5000 stored, a reading of 4000 gives 5000 and one of 6000 gives 6000.
  auto high = required(query_row<col::Integer>(store.connection(),
                                               "INSERT INTO hub_clock (id, high_ms) VALUES (1, ?1)\n"
                                               "ON CONFLICT (id) DO UPDATE SET high_ms = max(high_ms, excluded.high_ms)\n"
                                               "RETURNING high_ms",
                                               {now_ms}));
  if (!high) return tl::unexpected(high.error());
  return std::max(*high, now_ms);
}

}  // namespace hub
