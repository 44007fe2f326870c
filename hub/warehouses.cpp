#include "hub/warehouses.hpp"

namespace hub::warehouses {

HubResult<std::vector<ListRow>> list(Connection& conn) {
  return read_list(conn,
                   "SELECT id, name, active, kind = 'van' FROM warehouses ORDER BY active DESC, name COLLATE NOCASE, id",
                   {}, [](const Statement& row) -> HubResult<ListRow> {
                     auto cells = read_columns<col::Text, col::Text, col::Flag, col::Flag>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto& [id, name, active, is_van] = *cells;
                     auto warehouse = id_of_text<WarehouseTag>(id);
                     if (!warehouse) return tl::unexpected(std::move(warehouse.error()));
                     return ListRow{*warehouse, std::move(name), active, is_van};
                   });
}

HubResult<std::vector<GridRow>> stock_grid(Connection& conn) {
  return read_list(conn,
                   "SELECT product, warehouse, SUM(qty_milli) FROM stock_movements"
                   " GROUP BY product, warehouse ORDER BY product, warehouse",
                   {}, [](const Statement& row) -> HubResult<GridRow> {
                     auto cells = read_columns<col::Text, col::Text, col::Integer>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto& [product, warehouse, qty] = *cells;
                     auto product_id = id_of_text<kernel::ids::ProductTag>(product);
                     if (!product_id) return tl::unexpected(std::move(product_id.error()));
                     auto warehouse_id = id_of_text<WarehouseTag>(warehouse);
                     if (!warehouse_id) return tl::unexpected(std::move(warehouse_id.error()));
                     return GridRow{*product_id, *warehouse_id, qty};
                   });
}

}  // namespace hub::warehouses

namespace hub::warehouses {

HubResult<bool> ensure_kind_column(Connection& conn) {
  auto count = query_int64(conn, "SELECT count(*) FROM pragma_table_info('warehouses') WHERE name = 'kind'");
  if (!count) return tl::unexpected(map_sql_error(count.error()));
  if (*count > 0) return true;
  auto added = conn.execute_batch(
      "ALTER TABLE warehouses ADD COLUMN kind TEXT NOT NULL DEFAULT 'depot'\n"
      "CHECK (kind IN ('depot', 'van'));");
  if (!added) return tl::unexpected(map_sql_error(added.error()));
  return false;
}

}  // namespace hub::warehouses

namespace hub::warehouses {

HubResult<std::optional<RowOf<col::Text, col::Flag>>> query_sale_van_state(Connection& conn, std::string_view sale) {
  return absent(query_row<col::Text, col::Flag>(conn, "SELECT m.warehouse, coalesce(w.kind = 'van' AND w.active = 0, 0) FROM stock_movements m LEFT JOIN warehouses w ON w.id = m.warehouse WHERE m.source = ?1 AND m.kind = 'sale' LIMIT 1", {sale}));
}

HubResult<std::optional<RowOf<col::Flag, col::Flag>>> query_flags(Connection& conn, std::string_view warehouse) {
  return absent(query_row<col::Flag, col::Flag>(conn, "SELECT active, kind = 'van' FROM warehouses WHERE id = ?1", {warehouse}));
}

HubResult<RowOf<col::Flag>> query_holds_stock(Connection& conn, std::string_view warehouse) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM stock_movements WHERE warehouse = ?1 GROUP BY product HAVING SUM(qty_milli) <> 0)", {warehouse}));
}

HubResult<RowOf<col::Flag>> query_product_exists(Connection& conn, std::string_view product) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM products WHERE id = ?1)", {product}));
}

HubResult<std::optional<RowOf<col::Flag>>> query_active(Connection& conn, std::string_view warehouse) {
  return absent(query_row<col::Flag>(conn, "SELECT active FROM warehouses WHERE id = ?1", {warehouse}));
}

HubResult<RowOf<col::Integer>> query_kind_column(Connection& conn) {
  return required(query_row<col::Integer>(conn, "SELECT count(*) FROM pragma_table_info('warehouses') WHERE name = 'kind'", {}));
}

HubResult<RowOf<col::Uint32>> query_active_count(Connection& conn, std::string_view kind) {
  return required(query_row<col::Uint32>(conn, "SELECT count(*) FROM warehouses WHERE kind = ?1 AND active = 1", {kind}));
}

HubResult<std::optional<RowOf<col::Integer>>> query_transfer_digest(Connection& conn, std::string_view transfer) {
  return absent(query_row<col::Integer>(conn, "SELECT digest FROM transfers WHERE id = ?1", {transfer}));
}

HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product, std::string_view warehouse) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE product = ?1 AND warehouse = ?2", {product, warehouse}));
}

}  // namespace hub::warehouses
