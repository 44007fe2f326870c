#include "hub/promotions.hpp"

namespace hub::promotions {

namespace {
// A read error of a list row is mapped; an id column that is no id is Corrupt.
template <class T>
HubResult<T> mapped(SqlResult<T> cells) {
  if (!cells) return tl::unexpected(map_sql_error(cells.error()));
  return std::move(*cells);
}
}  // namespace

HubResult<std::vector<ListRow>> list(Connection& conn) {
  return read_list(
      conn,
      "SELECT id, product, level, buy_milli, free_milli, from_day, until_day, active FROM promotions"
      " ORDER BY from_day DESC, id DESC",
      {}, [](const Statement& row) -> HubResult<ListRow> {
        auto cells = mapped(read_columns<col::Text, col::Text, col::Text, col::Integer, col::Integer, col::Int32,
                                         col::OptInt32, col::Flag>(row));
        if (!cells) return tl::unexpected(std::move(cells.error()));
        auto& [id, product, level, buy, free, from, until, active] = *cells;
        auto promotion = id_of_text<PromotionTag>(id);
        if (!promotion) return tl::unexpected(std::move(promotion.error()));
        auto product_id = id_of_text<kernel::ids::ProductTag>(product);
        if (!product_id) return tl::unexpected(std::move(product_id.error()));
        return ListRow{*promotion, *product_id, std::move(level), buy, free, from, until, active};
      });
}

HubResult<std::vector<RuleRow>> rules(Connection& conn, std::int32_t day) {
  return read_list(
      conn,
      "SELECT product, level, buy_milli, free_milli FROM promotions"
      " WHERE active = 1 AND from_day <= ?1 AND (until_day IS NULL OR until_day >= ?1) ORDER BY product, level",
      {day}, [](const Statement& row) -> HubResult<RuleRow> {
        auto cells = mapped(read_columns<col::Text, col::Text, col::Integer, col::Integer>(row));
        if (!cells) return tl::unexpected(std::move(cells.error()));
        auto& [product, level, buy, free] = *cells;
        auto product_id = id_of_text<kernel::ids::ProductTag>(product);
        if (!product_id) return tl::unexpected(std::move(product_id.error()));
        return RuleRow{*product_id, std::move(level), buy, free};
      });
}

HubResult<std::vector<FreeRow>> sale_free(Connection& conn, std::string_view document) {
  return read_list(conn, "SELECT product, level, count_milli FROM sale_free WHERE document = ?1 ORDER BY n", {document},
                   [](const Statement& row) -> HubResult<FreeRow> {
                     auto cells = mapped(read_columns<col::Text, col::Text, col::Integer>(row));
                     if (!cells) return tl::unexpected(std::move(cells.error()));
                     auto& [product, level, count] = *cells;
                     auto product_id = id_of_text<kernel::ids::ProductTag>(product);
                     if (!product_id) return tl::unexpected(std::move(product_id.error()));
                     return FreeRow{*product_id, std::move(level), count};
                   });
}

}  // namespace hub::promotions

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
