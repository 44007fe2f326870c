#include "hub/reports.hpp"

namespace hub::reports {

HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> top_sellers(Connection& conn, std::int32_t first_day,
                                                                                  std::int32_t last_day, std::int64_t limit) {
  return read_list(conn,
                   "SELECT m.product, -SUM(m.qty_milli) AS sold FROM stock_movements m JOIN documents d ON d.id = m.source"
                   " WHERE m.kind IN ('sale', 'customer_return') AND d.day BETWEEN ?1 AND ?2"
                   " GROUP BY m.product HAVING sold > 0 ORDER BY sold DESC, m.product LIMIT ?3",
                   {first_day, last_day, limit},
                   [](const Statement& row) -> HubResult<std::tuple<kernel::ids::ProductId, std::int64_t>> {
                     auto cells = read_columns<col::Text, col::Integer>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto product = id_of_text<kernel::ids::ProductTag>(std::get<0>(*cells));
                     if (!product) return tl::unexpected(std::move(product.error()));
                     return std::make_tuple(*product, std::get<1>(*cells));
                   });
}

}  // namespace hub::reports

namespace hub::reports {

HubResult<std::optional<RowOf<col::Integer, col::Integer, col::Text, col::Uint8, col::Integer>>> query_valuation(Connection& conn, std::string_view product) {
  return absent(query_row<col::Integer, col::Integer, col::Text, col::Uint8, col::Integer>(conn, "SELECT qty_milli, cost_e4, currency, exponent, costed FROM valuation WHERE product = ?1", {product}));
}

HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE product = ?1", {product}));
}

}  // namespace hub::reports
