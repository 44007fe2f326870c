#pragma once
// Dashboard figures and stock valuation reports. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/query.hpp"

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::reports {

// A product's valuation, costed read as an integer. No row: none.
HubResult<std::optional<RowOf<col::Integer, col::Integer, col::Text, col::Uint8, col::Integer>>> query_valuation(Connection& conn, std::string_view product);
// Qty_milli of a product over every warehouse and van. No row: always one row.
HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product);

}  // namespace hub::reports
