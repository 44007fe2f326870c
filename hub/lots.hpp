#pragma once
// Lots and expiry dates. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/query.hpp"

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::lots {

// Kind and qty_milli of a stock movement. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Integer>>> query_movement_kind(Connection& conn, std::string_view movement);

}  // namespace hub::lots
