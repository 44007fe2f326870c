#pragma once
// Dashboard figures and stock valuation reports. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include <tuple>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "hub/query.hpp"

namespace hub::reports {

// The products sold most over first_day..last_day, net of returns (sold
// qty_milli above 0), most sold first, ties by product text; at most `limit`.
// A product text that is no id is Corrupt.
HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> top_sellers(Connection& conn, std::int32_t first_day,
                                                                                  std::int32_t last_day, std::int64_t limit);

}  // namespace hub::reports

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::reports {

// A product's valuation, costed read as an integer. No row: none.
HubResult<std::optional<RowOf<col::Integer, col::Integer, col::Text, col::Uint8, col::Integer>>> query_valuation(Connection& conn, std::string_view product);
// Qty_milli of a product over every warehouse and van. No row: always one row.
HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product);

}  // namespace hub::reports
