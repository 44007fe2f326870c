#include "hub/deliveries.hpp"

namespace hub::deliveries {

HubResult<std::optional<RowOf<col::OptText>>> query_sale_customer(Connection& conn, std::string_view document) {
  return absent(query_row<col::OptText>(conn, "SELECT customer FROM documents WHERE id = ?1 AND kind = 'sale'", {document}));
}

HubResult<std::optional<RowOf<col::Text, col::Int32, col::Text>>> query_state(Connection& conn, std::string_view delivery) {
  return absent(query_row<col::Text, col::Int32, col::Text>(conn, "SELECT status, day, driver FROM deliveries WHERE id = ?1", {delivery}));
}

HubResult<std::optional<RowOf<col::Text, col::Integer>>> query_by_command(Connection& conn, std::string_view command) {
  return absent(query_row<col::Text, col::Integer>(conn, "SELECT id, digest FROM deliveries WHERE command = ?1", {command}));
}

}  // namespace hub::deliveries
