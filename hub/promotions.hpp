#pragma once
// Promotions and free goods. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/query.hpp"

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::promotions {

// Per_milli of a packaging level. No row: none.
HubResult<std::optional<RowOf<col::Integer>>> query_level_factor(Connection& conn, std::string_view product, std::string_view level);
// Whether another active promotion of the product and level covers a day of
// [first_day, last_day]; no last day is an open end. No row: always one row.
HubResult<RowOf<col::Flag>> query_overlap(Connection& conn, std::string_view promotion, std::string_view product,
                                          std::string_view level, std::int32_t first_day,
                                          std::optional<std::int32_t> last_day);

}  // namespace hub::promotions
