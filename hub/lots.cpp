#include "hub/lots.hpp"

namespace hub::lots {

HubResult<std::vector<std::tuple<std::string, std::optional<std::int32_t>, std::int64_t>>> of_movement(Connection& conn, std::string_view movement) {
  return query_list<col::Text, col::OptInt32, col::Integer>(
      conn, "SELECT lot, expiry, qty_milli FROM lots WHERE movement = ?1 ORDER BY lot", {movement});
}

}  // namespace hub::lots

namespace hub::lots {

HubResult<std::optional<RowOf<col::Text, col::Integer>>> query_movement_kind(Connection& conn, std::string_view movement) {
  return absent(query_row<col::Text, col::Integer>(conn, "SELECT kind, qty_milli FROM stock_movements WHERE id = ?1", {movement}));
}

HubResult<RowOf<col::Integer, col::Integer>> query_stock_totals(Connection& conn, std::string_view product) {
  return required(query_row<col::Integer, col::Integer>(
      conn,
      "SELECT COALESCE(SUM(CASE WHEN qty_milli > 0 THEN qty_milli END), 0), COALESCE(SUM(qty_milli), 0)"
      " FROM stock_movements WHERE product = ?1",
      {product}));
}

}  // namespace hub::lots
