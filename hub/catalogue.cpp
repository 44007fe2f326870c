#include "hub/catalogue.hpp"

namespace hub::catalogue {

HubResult<std::optional<RowOf<col::Text>>> query_level_barcode(Connection& conn, std::string_view product, std::string_view level) {
  return absent(query_row<col::Text>(conn, "SELECT code FROM barcodes WHERE product = ?1 AND level = ?2 ORDER BY rowid LIMIT 1", {product, level}));
}

HubResult<std::optional<RowOf<col::Text>>> query_barcode_product(Connection& conn, std::string_view code) {
  return absent(query_row<col::Text>(conn, "SELECT product FROM barcodes WHERE code = ?1", {code}));
}

HubResult<std::optional<RowOf<col::Text, col::Text, col::Text, col::Integer>>> query_product(Connection& conn, std::string_view product) {
  return absent(query_row<col::Text, col::Text, col::Text, col::Integer>(conn, "SELECT name_fr, name_ar, vat, decimal FROM products WHERE id = ?1", {product}));
}

HubResult<RowOf<col::Flag>> query_barcode_exists(Connection& conn, std::string_view code) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM barcodes WHERE code = ?1)", {code}));
}

HubResult<RowOf<col::Flag>> query_level_exists(Connection& conn, std::string_view product, std::string_view level) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM product_levels WHERE product = ?1 AND code = ?2)", {product, level}));
}

}  // namespace hub::catalogue
