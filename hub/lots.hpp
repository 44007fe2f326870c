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
// A product's received quantity (sum of its positive movements) and its on-hand
// quantity (sum of all), qty_milli over every warehouse. No row: always one row.
HubResult<RowOf<col::Integer, col::Integer>> query_stock_totals(Connection& conn, std::string_view product);

}  // namespace hub::lots
