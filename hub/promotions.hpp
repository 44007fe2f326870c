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

}  // namespace hub::promotions
