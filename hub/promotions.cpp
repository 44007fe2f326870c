#include "hub/promotions.hpp"

namespace hub::promotions {

HubResult<std::optional<RowOf<col::Integer>>> query_level_factor(Connection& conn, std::string_view product, std::string_view level) {
  return absent(query_row<col::Integer>(conn, "SELECT per_milli FROM product_levels WHERE product = ?1 AND code = ?2", {product, level}));
}

HubResult<RowOf<col::Flag>> query_overlap(Connection& conn, std::string_view promotion, std::string_view product,
                                          std::string_view level, std::int32_t first_day,
                                          std::optional<std::int32_t> last_day) {
  // 2147483647, the greatest day, stands for an open end on either side.
  const std::optional<std::int64_t> last = last_day ? std::optional<std::int64_t>(*last_day) : std::nullopt;
  return required(query_row<col::Flag>(
      conn,
      "SELECT EXISTS (SELECT 1 FROM promotions WHERE active = 1 AND id <> ?1 AND product = ?2 AND level = ?3"
      " AND from_day <= coalesce(?5, 2147483647) AND coalesce(until_day, 2147483647) >= ?4)",
      {promotion, product, level, first_day, last}));
}

}  // namespace hub::promotions
