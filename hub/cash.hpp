#pragma once
// The counter's cash drawer: sessions opened with a counted float and closed
// with the counted cash, and the cash a session should hold. The expected
// cash is never stored while the session is open: it is read from the rows
// that carry the session id (sale payments, customer receipts, supplier
// payments, expenses, credit-note refunds). The session id chosen by the
// caller is the replay key of opening and closing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "hub/query.hpp"
#include "hub/staff.hpp"
#include "hub/store.hpp"

namespace hub::cash {

struct SessionTag {};
using SessionId = kernel::Id<SessionTag>;
using staff::StaffId;

// The drawer's open session, as the writers that move cash need it.
struct OpenSession {
  std::string id;        // session id text, for the writer's `session` column
  std::string currency;  // code of the session's currency
  bool operator==(const OpenSession&) const = default;
};

// The open session of a drawer, as the counter shows it.
struct CashSessionState {
  SessionId id;
  std::string drawer;  // the trimmed name asked for
  StaffId opened_by;
  std::int64_t opened_at_ms = 0;  // Unix ms, the caller's clock
  std::int64_t float_minor = 0;   // opening float, minor units
  std::string currency;           // code
  std::int64_t expected_minor = 0;  // expected cash now, minor units; may be negative
  bool operator==(const CashSessionState&) const = default;
};

// A session's sale payments by method, minor units.
struct SessionSales {
  std::uint32_t sales_count = 0;  // distinct documents among the payment rows
  std::int64_t cash = 0;
  std::int64_t cheques = 0;    // traites are stored as cheques
  std::int64_t transfers = 0;  // transfer and card
  std::int64_t on_account = 0;
  bool operator==(const SessionSales&) const = default;
};

// The Z report of a closed session; amounts in minor units of its currency.
struct SessionReport {
  SessionId session;
  std::string drawer;
  std::string currency;  // code
  StaffId opened_by;
  std::int64_t opened_at_ms = 0;
  StaffId closed_by;
  std::int64_t closed_at_ms = 0;
  std::int64_t float_minor = 0;  // opening float
  std::int64_t expected = 0;     // as computed and stored at the closing
  std::int64_t counted = 0;
  std::int64_t difference = 0;   // counted - expected; negative when cash is missing
  std::uint32_t sales_count = 0;
  std::int64_t cash = 0;
  std::int64_t cheques = 0;
  std::int64_t transfers = 0;
  std::int64_t on_account = 0;
  std::int64_t receipts = 0;        // customer receipts in cash
  std::int64_t other_receipts = 0;  // customer receipts by any other method
  std::int64_t payouts = 0;         // supplier payments and expenses in cash
  std::int64_t other_payouts = 0;   // the same by any other method
  std::int64_t refunds = 0;         // credit-note refunds in cash
  bool operator==(const SessionReport&) const = default;
};

// Which rows a total takes: method 'cash', or every other method.
enum class MethodFilter : std::uint8_t { Cash, NotCash };

// The drawer name trimmed of white space at both ends; CashAmount when
// nothing is left. The cash writers call it before open_session_of.
HubResult<std::string> drawer_name(std::string_view drawer);

// The open session of a (trimmed) drawer name, or none. Inside the caller's
// transaction. The caller turns none into NoCashSession and a currency other
// than its amount's into SessionCurrency.
HubResult<std::optional<OpenSession>> open_session_of(Connection& conn, std::string_view drawer);

// What the cash writers take money in or out with: the open session of the
// drawer (trimmed; CashAmount when blank), NoCashSession without one,
// SessionCurrency when it is not in `currency`. Inside the caller's transaction.
HubResult<OpenSession> session_in(Connection& conn, std::string_view drawer, std::string_view currency);

// CashAmount when the session's expected cash is below `amount`: a payout
// never takes more than the drawer should hold.
HubResult<void> check_payout(Connection& conn, std::string_view session, std::int64_t amount);

// float + sale cash + cash receipts - cash payouts - cash refunds of the
// session, read in that order; Overflow beyond 64 bits; Sqlite (no row) for
// an unknown session. Not clamped: may be negative. Writers that pay cash out
// call it inside their transaction and refuse more than it with CashAmount.
HubResult<std::int64_t> expected_cash(Connection& conn, std::string_view session);
// The same outside a transaction, the session's sale payments taken from the
// store's running sums (tallies.hpp) rather than read again: the top bar asks
// after every posting, and a session may hold a year's sales.
HubResult<std::int64_t> expected_cash(Store& store, std::string_view session);

// Totals of one session, each one indexed query. Overflow beyond 64 bits;
// sale_payments also Corrupt for a payment method outside cash, cheque,
// transfer, card and on_account, and Overflow past 2^32 - 1 sales.
HubResult<SessionSales> sale_payments(Connection& conn, std::string_view session);
HubResult<std::int64_t> receipts(Connection& conn, std::string_view session, MethodFilter filter);
// Supplier payments and expenses together.
HubResult<std::int64_t> supplier_payments(Connection& conn, std::string_view session, MethodFilter filter);
// Credit-note refunds in cash.
HubResult<std::int64_t> refunds(Connection& conn, std::string_view session);

// Opens a session of the trimmed drawer with a float of zero or more, and
// journals the fact "cash". The same id with the same drawer, opener, float
// and currency is success without a write (open or closed); with any other,
// Conflict. CashAmount for a blank drawer or a float negative or past the
// books' ceiling; SessionOpen
// when the drawer already has an open session.
HubResult<void> open_session(Store& store, const SessionId& session, std::string_view drawer,
                             const StaffId& opened_by, const kernel::money::Money& float_amount,
                             std::int64_t now_ms);

// The drawer's open session with its expected cash now, or none. Read outside
// any transaction; a stored id that does not parse is Corrupt.
HubResult<std::optional<CashSessionState>> current_session(Store& store, std::string_view drawer);

// Closes the session with the counted cash, storing the expected cash
// computed inside the transaction, journals the fact "cash" and answers the Z
// report. NoCashSession for an unknown id; CashAmount for a count negative, past
// the books' ceiling or in another currency. Closing again with the same count answers the
// report again (closer and instant not compared); with another, Conflict.
HubResult<SessionReport> close_session(Store& store, const SessionId& session, const StaffId& closed_by,
                                       const kernel::money::Money& counted, std::int64_t now_ms);

// The Z report of a closed session; none for an open or unknown one. Writes
// nothing. Corrupt for a stored staff id that does not parse or a payment
// method outside the five; Sqlite for a NULL in the session row.
HubResult<std::optional<SessionReport>> session_report(Connection& conn, const SessionId& session);

}  // namespace hub::cash

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::cash {

// Id and currency of a drawer's open session. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text>>> query_open_session_of_drawer(Connection& conn, std::string_view drawer);
// Currency and counted_minor of a session. No row: none.
HubResult<std::optional<RowOf<col::Text, col::OptInteger>>> query_session_counted(Connection& conn, std::string_view session);
// Float_minor of a session. No row: error.
HubResult<RowOf<col::Integer>> query_float(Connection& conn, std::string_view session);
// Drawer, opened_by, float_minor, currency of a session, for a repeated opening. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text>>> query_session_start(Connection& conn, std::string_view session);
// Drawer, opened_by, opened_at_ms, closed_by, closed_at_ms, currency, float_minor,
// expected_minor, counted_minor of a closed session (a NULL fails the read). No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text, col::Integer, col::Text, col::Integer, col::Integer, col::Integer>>> query_closed_session(Connection& conn, std::string_view session);
// Id, opened_by, opened_at_ms, float_minor, currency of a drawer's open session. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Integer, col::Text>>> query_open_session(Connection& conn, std::string_view drawer);

}  // namespace hub::cash
