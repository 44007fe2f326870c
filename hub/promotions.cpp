#include "hub/promotions.hpp"

namespace hub::promotions {

HubResult<std::optional<RowOf<col::Integer>>> query_level_factor(Connection& conn, std::string_view product, std::string_view level) {
  return absent(query_row<col::Integer>(conn, "SELECT per_milli FROM product_levels WHERE product = ?1 AND code = ?2", {product, level}));
}

}  // namespace hub::promotions
