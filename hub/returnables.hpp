#pragma once
// Returnable containers (cases, bottles, pallets), their links to packaging
// levels and each customer's ledger of containers held. This header holds, so
// far, the module's single-row reads; each returns the stored forms, which the
// module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include <string>
#include <tuple>
#include <vector>

#include "hub/query.hpp"

// ---- list reads (rows as stored, in the query's order) ----
namespace hub::returnables {

// Every container type: id, name_fr, name_ar, active; by French name.
HubResult<std::vector<std::tuple<std::string, std::string, std::string, bool>>> list(Connection& conn);
// A product's links: level, returnable, per (containers per unit of the level); by level, then returnable.
HubResult<std::vector<std::tuple<std::string, std::string, std::int64_t>>> links_of(Connection& conn, std::string_view product);
// Non-zero container balances: customer, returnable, qty; by customer, then
// returnable. Every customer when `customer` is none.
HubResult<std::vector<std::tuple<std::string, std::string, std::int64_t>>> balances(Connection& conn, std::optional<std::string> customer);
// The containers a sale booked: returnable and summed qty, by returnable.
HubResult<std::vector<std::tuple<std::string, std::int64_t>>> of_source(Connection& conn, std::string_view document);

}  // namespace hub::returnables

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
