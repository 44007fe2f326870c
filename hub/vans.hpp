#pragma once
// Vans: their stock and end-of-round counts. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include <tuple>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "hub/query.hpp"

namespace hub::vans {

// A van's non-zero stock: product and summed qty_milli, by product text. No
// check that the id is a van. A product text that is no id is Corrupt.
HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> stock(Connection& conn, std::string_view van);

}  // namespace hub::vans

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::vans {

// Currency and exponent of a product's valuation. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Uint8>>> query_valuation_currency(Connection& conn, std::string_view product);
// Whether a warehouse is an active van. No row: none.
HubResult<std::optional<RowOf<col::Flag>>> query_count_check(Connection& conn, std::string_view warehouse);
// Whether a product exists. No row: always one row.
HubResult<RowOf<col::Flag>> query_product_exists(Connection& conn, std::string_view product);
// Qty_milli of a stock movement. No row: none.
HubResult<std::optional<RowOf<col::Integer>>> query_movement_qty(Connection& conn, std::string_view movement);
// Stored digest of a van count. No row: none.
HubResult<std::optional<RowOf<col::Integer>>> query_count_digest(Connection& conn, std::string_view count);
// Qty_milli of a product in a van. No row: always one row.
HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product, std::string_view van);

}  // namespace hub::vans
