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

HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text>>> query_session_start(Connection& conn, std::string_view session) {
  return absent(query_row<col::Text, col::Text, col::Integer, col::Text>(conn, "SELECT drawer, opened_by, float_minor, currency FROM cash_sessions WHERE id = ?1", {session}));
}

HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text, col::Integer, col::Text, col::Integer, col::Integer, col::Integer>>> query_closed_session(Connection& conn, std::string_view session) {
  return absent(query_row<col::Text, col::Text, col::Integer, col::Text, col::Integer, col::Text, col::Integer, col::Integer, col::Integer>(
      conn,
      "SELECT drawer, opened_by, opened_at_ms, closed_by, closed_at_ms, currency, float_minor, expected_minor, counted_minor"
      " FROM cash_sessions WHERE id = ?1 AND closed_at_ms IS NOT NULL",
      {session}));
}

HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Integer, col::Text>>> query_open_session(Connection& conn, std::string_view drawer) {
  return absent(query_row<col::Text, col::Text, col::Integer, col::Integer, col::Text>(
      conn, "SELECT id, opened_by, opened_at_ms, float_minor, currency FROM cash_sessions WHERE drawer = ?1 AND closed_at_ms IS NULL", {drawer}));
}

}  // namespace hub::cash
