#include "hub/vans.hpp"

namespace hub::vans {

HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> stock(Connection& conn, std::string_view van) {
  return read_list(conn,
                   "SELECT product, SUM(qty_milli) FROM stock_movements WHERE warehouse = ?1"
                   " GROUP BY product HAVING SUM(qty_milli) <> 0 ORDER BY product",
                   {van}, [](const Statement& row) -> HubResult<std::tuple<kernel::ids::ProductId, std::int64_t>> {
                     auto cells = read_columns<col::Text, col::Integer>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto product = id_of_text<kernel::ids::ProductTag>(std::get<0>(*cells));
                     if (!product) return tl::unexpected(std::move(product.error()));
                     return std::make_tuple(*product, std::get<1>(*cells));
                   });
}

}  // namespace hub::vans

namespace hub::vans {

HubResult<std::optional<RowOf<col::Text, col::Uint8>>> query_valuation_currency(Connection& conn, std::string_view product) {
  return absent(query_row<col::Text, col::Uint8>(conn, "SELECT currency, exponent FROM valuation WHERE product = ?1", {product}));
}

HubResult<std::optional<RowOf<col::Flag>>> query_count_check(Connection& conn, std::string_view warehouse) {
  return absent(query_row<col::Flag>(conn, "SELECT kind = 'van' AND active = 1 FROM warehouses WHERE id = ?1", {warehouse}));
}

HubResult<RowOf<col::Flag>> query_product_exists(Connection& conn, std::string_view product) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM products WHERE id = ?1)", {product}));
}

HubResult<std::optional<RowOf<col::Integer>>> query_movement_qty(Connection& conn, std::string_view movement) {
  return absent(query_row<col::Integer>(conn, "SELECT qty_milli FROM stock_movements WHERE id = ?1", {movement}));
}

HubResult<std::optional<RowOf<col::Integer>>> query_count_digest(Connection& conn, std::string_view count) {
  return absent(query_row<col::Integer>(conn, "SELECT digest FROM van_counts WHERE id = ?1", {count}));
}

HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product, std::string_view van) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE product = ?1 AND warehouse = ?2", {product, van}));
}

}  // namespace hub::vans
