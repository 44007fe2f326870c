#pragma once
// Returnable containers (cases, bottles, pallets), their links to packaging
// levels and each customer's ledger of containers held. This header holds, so
// far, the module's single-row reads; each returns the stored forms, which the
// module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/query.hpp"

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::returnables {

// Customer, returnable, qty, note of a manual move, to judge a repeated command. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text>>> query_move(Connection& conn, std::string_view move);
// Whether a container type exists, retired or not. No row: always one row.
HubResult<RowOf<col::Flag>> query_exists(Connection& conn, std::string_view returnable);
// Whether a partner exists with kind 'customer'. No row: always one row.
HubResult<RowOf<col::Flag>> query_customer_exists(Connection& conn, std::string_view partner);
// Whether the container type a link names exists, retired or not. No row: always one row.
HubResult<RowOf<col::Flag>> query_link_target_exists(Connection& conn, std::string_view returnable);
// Whether a product has a packaging level (exact code). No row: always one row.
HubResult<RowOf<col::Flag>> query_level_exists(Connection& conn, std::string_view product, std::string_view level);

}  // namespace hub::returnables
