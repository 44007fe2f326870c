#include "hub/catalogue.hpp"

namespace hub::catalogue {

HubResult<std::optional<ProductRecord>> read_product(Connection& conn, const kernel::ids::ProductId& product) {
  const std::string id = product.to_string();
  auto head = query_product(conn, id);
  if (!head) return tl::unexpected(std::move(head.error()));
  if (!*head) return std::optional<ProductRecord>();
  auto levels = query_list<col::Text, col::Integer>(
      conn, "SELECT code, per_milli FROM product_levels WHERE product = ?1 ORDER BY position", {id});
  if (!levels) return tl::unexpected(std::move(levels.error()));
  auto barcodes =
      query_list<col::Text, col::Text>(conn, "SELECT code, level FROM barcodes WHERE product = ?1 ORDER BY rowid", {id});
  if (!barcodes) return tl::unexpected(std::move(barcodes.error()));

  auto& [name_fr, name_ar, vat, decimal] = **head;
  ProductRecord record{product, std::move(name_fr), std::move(name_ar), std::move(vat), decimal == 1, {}, {}};
  for (auto& [code, per_milli] : *levels) record.levels.push_back(inventory::Level{std::move(code), kernel::Qty{per_milli}});
  for (auto& [code, level] : *barcodes) record.barcodes.push_back(ProductBarcode{std::move(code), std::move(level)});
  return std::optional<ProductRecord>(std::move(record));
}

HubResult<std::vector<ProductRecord>> product_ids(Connection& conn) {
  // The id list is read and released before the products are read one by one.
  auto ids = query_list<col::Text>(conn, "SELECT id FROM products ORDER BY rowid");
  if (!ids) return tl::unexpected(std::move(ids.error()));
  std::vector<ProductRecord> products;
  products.reserve(ids->size());
  for (const auto& text : *ids) {
    auto id = id_of_text<kernel::ids::ProductTag>(text);
    if (!id) return tl::unexpected(std::move(id.error()));
    auto product = read_product(conn, *id);
    if (!product) return tl::unexpected(std::move(product.error()));
    if (!*product) return tl::unexpected(HubError(HubErrorKind::Corrupt));
    products.push_back(std::move(**product));
  }
  return products;
}

HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> minimums(Connection& conn) {
  return read_list(conn, "SELECT product, min_milli FROM stock_minimums", {},
                   [](const Statement& row) -> HubResult<std::tuple<kernel::ids::ProductId, std::int64_t>> {
                     auto cells = read_columns<col::Text, col::Integer>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto product = id_of_text<kernel::ids::ProductTag>(std::get<0>(*cells));
                     if (!product) return tl::unexpected(std::move(product.error()));
                     return std::make_tuple(*product, std::get<1>(*cells));
                   });
}

HubResult<std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>> level_prices(Connection& conn,
                                                                                         std::string_view product,
                                                                                         std::string_view level) {
  return query_list<col::Integer, col::Integer, col::Text>(
      conn, "SELECT min_milli, unit_minor, currency FROM prices WHERE product = ?1 AND level = ?2 ORDER BY min_milli",
      {product, level});
}

}  // namespace hub::catalogue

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
