#pragma once
// Deliveries and run sheets. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/query.hpp"

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::deliveries {

// Customer of a sale; none for no sale (a NULL customer is none too, see sale_customer). No row: none.
HubResult<std::optional<RowOf<col::OptText>>> query_sale_customer(Connection& conn, std::string_view document);
// Status, day, driver of a delivery. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Int32, col::Text>>> query_state(Connection& conn, std::string_view delivery);
// Id and digest of the delivery a command made. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Integer>>> query_by_command(Connection& conn, std::string_view command);

}  // namespace hub::deliveries
