#pragma once
// Cheques and traites: their states, events and the debits put back on a
// customer's account. This header holds, so far, the schema steps the
// migration hands to this module.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

namespace hub::cheques {

// One row of the cheque register as stored: the module turns `status` into
// its state; a text outside the five states is its Corrupt.
struct ChequeView {
  std::string key;                      // "sale:" + document id + ":" + line, or "receipt:" + receipt id
  std::string number;                   // the cheque's number, '' when none was given
  std::string bank;                     // '' when none was given
  std::optional<std::int32_t> due;      // due day, days since 1970-01-01
  std::int64_t amount = 0;              // minor units of `currency`
  std::string currency;                 // currency code
  std::optional<std::string> customer;  // customer id; none for a sale without customer
  std::string origin;                   // the sale's document number, or the receipt's id
  std::int32_t received = 0;            // day of the sale or receipt
  std::string status;                   // "in_hand" while the cheque has never moved
  std::int32_t status_day = 0;          // day of the last move; the received day when none
  std::string note;                     // note of the last move, '' when none
  bool debited = false;                 // the amount stands as a debit on the customer's account
  bool traite = false;                  // a bill of exchange rather than a cheque

  bool operator==(const ChequeView&) const = default;
};

// The register's SELECT over sale cheques and receipt cheques with their
// states; a reader appends one fixed filter or order after it.
inline constexpr std::string_view kViewSql =
    "SELECT c.key, c.number, c.bank, c.due, c.amount, c.currency, c.customer, c.origin, c.received,"
    " COALESCE(s.status, 'in_hand'), COALESCE(s.day, c.received), COALESCE(s.note, ''), COALESCE(s.debited, 0), c.traite"
    " FROM (SELECT 'sale:' || p.document || ':' || p.line AS key, COALESCE(p.reference, '') AS number,"
    " COALESCE(p.bank, '') AS bank, p.due_day AS due, p.amount_minor AS amount, p.currency AS currency,"
    " d.customer AS customer, d.number AS origin, d.day AS received, p.traite AS traite"
    " FROM payments p JOIN documents d ON d.id = p.document WHERE p.method = 'cheque' AND d.day IS NOT NULL"
    " UNION ALL SELECT 'receipt:' || r.id, COALESCE(r.reference, ''), COALESCE(r.bank, ''), r.due_day,"
    " r.amount_minor, r.currency, r.customer, r.id, r.day, r.traite"
    " FROM customer_receipts r WHERE r.method = 'cheque') c"
    " LEFT JOIN cheque_states s ON s.cheque = c.key";

// Reads the current row of the register (fourteen columns in kViewSql's
// order); converts nothing. A refused column is the read error of its kind.
SqlResult<ChequeView> view_row(const Statement& row);

}  // namespace hub::cheques

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::cheques {

// The register row of one cheque key. No row: none.
HubResult<std::optional<ChequeView>> query_view_row(Connection& conn, std::string_view key);
// The next debit number of a cheque, 1 for the first. No row: always one row.
HubResult<RowOf<col::Integer>> query_next_seq(Connection& conn, std::string_view cheque);
// What a sale's debited cheques still owe back to its credit notes: the sale's
// cheque debits less the refunds already made for them (may be 0 or less). No row: always one row.
HubResult<RowOf<col::Integer>> query_refund_due(Connection& conn, std::string_view sale);

}  // namespace hub::cheques
