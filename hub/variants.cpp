#include "hub/variants.hpp"

namespace hub::variants {

HubResult<std::optional<RowOf<col::Text>>> query_family(Connection& conn, std::string_view product) {
  return absent(query_row<col::Text>(conn, "SELECT family FROM product_variants WHERE product = ?1", {product}));
}

HubResult<std::optional<RowOf<col::Text, col::Text>>> query_product_names(Connection& conn, std::string_view product) {
  return absent(query_row<col::Text, col::Text>(conn, "SELECT name_fr, name_ar FROM products WHERE id = ?1", {product}));
}

HubResult<RowOf<col::Flag>> query_label_taken(Connection& conn, std::string_view family, std::string_view label_fr) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM product_variants WHERE family = ?1 AND lower(label_fr) = lower(?2))", {family, label_fr}));
}

}  // namespace hub::variants
