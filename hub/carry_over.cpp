/*
 * Fills empty real books from a demo books file by attaching it to the store's own connection, so
 * that rows move with plain SQL between the schemas main and demo. Control runs from
 * carry_over_demo, which tests emptiness and the path and attaches, to copy_attached, which tests
 * the schema version, to copy_in_transaction, which runs the batches. The transaction has to end
 * before the detach, because SQLite will not detach a database that still takes part in one.
 */
#include "hub/carry_over.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "domain/kernel/unicode.hpp"
#include "hub/query.hpp"

namespace hub {

namespace {

// Gives one row holding 1 when all four tables are empty, else 0; a single product is enough for
// 0.
constexpr const char* kFreshSql =
    "SELECT NOT EXISTS (SELECT 1 FROM documents)"
    " AND NOT EXISTS (SELECT 1 FROM stock_movements)"
    " AND NOT EXISTS (SELECT 1 FROM staff)"
    " AND NOT EXISTS (SELECT 1 FROM products)";

// These rows may already exist on the real side, so they are updated or replaced instead of simply
// inserted. The clock never goes back: real 900 and demo 800 keep 900, real 500 and demo 800 give
// 800. SQLite needs the WHERE true to read ON CONFLICT as an upsert and not as a join condition.
constexpr const char* kSingleValuesSql =
    "UPDATE main.hub_identity SET hub = (SELECT hub FROM demo.hub_identity WHERE id = 1) WHERE id = 1;"
    "INSERT INTO main.hub_clock (id, high_ms) SELECT id, high_ms FROM demo.hub_clock WHERE true "
    "ON CONFLICT (id) DO UPDATE SET high_ms = max(high_ms, excluded.high_ms);"
    "INSERT OR REPLACE INTO main.settings (key, value) SELECT key, value FROM demo.settings WHERE key = 'company';";

constexpr const char* kStaffSql = "INSERT INTO main.staff SELECT * FROM demo.staff;";

// In this order: levels, barcodes and prices refer to products.
constexpr const char* kCatalogueSql =
    "INSERT INTO main.products SELECT * FROM demo.products;"
    "INSERT INTO main.product_levels SELECT * FROM demo.product_levels;"
    "INSERT INTO main.barcodes SELECT * FROM demo.barcodes;"
    "INSERT INTO main.prices SELECT * FROM demo.prices;"
    "INSERT INTO main.stock_minimums SELECT * FROM demo.stock_minimums;"
    "INSERT INTO main.partners SELECT * FROM demo.partners;";

constexpr const char* kCatalogueValuesSql =
    "INSERT OR REPLACE INTO main.catalogue_meta SELECT * FROM demo.catalogue_meta;"
    "INSERT OR REPLACE INTO main.settings (key, value) SELECT key, value FROM demo.settings "
    "WHERE key = 'in_store_barcode_next';";

// Steps 5 to 9, while the demo file is attached; the transaction is over
// (committed or rolled back) when this returns.
HubResult<void> copy_in_transaction(Store& store, bool carry_catalogue) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  Connection& conn = store.connection();
  for (const char* batch : {kSingleValuesSql, kStaffSql}) {
    // Returning here drops the uncommitted transaction, which undoes the batches that already ran.
    if (auto done = conn.execute_batch(batch); !done) return tl::unexpected(map_sql_error(done.error()));
  }
  if (carry_catalogue) {
    for (const char* batch : {kCatalogueSql, kCatalogueValuesSql}) {
      if (auto done = conn.execute_batch(batch); !done) return tl::unexpected(map_sql_error(done.error()));
    }
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

HubResult<void> copy_attached(Store& store, bool carry_catalogue) {
  // The copies use SELECT *, which matches columns by position, so both files must have the same
  // schema version before any row moves.
  auto version = query_int64(store.connection(), "PRAGMA demo.user_version");
  if (!version) return tl::unexpected(map_sql_error(version.error()));
  if (*version != kSchemaVersion) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  return copy_in_transaction(store, carry_catalogue);
}

}  // namespace

HubResult<std::string> installation_id(Store& store) {
  return required(query_row<col::Text>(store.connection(), "SELECT hub FROM hub_identity WHERE id = 1"));
}

HubResult<void> carry_over_demo(Store& store, const std::filesystem::path& demo_path, bool carry_catalogue) {
  Connection& conn = store.connection();
  auto fresh = query_int64(conn, kFreshSql);
  if (!fresh) return tl::unexpected(map_sql_error(fresh.error()));
  if (*fresh == 0) return tl::unexpected(HubError::conflict());

  const std::string path = demo_path.string();
  if (!kernel::unicode::is_valid_utf8(path)) return tl::unexpected(HubError(HubErrorKind::Corrupt));

  {
    // The path is bound as a parameter, so quotes in it need no escaping. The inner block finishes
    // this statement before the copy and the detach begin.
    auto attach = conn.prepare("ATTACH DATABASE ?1 AS demo");
    if (!attach) return tl::unexpected(map_sql_error(attach.error()));
    if (auto bound = attach->bind(1, std::string_view(path)); !bound) {
      return tl::unexpected(map_sql_error(bound.error()));
    }
    if (auto ran = attach->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  }

  HubResult<void> copied = copy_attached(store, carry_catalogue);

  // The detach runs whatever happened above; its own failure is the answer.
  if (auto detached = conn.execute_batch("DETACH DATABASE demo"); !detached) {
    return tl::unexpected(map_sql_error(detached.error()));
  }
  return copied;
}

}  // namespace hub
