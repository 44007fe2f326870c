#pragma once
// Product variants. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include <string>
#include <tuple>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "hub/query.hpp"

namespace hub::variants {

// product, family (the head's id), label_fr, label_ar of one family member.
using VariantRow = std::tuple<kernel::ids::ProductId, kernel::ids::ProductId, std::string, std::string>;

// Every family member: each family's head first (empty labels), then its
// variants by French label, then by product. A product or family text that
// is no id is Corrupt.
HubResult<std::vector<VariantRow>> list(Connection& conn);

}  // namespace hub::variants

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
