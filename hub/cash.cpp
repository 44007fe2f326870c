#include "hub/cash.hpp"

namespace hub::cash {

HubResult<std::optional<RowOf<col::Text, col::Text>>> query_open_session_of_drawer(Connection& conn, std::string_view drawer) {
  return absent(query_row<col::Text, col::Text>(conn, "SELECT id, currency FROM cash_sessions WHERE drawer = ?1 AND closed_at_ms IS NULL", {drawer}));
}

HubResult<std::optional<RowOf<col::Text, col::OptInteger>>> query_session_counted(Connection& conn, std::string_view session) {
  return absent(query_row<col::Text, col::OptInteger>(conn, "SELECT currency, counted_minor FROM cash_sessions WHERE id = ?1", {session}));
}

HubResult<RowOf<col::Integer>> query_float(Connection& conn, std::string_view session) {
  return required(query_row<col::Integer>(conn, "SELECT float_minor FROM cash_sessions WHERE id = ?1", {session}));
}

}  // namespace hub::cash
