#pragma once
// Product variants. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/query.hpp"

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::variants {

// Family of a variant. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_family(Connection& conn, std::string_view product);
// Names of a product. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text>>> query_product_names(Connection& conn, std::string_view product);
// Whether a family already has a variant of this French label, ASCII case
// ignored (SQLite's lower()). No row: always one row.
HubResult<RowOf<col::Flag>> query_label_taken(Connection& conn, std::string_view family, std::string_view label_fr);

}  // namespace hub::variants
