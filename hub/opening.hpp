#pragma once
// Opening balances of customers and suppliers: what a partner owed (or was
// owed) when the books started, set while its account has no other activity.
// Each change is journalled ("opening", "supplier_opening") and queued for the
// relay (lanes "customers", "suppliers").

#include <cstdint>
#include <string>
#include <string_view>

#include "domain/kernel/day.hpp"
#include "domain/kernel/money.hpp"
#include "hub/error.hpp"
#include "hub/partners.hpp"
#include "hub/query.hpp"
#include "hub/sqlite.hpp"
#include "hub/store.hpp"

namespace hub::opening {

// A sale paid on account, a receipt, an account refund or a cheque debit;
// an opening balance alone is no activity.
HubResult<bool> customer_has_activity(Connection& conn, std::string_view customer_id);

// A purchase or a supplier payment; an opening balance alone is no activity.
HubResult<bool> supplier_has_activity(Connection& conn, std::string_view supplier_id);

struct OpeningBalanceInput {
  std::string by_user;              // who sets it, stored as given
  partners::PartnerId partner;      // the customer or the supplier
  kernel::money::Money amount;      // what the partner owes (customer) or is owed (supplier); negative: in credit
  std::int64_t at_ms = 0;           // when it is set, Unix milliseconds
  kernel::day::Day day;             // business day of the balance
};

// Sets a customer's opening balance inside the caller's transaction. False
// when the stored balance already has this amount and currency (nothing is
// written, whatever the day); true when it was written, journalled and
// queued. Opening for a zero amount, one past the books' ceiling or an account with activity,
// CustomerRequired for an id that is no customer, PeriodLocked or Overflow
// from the month guard.
HubResult<bool> set_customer_opening(Store& store, const OpeningBalanceInput& input);

// The same for a supplier; an id that is no supplier is Opening.
HubResult<bool> set_supplier_opening(Store& store, const OpeningBalanceInput& input);

// The two above, each in an immediate transaction of its own.
HubResult<bool> set_customer(Store& store, const OpeningBalanceInput& input);
HubResult<bool> set_supplier(Store& store, const OpeningBalanceInput& input);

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
