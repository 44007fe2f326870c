#include "hub/returnables.hpp"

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
