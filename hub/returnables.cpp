#include "hub/returnables.hpp"

namespace hub::returnables {

HubResult<std::vector<std::tuple<std::string, std::string, std::string, bool>>> list(Connection& conn) {
  return query_list<col::Text, col::Text, col::Text, col::Flag>(
      conn, "SELECT id, name_fr, name_ar, active FROM returnables ORDER BY name_fr");
}

HubResult<std::vector<std::tuple<std::string, std::string, std::int64_t>>> links_of(Connection& conn, std::string_view product) {
  return query_list<col::Text, col::Text, col::Integer>(
      conn, "SELECT level, returnable, per FROM returnable_links WHERE product = ?1 ORDER BY level, returnable", {product});
}

HubResult<std::vector<std::tuple<std::string, std::string, std::int64_t>>> balances(Connection& conn, std::optional<std::string> customer) {
  return query_list<col::Text, col::Text, col::Integer>(
      conn,
      "SELECT customer, returnable, SUM(qty) FROM returnable_moves WHERE ?1 IS NULL OR customer = ?1"
      " GROUP BY customer, returnable HAVING SUM(qty) <> 0 ORDER BY customer, returnable",
      {customer});
}

HubResult<std::vector<std::tuple<std::string, std::int64_t>>> of_source(Connection& conn, std::string_view document) {
  return query_list<col::Text, col::Integer>(
      conn, "SELECT returnable, SUM(qty) FROM returnable_moves WHERE source = ?1 GROUP BY returnable ORDER BY returnable",
      {document});
}

}  // namespace hub::returnables

namespace hub::returnables {

HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text>>> query_move(Connection& conn, std::string_view move) {
  return absent(query_row<col::Text, col::Text, col::Integer, col::Text>(conn, "SELECT customer, returnable, qty, note FROM returnable_moves WHERE id = ?1", {move}));
}

HubResult<RowOf<col::Flag>> query_exists(Connection& conn, std::string_view returnable) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM returnables WHERE id = ?1)", {returnable}));
}

HubResult<RowOf<col::Flag>> query_customer_exists(Connection& conn, std::string_view partner) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM partners WHERE id = ?1 AND kind = 'customer')", {partner}));
}

HubResult<RowOf<col::Flag>> query_link_target_exists(Connection& conn, std::string_view returnable) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM returnables WHERE id = ?1)", {returnable}));
}

HubResult<RowOf<col::Flag>> query_level_exists(Connection& conn, std::string_view product, std::string_view level) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM product_levels WHERE product = ?1 AND code = ?2)", {product, level}));
}

}  // namespace hub::returnables
