#include "hub/reports.hpp"

namespace hub::reports {

HubResult<std::optional<RowOf<col::Integer, col::Integer, col::Text, col::Uint8, col::Integer>>> query_valuation(Connection& conn, std::string_view product) {
  return absent(query_row<col::Integer, col::Integer, col::Text, col::Uint8, col::Integer>(conn, "SELECT qty_milli, cost_e4, currency, exponent, costed FROM valuation WHERE product = ?1", {product}));
}

HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE product = ?1", {product}));
}

}  // namespace hub::reports
