#pragma once
// Suppliers' accounts. This header holds, so far, the account-currency read.

#include <string>
#include <string_view>
#include <vector>

#include "hub/error.hpp"
#include "hub/query.hpp"
#include "hub/sqlite.hpp"

namespace hub::payables {

// Every distinct currency of a supplier's account (purchases, payments,
// opening balance), in the database's order.
HubResult<std::vector<std::string>> account_currency(Connection& conn, std::string_view supplier_id);

}  // namespace hub::payables

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::payables {

// Digest and number recorded for a supplier-payment command. No row: none.
HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_command_receipt(Connection& conn, std::string_view command);
// Whether a supplier payment exists. No row: always one row.
HubResult<RowOf<col::Flag>> query_payment_exists(Connection& conn, std::string_view payment);

}  // namespace hub::payables
