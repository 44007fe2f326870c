#include "hub/variants.hpp"

namespace hub::variants {

HubResult<std::optional<RowOf<col::Text>>> query_family(Connection& conn, std::string_view product) {
  return absent(query_row<col::Text>(conn, "SELECT family FROM product_variants WHERE product = ?1", {product}));
}

HubResult<std::optional<RowOf<col::Text, col::Text>>> query_product_names(Connection& conn, std::string_view product) {
  return absent(query_row<col::Text, col::Text>(conn, "SELECT name_fr, name_ar FROM products WHERE id = ?1", {product}));
}

}  // namespace hub::variants
