#pragma once
// Customers' accounts. This header holds, so far, the account-currency read.

#include <optional>
#include <string>
#include <string_view>

#include "hub/error.hpp"
#include "hub/query.hpp"
#include "hub/sqlite.hpp"

namespace hub::receivables {

// One currency of the customer's account, none when it has no entry.
HubResult<std::optional<std::string>> query_account_currency(Connection& conn, std::string_view customer_id);
HubResult<std::optional<std::string>> account_currency(Connection& conn, std::string_view customer_id);

}  // namespace hub::receivables

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::receivables {

// Digest and number recorded for a receipt command. No row: none.
HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_command_receipt(Connection& conn, std::string_view command);
// Whether a customer receipt exists. No row: always one row.
HubResult<RowOf<col::Flag>> query_receipt_exists(Connection& conn, std::string_view receipt);

}  // namespace hub::receivables
