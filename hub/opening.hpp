#pragma once
// Opening balances of customers and suppliers. This header holds, so far,
// the activity tests that allow an opening balance only on a quiet account.

#include <string_view>

#include "hub/error.hpp"
#include "hub/query.hpp"
#include "hub/sqlite.hpp"

namespace hub::opening {

// A sale paid on account, a receipt, an account refund or a cheque debit;
// an opening balance alone is no activity.
HubResult<bool> customer_has_activity(Connection& conn, std::string_view customer_id);

// A purchase or a supplier payment; an opening balance alone is no activity.
HubResult<bool> supplier_has_activity(Connection& conn, std::string_view supplier_id);

}  // namespace hub::opening

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::opening {

// Kind of the partner an opening balance is for. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_customer_kind(Connection& conn, std::string_view partner);
// The same for a supplier's opening balance. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_supplier_kind(Connection& conn, std::string_view partner);
// Amount_minor and currency of a customer's opening balance. No row: none.
HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_customer_balance(Connection& conn, std::string_view customer);
// Amount_minor and currency of a supplier's opening balance. No row: none.
HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_supplier_balance(Connection& conn, std::string_view supplier);
// Whether a customer's account has activity (see customer_has_activity). No row: always one row.
HubResult<RowOf<col::Flag>> query_customer_active(Connection& conn, std::string_view customer);
// Whether a supplier's account has activity (see supplier_has_activity). No row: always one row.
HubResult<RowOf<col::Flag>> query_supplier_active(Connection& conn, std::string_view supplier);

}  // namespace hub::opening
