#include "hub/deliveries.hpp"

#include <string>

namespace hub::deliveries {

SqlResult<DeliveryView> view_row(const Statement& row) {
  auto cells = read_columns<col::Text, col::Text, col::Text, col::OptText, col::Int32, col::Text, col::Text, col::Text,
                            col::Text, col::Text, col::Text, col::Integer, col::Text, col::Integer, col::Integer,
                            col::Integer>(row);
  if (!cells) return tl::unexpected(std::move(cells.error()));
  auto& [id, sale, number, customer, day, driver, vehicle, address, note, status, reason, total_minor, currency,
         updated_ms, on_account, credited] = *cells;
  return DeliveryView{std::move(id),      std::move(sale),    std::move(number), std::move(customer),
                      day,                std::move(driver),  std::move(vehicle), std::move(address),
                      std::move(note),    std::move(status),  std::move(reason),  total_minor,
                      std::move(currency), updated_ms,        on_account,         credited};
}

}  // namespace hub::deliveries

namespace hub::deliveries {

namespace {
// The credited amount of document d, as a positive sum.
constexpr std::string_view kCredited =
    "COALESCE((SELECT -SUM(c.total_minor) FROM documents c WHERE c.kind = 'credit_note' AND c.original = d.id), 0)";
}  // namespace

HubResult<std::optional<RowOf<col::OptText>>> query_sale_customer(Connection& conn, std::string_view document) {
  return absent(query_row<col::OptText>(conn, "SELECT customer FROM documents WHERE id = ?1 AND kind = 'sale'", {document}));
}

HubResult<std::optional<DeliveryView>> query_view_row(Connection& conn, ViewKey by, std::string_view key) {
  std::string sql(kViewSql);
  switch (by) {
    case ViewKey::sale: sql += " WHERE v.sale = ?1"; break;
    case ViewKey::command: sql += " WHERE v.command = ?1"; break;
    case ViewKey::id: sql += " WHERE v.id = ?1"; break;
  }
  return absent(query_row_with(conn, sql, {key}, view_row));
}

HubResult<std::optional<RowOf<col::Text, col::Int32, col::Text>>> query_state(Connection& conn, std::string_view delivery) {
  return absent(query_row<col::Text, col::Int32, col::Text>(conn, "SELECT status, day, driver FROM deliveries WHERE id = ?1", {delivery}));
}

HubResult<std::optional<RowOf<col::Text, col::Integer>>> query_by_command(Connection& conn, std::string_view command) {
  return absent(query_row<col::Text, col::Integer>(conn, "SELECT id, digest FROM deliveries WHERE command = ?1", {command}));
}

HubResult<std::optional<RowOf<col::Text, col::Integer, col::Integer>>> query_sale_net_total(Connection& conn, std::string_view sale) {
  const std::string sql = "SELECT d.kind, d.total_minor, " + std::string(kCredited) + " FROM documents d WHERE d.id = ?1";
  return absent(query_row<col::Text, col::Integer, col::Integer>(conn, sql, {sale}));
}

HubResult<RowOf<col::Integer, col::Integer>> query_delivery_net_total(Connection& conn, std::string_view delivery) {
  const std::string sql = "SELECT d.total_minor, " + std::string(kCredited) +
                          " FROM deliveries v JOIN documents d ON d.id = v.sale WHERE v.id = ?1";
  return required(query_row<col::Integer, col::Integer>(conn, sql, {delivery}));
}

HubResult<RowOf<col::Flag>> query_sale_delivered(Connection& conn, std::string_view sale) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM deliveries WHERE sale = ?1)", {sale}));
}

}  // namespace hub::deliveries
