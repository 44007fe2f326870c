/*
 * Keeps depots and vans in the warehouses table and works out their stock by summing
 * stock_movements, or from the store's tally of them. Single-row reads go through the query_
 * functions at the end, which hold one SQL statement apiece; list and the SQL grid walk many rows
 * and fail as a whole on an id text that does not parse. save and ensure_default open an immediate
 * transaction, write one row and hand the transaction to committed, so an early error return skips
 * the commit. ensure_kind_column has to run before list, save or sale_warehouse on a table without
 * the kind column, because their SQL names it.
 */
#include "hub/warehouses.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "hub/tallies.hpp"

#include "domain/kernel/unicode.hpp"
#include "hub/values.hpp"

namespace hub::warehouses {

HubResult<std::vector<WarehouseRow>> list(Connection& conn) {
  // The comparison kind = 'van' yields 1 or 0, read as the is_van flag. The id closes the ordering
  // so that warehouses sharing a name keep a stable sequence.
  return read_list(conn,
                   "SELECT id, name, active, kind = 'van' FROM warehouses ORDER BY active DESC, name COLLATE NOCASE, id",
                   {}, [](const Statement& row) -> HubResult<WarehouseRow> {
                     auto cells = read_columns<col::Text, col::Text, col::Flag, col::Flag>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto& [id, name, active, is_van] = *cells;
                     auto warehouse = id_of_text<WarehouseTag>(id);
                     if (!warehouse) return tl::unexpected(std::move(warehouse.error()));
                     return WarehouseRow{*warehouse, std::move(name), active, is_van};
                   });
}

HubResult<std::vector<StockCell>> stock_grid(Connection& conn) {
  // There is no HAVING, so a pair whose movements cancel, say 5000 and -5000, still gives a cell
  // with 0.
  return read_list(conn,
                   "SELECT product, warehouse, SUM(qty_milli) FROM stock_movements"
                   " GROUP BY product, warehouse ORDER BY product, warehouse",
                   {}, [](const Statement& row) -> HubResult<StockCell> {
                     auto cells = read_columns<col::Text, col::Text, col::Integer>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto& [product, warehouse, qty] = *cells;
                     auto product_id = id_of_text<kernel::ids::ProductTag>(product);
                     if (!product_id) return tl::unexpected(std::move(product_id.error()));
                     auto warehouse_id = id_of_text<WarehouseTag>(warehouse);
                     if (!warehouse_id) return tl::unexpected(std::move(warehouse_id.error()));
                     return StockCell{*product_id, *warehouse_id, qty};
                   });
}

// Builds the grid in memory and falls back to the SQL overload when the tally cannot refresh or a
// cell fails the exactness test.
HubResult<std::vector<StockCell>> stock_grid(Store& store) {
  OnHandTally& tally = store.on_hand_tally();
  if (!tally.refresh(store.connection())) return stock_grid(store.connection());
  using Entry = std::pair<std::string_view, const OnHandTally::Cells*>;
  // Views and pointers into the tally's own storage, not copies: the tally must stay unchanged
  // until the last loop has built the cells.
  std::vector<Entry> products;
  bool exact = true;  // every sum an integer inside 64 bits; else SQLite answers
  tally.for_each([&](const std::string& product, const OnHandTally::Cells& cells) {
    products.emplace_back(product, &cells);
    for (const auto& [warehouse, cell] : cells) {
      // SQLite's SUM reports an integer overflow as an error. A cell whose high is 2^63, one past
      // the largest 64-bit value, therefore goes to SQL rather than through the narrowing cast
      // below.
      exact = exact && cell.integers && cell.high <= std::numeric_limits<std::int64_t>::max() &&
              cell.low >= std::numeric_limits<std::int64_t>::min();
    }
  });
  if (!exact) return stock_grid(store.connection());
  // Byte order, as ORDER BY gives under SQLite's default collation. Only the products are sorted
  // here; within a product the warehouses come in the order Cells iterates.
  std::sort(products.begin(), products.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
  std::vector<StockCell> out;
  for (const auto& [product, cells] : products) {
    for (const auto& [warehouse, cell] : *cells) {
      auto product_id = id_of_text<kernel::ids::ProductTag>(product);
      if (!product_id) return tl::unexpected(std::move(product_id.error()));
      auto warehouse_id = id_of_text<WarehouseTag>(warehouse);
      if (!warehouse_id) return tl::unexpected(std::move(warehouse_id.error()));
      out.push_back(StockCell{*product_id, *warehouse_id, static_cast<std::int64_t>(cell.sum)});
    }
  }
  return out;
}

namespace {

// The saved form of a typed name, or Name.
HubResult<std::string> clean_name(std::string_view typed) {
  std::string name = clean_text(typed);
  // The order of the tests matters: scalars are counted only once the text is known to be valid
  // UTF-8. The limit is on scalar values, not bytes, so "Dépôt" counts 5 although it takes 7
  // bytes.
  if (name.empty() || !kernel::unicode::is_valid_utf8(name) ||
      kernel::unicode::count_scalars(name) > kNameMaxScalars || has_control_chars(name)) {
    return tl::unexpected(HubError::warehouses(WarehousesError::Name));
  }
  return name;
}

// Takes the transaction by value, so the caller must not use its own afterwards, whether or not
// the commit succeeded.
HubResult<void> committed(Transaction tx) {
  if (auto done = commit(std::move(tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

}  // namespace

// Name and kind are checked before the transaction opens, so those two refusals do not take the
// write lock.
HubResult<void> save(Store& store, const WarehouseForm& form, std::int64_t now_ms) {
  auto name = clean_name(form.name);
  if (!name) return tl::unexpected(std::move(name.error()));
  const std::string id = form.id.to_string();
  auto stored = query_flags(store.connection(), id);
  if (!stored) return tl::unexpected(std::move(stored.error()));
  // An unknown id has no stored flags and passes, which lets a new warehouse take either kind.
  if (*stored && std::get<1>(**stored) != form.van) {
    return tl::unexpected(HubError::warehouses(WarehousesError::Kind));
  }

  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(std::move(tx.error()));
  // Only the step from active to retired is checked, and only for vans: a depot may be retired
  // with stock, and a retired van can still be renamed. The sum is read under the write lock, so
  // no other connection can add a movement between it and the update.
  if (*stored && std::get<1>(**stored) && std::get<0>(**stored) && !form.active) {
    auto holds = holds_stock(store.connection(), id);
    if (!holds) return tl::unexpected(std::move(holds.error()));
    if (*holds) return tl::unexpected(HubError::warehouses(WarehousesError::NotEmpty));
  }
  const std::int64_t active = form.active ? 1 : 0;
  const std::string_view kind = form.van ? "van" : "depot";
  // For a known id the conflict branch overwrites name and active alone; now_ms and kind are bound
  // but have no effect then.
  if (auto written = run_cached(store,
                                "INSERT INTO warehouses (id, name, active, created_ms, kind) VALUES (?1, ?2, ?3, ?4, ?5)"
                                " ON CONFLICT (id) DO UPDATE SET name = excluded.name, active = excluded.active",
                                {id, *name, active, now_ms, kind});
      !written) {
    return written;
  }
  return committed(std::move(*tx));
}

HubResult<void> ensure_default(Store& store, const WarehouseId& id, std::string_view name, std::int64_t created_ms) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(std::move(tx.error()));
  // The kind is left out, so the column's default 'depot' applies. An id already present makes the
  // insert do nothing, and the call still succeeds.
  if (auto written = run_cached(store,
                                "INSERT OR IGNORE INTO warehouses (id, name, active, created_ms) VALUES (?1, ?2, 1, ?3)",
                                {id.to_string(), name, created_ms});
      !written) {
    return written;
  }
  return committed(std::move(*tx));
}

HubResult<bool> is_active(Connection& conn, const IdBytes& id) {
  auto active = query_active(conn, id_text(id));
  if (!active) return tl::unexpected(std::move(active.error()));
  // The optional is empty when no row matched, so an unknown warehouse and a retired one both read
  // false.
  return active->value_or(false);
}

HubResult<bool> holds_stock(Connection& conn, std::string_view id) { return query_holds_stock(conn, id); }

HubResult<std::optional<WarehouseId>> sale_warehouse(Connection& conn, const IdBytes& sale) {
  auto row = query_sale_van_state(conn, id_text(sale));
  if (!row) return tl::unexpected(std::move(row.error()));
  // No sale movement and a retired van give the same empty answer; neither is an error.
  if (!*row || std::get<1>(**row)) return std::optional<WarehouseId>();
  auto id = id_of_text<WarehouseTag>(std::get<0>(**row));
  if (!id) return tl::unexpected(std::move(id.error()));
  return std::optional<WarehouseId>(*id);
}

}  // namespace hub::warehouses

namespace hub::warehouses {

HubResult<bool> ensure_kind_column(Connection& conn) {
  // SQLite refuses to add a column that exists, so it is looked up first and repeated calls do no
  // harm.
  auto count = query_int64(conn, "SELECT count(*) FROM pragma_table_info('warehouses') WHERE name = 'kind'");
  if (!count) return tl::unexpected(map_sql_error(count.error()));
  if (*count > 0) return true;
  // Fixed when the warehouse is made; the rows already there are depots.
  auto added = conn.execute_batch(
      "ALTER TABLE warehouses ADD COLUMN kind TEXT NOT NULL DEFAULT 'depot'\n"
      "CHECK (kind IN ('depot', 'van'));");
  if (!added) return tl::unexpected(map_sql_error(added.error()));
  return false;
}

}  // namespace hub::warehouses

namespace hub::warehouses {

// The LEFT JOIN keeps a movement whose warehouse has no row. Its flag would then be NULL, which
// coalesce turns into 0, not retired.
HubResult<std::optional<RowOf<col::Text, col::Flag>>> query_sale_van_state(Connection& conn, std::string_view sale) {
  return absent(query_row<col::Text, col::Flag>(conn, "SELECT m.warehouse, coalesce(w.kind = 'van' AND w.active = 0, 0) FROM stock_movements m LEFT JOIN warehouses w ON w.id = m.warehouse WHERE m.source = ?1 AND m.kind = 'sale' LIMIT 1", {sale}));
}

// Both cells are flags, so swapping the columns would still compile: save reads the first as
// active and the second as van.
HubResult<std::optional<RowOf<col::Flag, col::Flag>>> query_flags(Connection& conn, std::string_view warehouse) {
  return absent(query_row<col::Flag, col::Flag>(conn, "SELECT active, kind = 'van' FROM warehouses WHERE id = ?1", {warehouse}));
}

// Sums per product, so 2000 of one product and -2000 of another still count as stock; one sum over
// the warehouse would cancel to 0.
HubResult<RowOf<col::Flag>> query_holds_stock(Connection& conn, std::string_view warehouse) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM stock_movements WHERE warehouse = ?1 GROUP BY product HAVING SUM(qty_milli) <> 0)", {warehouse}));
}

// EXISTS returns a row even when nothing matches, hence required rather than absent.
HubResult<RowOf<col::Flag>> query_product_exists(Connection& conn, std::string_view product) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM products WHERE id = ?1)", {product}));
}

HubResult<std::optional<RowOf<col::Flag>>> query_active(Connection& conn, std::string_view warehouse) {
  return absent(query_row<col::Flag>(conn, "SELECT active FROM warehouses WHERE id = ?1", {warehouse}));
}

HubResult<RowOf<col::Integer>> query_kind_column(Connection& conn) {
  return required(query_row<col::Integer>(conn, "SELECT count(*) FROM pragma_table_info('warehouses') WHERE name = 'kind'", {}));
}

// A kind word that no row carries counts 0 rather than failing.
HubResult<RowOf<col::Uint32>> query_active_count(Connection& conn, std::string_view kind) {
  return required(query_row<col::Uint32>(conn, "SELECT count(*) FROM warehouses WHERE kind = ?1 AND active = 1", {kind}));
}

// The optional wraps the row, so a transfer that is not stored stays distinct from one whose
// digest is 0.
HubResult<std::optional<RowOf<col::Integer>>> query_transfer_digest(Connection& conn, std::string_view transfer) {
  return absent(query_row<col::Integer>(conn, "SELECT digest FROM transfers WHERE id = ?1", {transfer}));
}

// SUM over no rows is NULL; COALESCE makes a pair without movements read 0.
HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product, std::string_view warehouse) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE product = ?1 AND warehouse = ?2", {product, warehouse}));
}

}  // namespace hub::warehouses
