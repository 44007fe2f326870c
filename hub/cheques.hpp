#pragma once
// Cheques and traites: their states, events and the debits put back on a
// customer's account. The register is derived from the sale payments and
// receipts taken by cheque; a move records the new status with its day, note
// and author, and a bounce or return puts the amount back on the account.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/kernel/day.hpp"
#include "hub/error.hpp"
#include "hub/query.hpp"
#include "hub/sqlite.hpp"
#include "hub/store.hpp"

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
// states, in pieces: its columns, each kind's rows (a reader may add "AND"
// conditions after either), the states joined; kViewSql puts them together,
// and a reader appends one fixed filter or order after it.
inline constexpr std::string_view kViewColumns =
    "SELECT c.key, c.number, c.bank, c.due, c.amount, c.currency, c.customer, c.origin, c.received,"
    " COALESCE(s.status, 'in_hand'), COALESCE(s.day, c.received), COALESCE(s.note, ''), COALESCE(s.debited, 0), c.traite";
inline constexpr std::string_view kSaleCheques =
    "SELECT 'sale:' || p.document || ':' || p.line AS key, COALESCE(p.reference, '') AS number,"
    " COALESCE(p.bank, '') AS bank, p.due_day AS due, p.amount_minor AS amount, p.currency AS currency,"
    " d.customer AS customer, d.number AS origin, d.day AS received, p.traite AS traite"
    " FROM payments p JOIN documents d ON d.id = p.document WHERE p.method = 'cheque' AND d.day IS NOT NULL";
inline constexpr std::string_view kReceiptCheques =
    "SELECT 'receipt:' || r.id, COALESCE(r.reference, ''), COALESCE(r.bank, ''), r.due_day,"
    " r.amount_minor, r.currency, r.customer, r.id, r.day, r.traite"
    " FROM customer_receipts r WHERE r.method = 'cheque'";
inline constexpr std::string_view kViewStates = " LEFT JOIN cheque_states s ON s.cheque = c.key";
inline const std::string kViewSql = std::string(kViewColumns) + " FROM (" + std::string(kSaleCheques) +
                                    " UNION ALL " + std::string(kReceiptCheques) + ") c" + std::string(kViewStates);

// Reads the current row of the register (fourteen columns in kViewSql's
// order); converts nothing. A refused column is the read error of its kind.
SqlResult<ChequeView> view_row(const Statement& row);

}  // namespace hub::cheques

namespace hub::cheques {

// The life of a cheque; in_hand for every cheque that never moved. Stored as
// its text ("in_hand", "deposited", ...). cleared and returned are final.
enum class ChequeStatus : std::uint8_t { in_hand, deposited, cleared, bounced, returned };

std::string_view status_text(ChequeStatus status);
// The stored text read back; any other text is Corrupt.
HubResult<ChequeStatus> status_from_text(std::string_view text);

// in_hand -> deposited, returned; bounced -> deposited, returned;
// deposited -> cleared, bounced. Nothing else, and no move to the same status.
bool move_allowed(ChequeStatus from, ChequeStatus to);

// Longest move note after cleaning, in scalar values.
inline constexpr std::size_t kNoteMaxScalars = 200;

// Every cheque and traite, of every status: by due day with undated ones
// last, then received day, then key. A stored status outside the five is Corrupt.
HubResult<std::vector<ChequeView>> list(Store& store);

// The cheque with this key, or none: read from its own payment or receipt.
HubResult<std::optional<ChequeView>> view(Store& store, std::string_view key);

// What the reminders show of the register, in its order: cheques and
// traites in hand or deposited due from `from` to `to`, and every bounced
// one; read from those rows alone (by due day, and by the states of the
// bounced), never from every cheque the books took.
HubResult<std::vector<ChequeView>> to_remind(Store& store, kernel::day::Day from, kernel::day::Day to);

// Moves a cheque to `to` on `day`, in one immediate transaction, and answers
// its register row after the move. The note is cleaned (hub::clean_text);
// the same status again with the same note and day is a repetition answered
// unchanged with nothing written. A bounce or return puts the amount on the
// customer's account (one cheque_debits row, journalled, queued on lane
// "customers" when the cheque has a customer) and tops up the account refunds
// of the sale's credit notes; a later clearing takes the debit off again.
// Cheque(Note | Unknown | Transition | Reason | Day), PeriodLocked, Overflow,
// Corrupt or a store error; any failure leaves the books unchanged.
HubResult<ChequeView> move_cheque(Store& store, std::string_view key, ChequeStatus to, kernel::day::Day day,
                                  std::string_view note, std::string_view by_user, std::int64_t at_ms);

// An account refund created or increased for a debited cheque of the sale.
struct RefundMade {
  std::string credit_note;  // the credit note's document id
  std::int64_t amount = 0;  // minor units added to its refund, above 0
  bool operator==(const RefundMade&) const = default;
};

// Inside the caller's transaction: gives the sale's credit notes, in their
// order, account refunds (from_cheque 1) up to what the sale's net cheque
// debits still owe back, never more than a credit note's own value. A credit
// note that was refunded with it (from_cheque 0) is left alone. Answers the
// refunds made; empty when nothing is owed back or there is no credit note.
HubResult<std::vector<RefundMade>> refund_after_bounce(Connection& conn, std::string_view sale,
                                                       std::string_view customer, std::string_view currency,
                                                       kernel::day::Day day);

// The next debit number of a cheque key, 1 for the first.
HubResult<std::int64_t> next_debit_seq(Connection& conn, std::string_view key);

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
