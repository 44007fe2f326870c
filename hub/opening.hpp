#pragma once
// Opening balances of customers and suppliers. This header holds, so far,
// the activity tests that allow an opening balance only on a quiet account.

#include <string_view>

#include "hub/error.hpp"
#include "hub/sqlite.hpp"

namespace hub::opening {

// A sale paid on account, a receipt, an account refund or a cheque debit;
// an opening balance alone is no activity.
HubResult<bool> customer_has_activity(Connection& conn, std::string_view customer_id);

// A purchase or a supplier payment; an opening balance alone is no activity.
HubResult<bool> supplier_has_activity(Connection& conn, std::string_view supplier_id);

}  // namespace hub::opening
