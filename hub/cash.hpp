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

}  // namespace hub::cash
