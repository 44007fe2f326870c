#include "hub/variants.hpp"

namespace hub::variants {

HubResult<std::vector<VariantRow>> list(Connection& conn) {
  return read_list(conn,
                   "SELECT product, family, label_fr, label_ar FROM product_variants"
                   " ORDER BY family, label_fr <> '', label_fr, product",
                   {}, [](const Statement& row) -> HubResult<VariantRow> {
                     auto cells = read_columns<col::Text, col::Text, col::Text, col::Text>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto& [product, family, label_fr, label_ar] = *cells;
                     auto product_id = id_of_text<kernel::ids::ProductTag>(product);
                     if (!product_id) return tl::unexpected(std::move(product_id.error()));
                     auto family_id = id_of_text<kernel::ids::ProductTag>(family);
                     if (!family_id) return tl::unexpected(std::move(family_id.error()));
                     return VariantRow{*product_id, *family_id, std::move(label_fr), std::move(label_ar)};
                   });
}

}  // namespace hub::variants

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
