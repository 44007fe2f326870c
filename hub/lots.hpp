#pragma once
// Lots and expiry dates. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include <string>
#include <tuple>
#include <vector>

#include "hub/query.hpp"

namespace hub::lots {

// The lots of one movement: lot code, expiry day (none: no expiry), qty_milli; by code.
HubResult<std::vector<std::tuple<std::string, std::optional<std::int32_t>, std::int64_t>>> of_movement(Connection& conn, std::string_view movement);

}  // namespace hub::lots

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::lots {

// Kind and qty_milli of a stock movement. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Integer>>> query_movement_kind(Connection& conn, std::string_view movement);
// A product's received quantity (sum of its positive movements) and its on-hand
// quantity (sum of all), qty_milli over every warehouse. No row: always one row.
HubResult<RowOf<col::Integer, col::Integer>> query_stock_totals(Connection& conn, std::string_view product);

}  // namespace hub::lots
