#pragma once
// Customers and suppliers. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/query.hpp"

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::partners {

// Kind of a partner. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_kind(Connection& conn, std::string_view partner);
// Whether a partner exists. No row: always one row.
HubResult<RowOf<col::Flag>> query_exists(Connection& conn, std::string_view partner);

}  // namespace hub::partners
