#pragma once
// Customers' accounts. This header holds, so far, the account-currency read.

#include <optional>
#include <string>
#include <string_view>

#include "hub/error.hpp"
#include "hub/sqlite.hpp"

namespace hub::receivables {

// One currency of the customer's account, none when it has no entry.
HubResult<std::optional<std::string>> query_account_currency(Connection& conn, std::string_view customer_id);
HubResult<std::optional<std::string>> account_currency(Connection& conn, std::string_view customer_id);

}  // namespace hub::receivables
