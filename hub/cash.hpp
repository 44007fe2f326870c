#pragma once
// Cash drawer sessions. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/query.hpp"

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::cash {

// Id and currency of a drawer's open session. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text>>> query_open_session_of_drawer(Connection& conn, std::string_view drawer);
// Currency and counted_minor of a session. No row: none.
HubResult<std::optional<RowOf<col::Text, col::OptInteger>>> query_session_counted(Connection& conn, std::string_view session);
// Float_minor of a session. No row: error.
HubResult<RowOf<col::Integer>> query_float(Connection& conn, std::string_view session);
// Drawer, opened_by, float_minor, currency of a session, for a repeated opening. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text>>> query_session_start(Connection& conn, std::string_view session);
// Drawer, opened_by, opened_at_ms, closed_by, closed_at_ms, currency, float_minor,
// expected_minor, counted_minor of a closed session (a NULL fails the read). No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text, col::Integer, col::Text, col::Integer, col::Integer, col::Integer>>> query_closed_session(Connection& conn, std::string_view session);
// Id, opened_by, opened_at_ms, float_minor, currency of a drawer's open session. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Integer, col::Text>>> query_open_session(Connection& conn, std::string_view drawer);

}  // namespace hub::cash
