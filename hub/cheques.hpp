#pragma once
// Cheques and traites: their states, events and the debits put back on a
// customer's account. This header holds, so far, the schema steps the
// migration hands to this module.

#include "hub/query.hpp"
#include "hub/sqlite.hpp"

namespace hub::cheques {

// Creates, each only if missing, cheque_states, cheque_events, cheque_debits
// and their indexes; then adds refunds.from_cheque when it is missing. Runs
// inside the migration's transaction; the failure is returned unmapped.
SqlResult<void> ensure_tables(Connection& conn);

// Adds the flag column `traite` to payments, customer_receipts,
// supplier_payments and cheque_debits, in that order, where it is missing.
// Stops at the first failure, returned unmapped.
SqlResult<void> ensure_columns(Connection& conn);

}  // namespace hub::cheques

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::cheques {

// The next debit number of a cheque, 1 for the first. No row: always one row.
HubResult<RowOf<col::Integer>> query_next_seq(Connection& conn, std::string_view cheque);

}  // namespace hub::cheques
