#pragma once
// Suppliers' accounts. This header holds, so far, the account-currency read.

#include <string>
#include <string_view>
#include <vector>

#include "hub/error.hpp"
#include "hub/sqlite.hpp"

namespace hub::payables {

// Every distinct currency of a supplier's account (purchases, payments,
// opening balance), in the database's order.
HubResult<std::vector<std::string>> account_currency(Connection& conn, std::string_view supplier_id);

}  // namespace hub::payables
