#pragma once
// The store's general queries: reads that belong to no one store module,
// shared by the posting writers of sales, stock and accounts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "hub/error.hpp"
#include "hub/sqlite.hpp"

namespace hub {

// Every distinct currency of a customer's account (on-account sale payments,
// receipts, account refunds, cheque debits, opening balance), in the
// database's order; empty for an account without entries.
HubResult<std::vector<std::string>> customer_currencies(Connection& conn, std::string_view customer_id);

// MixedCurrency when `held` lists a currency other than `currency`: one
// account is never kept in two currencies.
HubResult<void> check_one_currency(const std::vector<std::string>& held, std::string_view currency);

}  // namespace hub
