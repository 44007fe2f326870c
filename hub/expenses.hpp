#pragma once
// Expenses. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/query.hpp"

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::expenses {

// Stored digest of an expense. No row: none.
HubResult<std::optional<RowOf<col::Integer>>> query_digest(Connection& conn, std::string_view expense);

}  // namespace hub::expenses
