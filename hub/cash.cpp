/*
 * Runs cash drawer sessions: opening with a float, working out the cash that should be there,
 * closing against a count and building the closing report. The query functions fetch single
 * session rows, while sale_payments, receipts, supplier_payments and refunds total the movement
 * rows that carry the session id. expected_from combines those totals for both expected_cash
 * overloads, on which payout checks, the current state and the closing rely. open_session and
 * close_session take an immediate transaction before they read and decide, so the facts they
 * decide on cannot change before the commit; an early return rolls it back.
 */
#include "hub/cash.hpp"

#include <set>
#include <utility>

#include "domain/kernel/ceiling.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/journal.hpp"
#include "hub/tallies.hpp"

namespace hub::cash {

HubResult<std::optional<RowOf<col::Text, col::Text>>> query_open_session_of_drawer(Connection& conn, std::string_view drawer) {
  return absent(query_row<col::Text, col::Text>(conn, "SELECT id, currency FROM cash_sessions WHERE drawer = ?1 AND closed_at_ms IS NULL", {drawer}));
}

// The count is read as optional because an open session has none yet; close_session uses that to
// tell a first closing from a repeated one.
HubResult<std::optional<RowOf<col::Text, col::OptInteger>>> query_session_counted(Connection& conn, std::string_view session) {
  return absent(query_row<col::Text, col::OptInteger>(conn, "SELECT currency, counted_minor FROM cash_sessions WHERE id = ?1", {session}));
}

HubResult<RowOf<col::Integer>> query_float(Connection& conn, std::string_view session) {
  return required(query_row<col::Integer>(conn, "SELECT float_minor FROM cash_sessions WHERE id = ?1", {session}));
}

// There is no filter on closed_at_ms, so a repeated opening is recognised even after the session
// was closed.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text>>> query_session_start(Connection& conn, std::string_view session) {
  return absent(query_row<col::Text, col::Text, col::Integer, col::Text>(conn, "SELECT drawer, opened_by, float_minor, currency FROM cash_sessions WHERE id = ?1", {session}));
}

// The closed_at_ms filter keeps open sessions out, whose closing columns these non-optional types
// could not carry.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text, col::Integer, col::Text, col::Integer, col::Integer, col::Integer>>> query_closed_session(Connection& conn, std::string_view session) {
  return absent(query_row<col::Text, col::Text, col::Integer, col::Text, col::Integer, col::Text, col::Integer, col::Integer, col::Integer>(
      conn,
      "SELECT drawer, opened_by, opened_at_ms, closed_by, closed_at_ms, currency, float_minor, expected_minor, counted_minor"
      " FROM cash_sessions WHERE id = ?1 AND closed_at_ms IS NOT NULL",
      {session}));
}

HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Integer, col::Text>>> query_open_session(Connection& conn, std::string_view drawer) {
  return absent(query_row<col::Text, col::Text, col::Integer, col::Integer, col::Text>(
      conn, "SELECT id, opened_by, opened_at_ms, float_minor, currency FROM cash_sessions WHERE drawer = ?1 AND closed_at_ms IS NULL", {drawer}));
}

}  // namespace hub::cash

namespace hub::cash {

namespace {

HubError overflow() { return HubError(HubErrorKind::Overflow); }

// Takes the transaction by value, so the caller gives it up here whatever the commit answers.
HubResult<void> committed(Transaction tx) {
  if (auto done = commit(std::move(tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

// Sums column 0 of every row of `sql` bound to the session id.
HubResult<std::int64_t> sum_amounts(Connection& conn, std::string_view sql, std::string_view session) {
  auto amounts = query_list<col::Integer>(conn, sql, {session});
  if (!amounts) return tl::unexpected(std::move(amounts.error()));
  // Adding here gives 0 for a session without rows, where SQL's SUM would give NULL. The check is
  // on the running total, so a partial sum beyond 64 bits fails even if later negative amounts
  // would bring it back.
  std::int64_t total = 0;
  for (std::int64_t amount : *amounts) {
    if (__builtin_add_overflow(total, amount, &total)) return tl::unexpected(overflow());
  }
  return total;
}

}  // namespace

// Opening and the cash writers must go through the same trimming, since the drawer column is
// matched as exact text: " Front " is stored and looked up as "Front".
HubResult<std::string> drawer_name(std::string_view drawer) {
  std::string_view trimmed = kernel::unicode::trim_white_space(drawer);
  if (trimmed.empty()) return tl::unexpected(HubError(HubErrorKind::CashAmount));
  return std::string(trimmed);
}

// Does no trimming itself: " Front" would not find the session stored under "Front".
HubResult<std::optional<OpenSession>> open_session_of(Connection& conn, std::string_view drawer) {
  auto row = query_open_session_of_drawer(conn, drawer);
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) return std::optional<OpenSession>();
  auto& [id, currency] = **row;
  return std::optional<OpenSession>(OpenSession{std::move(id), std::move(currency)});
}

HubResult<OpenSession> session_in(Connection& conn, std::string_view drawer, std::string_view currency) {
  auto name = drawer_name(drawer);
  if (!name) return tl::unexpected(std::move(name.error()));
  auto open = open_session_of(conn, *name);
  if (!open) return tl::unexpected(std::move(open.error()));
  if (!*open) return tl::unexpected(HubError(HubErrorKind::NoCashSession));
  // Currency codes are compared as exact text; amounts are not converted, so one session holds one
  // currency.
  if ((*open)->currency != currency) return tl::unexpected(HubError(HubErrorKind::SessionCurrency));
  return std::move(**open);
}

// An amount equal to the expected cash passes: with 5000 expected, 5000 is accepted and 5001
// refused. Call it before writing the payout row, because the sum sees the transaction's own rows:
// a payout of 3000 already inserted would lower 5000 to 2000 and then be refused.
HubResult<void> check_payout(Connection& conn, std::string_view session, std::int64_t amount) {
  auto expected = expected_cash(conn, session);
  if (!expected) return tl::unexpected(std::move(expected.error()));
  if (*expected < amount) return tl::unexpected(HubError(HubErrorKind::CashAmount));
  return {};
}

// One sale may be paid in several rows, so documents are counted through a set while amounts are
// added row by row. Document A with 30 in cash and 70 by card gives sales_count 1, cash 30 and
// transfers 70.
HubResult<SessionSales> sale_payments(Connection& conn, std::string_view session) {
  auto rows = query_list<col::Text, col::Integer, col::Text>(
      conn, "SELECT method, amount_minor, document FROM payments WHERE session = ?1", {session});
  if (!rows) return tl::unexpected(std::move(rows.error()));
  SessionSales sales;
  std::set<std::string> documents;
  for (auto& [method, amount, document] : *rows) {
    documents.insert(std::move(document));
    // Picks the total that the row adds to. A new payment method needs a branch here, otherwise
    // each session that has such a payment fails to total.
    std::int64_t* bucket = method == "cash"                          ? &sales.cash
                           : method == "cheque"                      ? &sales.cheques
                           : method == "transfer" || method == "card" ? &sales.transfers
                           : method == "on_account"                  ? &sales.on_account
                                                                     : nullptr;
    if (bucket == nullptr) return tl::unexpected(HubError(HubErrorKind::Corrupt));
    if (__builtin_add_overflow(*bucket, amount, bucket)) return tl::unexpected(overflow());
  }
  // Tested before the cast, which would otherwise silently cut the count to 32 bits.
  if (documents.size() > UINT32_MAX) return tl::unexpected(overflow());
  sales.sales_count = static_cast<std::uint32_t>(documents.size());
  return sales;
}

HubResult<std::int64_t> receipts(Connection& conn, std::string_view session, MethodFilter filter) {
  return sum_amounts(conn,
                     filter == MethodFilter::Cash
                         ? "SELECT amount_minor FROM customer_receipts WHERE session = ?1 AND method = 'cash'"
                         : "SELECT amount_minor FROM customer_receipts WHERE session = ?1 AND method <> 'cash'",
                     session);
}

// UNION ALL keeps equal amounts apart: a supplier payment of 2000 and an expense of 2000 add up to
// 4000, where UNION would merge them into one row. The single bound ?1 serves both halves.
HubResult<std::int64_t> supplier_payments(Connection& conn, std::string_view session, MethodFilter filter) {
  return sum_amounts(conn,
                     filter == MethodFilter::Cash
                         ? "SELECT amount_minor FROM supplier_payments WHERE session = ?1 AND method = 'cash'"
                           " UNION ALL SELECT amount_minor FROM expenses WHERE session = ?1 AND method = 'cash'"
                         : "SELECT amount_minor FROM supplier_payments WHERE session = ?1 AND method <> 'cash'"
                           " UNION ALL SELECT amount_minor FROM expenses WHERE session = ?1 AND method <> 'cash'",
                     session);
}

HubResult<std::int64_t> refunds(Connection& conn, std::string_view session) {
  return sum_amounts(conn, "SELECT amount_minor FROM refunds WHERE session = ?1 AND method = 'cash'", session);
}

namespace {

// float + the session's sale cash (from `sale_cash`) + cash receipts - cash
// payouts - cash refunds, read in that order.
template <class SaleCash>
HubResult<std::int64_t> expected_from(Connection& conn, std::string_view session, SaleCash&& sale_cash) {
  // The float comes first because it is the read that fails for an unknown session; the sums would
  // just answer 0 for one.
  auto float_minor = query_float(conn, session);
  if (!float_minor) return tl::unexpected(std::move(float_minor.error()));
  // The sale cash arrives through a callable, so each overload chooses its source and the work
  // starts only once the float has been read.
  HubResult<std::int64_t> sales = sale_cash();
  if (!sales) return tl::unexpected(std::move(sales.error()));
  auto cash_in = receipts(conn, session, MethodFilter::Cash);
  if (!cash_in) return tl::unexpected(std::move(cash_in.error()));
  auto cash_out = supplier_payments(conn, session, MethodFilter::Cash);
  if (!cash_out) return tl::unexpected(std::move(cash_out.error()));
  auto refunded = refunds(conn, session);
  if (!refunded) return tl::unexpected(std::move(refunded.error()));

  std::int64_t expected = 0;
  // Float 10000, sales 25000, receipts 5000, payouts 8000 and refunds 2000 go 35000, 40000, 32000,
  // 30000. The chain stops at the first overflow, so a wrapped value is never carried into the
  // next step.
  if (__builtin_add_overflow(*float_minor, *sales, &expected) ||
      __builtin_add_overflow(expected, *cash_in, &expected) ||
      __builtin_sub_overflow(expected, *cash_out, &expected) ||
      __builtin_sub_overflow(expected, *refunded, &expected)) {
    return tl::unexpected(overflow());
  }
  return expected;
}

// Totals every method though only cash is returned, so an unknown method or an overflow in another
// total fails this read as well.
HubResult<std::int64_t> sale_cash_of(Connection& conn, std::string_view session) {
  auto sales = sale_payments(conn, session);
  if (!sales) return tl::unexpected(std::move(sales.error()));
  return sales->cash;
}

}  // namespace

// Reads the payment rows themselves and not the running sums, so inside a transaction it counts
// what that transaction has written so far.
HubResult<std::int64_t> expected_cash(Connection& conn, std::string_view session) {
  return expected_from(conn, session, [&] { return sale_cash_of(conn, session); });
}

HubResult<std::int64_t> expected_cash(Store& store, std::string_view session) {
  Connection& conn = store.connection();
  return expected_from(conn, session, [&]() -> HubResult<std::int64_t> {
    // The session's sale payments as the running sums keep them.
    if (auto kept = store.account_tally().session_payments(conn, session)) return kept->cash;
    // Reached when the tally has no sums to offer for this session; the rows then give the figure.
    return sale_cash_of(conn, session);
  });
}

// Inputs are checked before the transaction starts, so a bad name or float never takes the write
// lock. After that the order matters: first the replay test by id, then the test for an open
// drawer, then the insert and its journal fact.
HubResult<void> open_session(Store& store, const SessionId& session, std::string_view drawer,
                             const StaffId& opened_by, const kernel::money::Money& float_amount,
                             std::int64_t now_ms) {
  auto name = drawer_name(drawer);
  if (!name) return tl::unexpected(std::move(name.error()));
  if (float_amount.minor < 0 || !kernel::within_ceiling(float_amount)) {
    return tl::unexpected(HubError(HubErrorKind::CashAmount));
  }

  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(std::move(tx.error()));
  Connection& conn = store.connection();
  const std::string id = session.to_string();
  const std::string opener = opened_by.to_string();
  const std::string currency(float_amount.currency.code());

  // This has to come before the open-drawer test: a repeated opening would otherwise meet its own
  // session and be answered with SessionOpen.
  auto stored = query_session_start(conn, id);
  if (!stored) return tl::unexpected(std::move(stored.error()));
  if (*stored) {
    // The opening time is not compared, so a retry sent later with a new now_ms still counts as
    // the same opening.
    const auto& [s_drawer, s_opener, s_float, s_currency] = **stored;
    if (s_drawer == *name && s_opener == opener && s_float == float_amount.minor && s_currency == currency) {
      return {};  // a repeated opening: the guard rolls back, nothing written
    }
    return tl::unexpected(HubError::conflict());
  }
  // The immediate transaction already holds the write lock, so two openings cannot both find the
  // drawer free.
  auto open = open_session_of(conn, *name);
  if (!open) return tl::unexpected(std::move(open.error()));
  if (*open) return tl::unexpected(HubError(HubErrorKind::SessionOpen));

  auto insert = conn.prepare(
      "INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert) return tl::unexpected(map_sql_error(insert.error()));
  const Param params[] = {id, *name, opener, now_ms, float_amount.minor, currency};
  if (auto bound = bind_params(*insert, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
  if (auto ran = insert->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));

  // Recorded before the commit, so the session row and its fact are stored together; if recording
  // fails, the return undoes the insert too.
  if (auto fact = journal::record_fact(store, "cash", id); !fact) return tl::unexpected(std::move(fact.error()));
  return committed(std::move(*tx));
}

HubResult<std::optional<CashSessionState>> current_session(Store& store, std::string_view drawer) {
  // A blank name is not refused here: it simply finds nothing, since open_session stores no blank
  // names. The view points into the caller's text, so the result takes a copy.
  const std::string_view name = kernel::unicode::trim_white_space(drawer);
  auto row = query_open_session(store.connection(), name);
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) return std::optional<CashSessionState>();
  auto& [id_text_, opener_text, opened_at_ms, float_minor, currency] = **row;
  auto id = id_of_text<SessionTag>(id_text_);
  if (!id) return tl::unexpected(std::move(id.error()));
  auto opener = id_of_text<staff::StaffTag>(opener_text);
  if (!opener) return tl::unexpected(std::move(opener.error()));
  // Uses the Store overload, which can take the sale cash from the running sums and so spares a
  // read of every payment.
  auto expected = expected_cash(store, id_text_);
  if (!expected) return tl::unexpected(std::move(expected.error()));
  return std::optional<CashSessionState>(CashSessionState{*id, std::string(name), *opener, opened_at_ms, float_minor,
                                                          std::move(currency), *expected});
}

// Works in two stages: the closing is settled inside the transaction, then the report is read back
// from what was stored. A first closing and a repeated one therefore answer through the same path.
HubResult<SessionReport> close_session(Store& store, const SessionId& session, const StaffId& closed_by,
                                       const kernel::money::Money& counted, std::int64_t now_ms) {
  const std::string id = session.to_string();
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(std::move(tx.error()));
  Connection& conn = store.connection();

  auto stored = query_session_counted(conn, id);
  if (!stored) return tl::unexpected(std::move(stored.error()));
  if (!*stored) return tl::unexpected(HubError(HubErrorKind::NoCashSession));
  const auto& [currency, stored_count] = **stored;
  // The currency to compare with is the stored one, so this test waits for the session row. It
  // also applies to a repeated closing.
  if (counted.minor < 0 || !kernel::within_ceiling(counted) || counted.currency.code() != currency) {
    return tl::unexpected(HubError(HubErrorKind::CashAmount));
  }

  if (!stored_count) {
    // Computed under the write lock and before the update, so no payment can slip in between the
    // sum and the closing. It reads the rows directly, because this figure is stored for good.
    auto expected = expected_cash(conn, id);
    if (!expected) return tl::unexpected(std::move(expected.error()));
    auto update = conn.prepare(
        "UPDATE cash_sessions SET closed_by = ?2, closed_at_ms = ?3, counted_minor = ?4, expected_minor = ?5"
        " WHERE id = ?1 AND closed_at_ms IS NULL");
    if (!update) return tl::unexpected(map_sql_error(update.error()));
    const std::string closer = closed_by.to_string();
    const Param params[] = {id, closer, now_ms, counted.minor, *expected};
    if (auto bound = bind_params(*update, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto ran = update->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
    if (auto fact = journal::record_fact(store, "cash", id); !fact) return tl::unexpected(std::move(fact.error()));
    if (auto done = committed(std::move(*tx)); !done) return tl::unexpected(std::move(done.error()));
  } else {
    { Transaction closed_already = std::move(*tx); }  // rolled back here: nothing to write
    // With 29500 stored, a repeat with 29500 goes on to the report and one with 29000 is a
    // Conflict.
    if (*stored_count != counted.minor) return tl::unexpected(HubError::conflict());
  }

  // The closing is already committed here. If building the report fails, the session stays closed,
  // and calling again with the same count takes the repeated path and tries the report again.
  auto report = session_report(conn, session);
  if (!report) return tl::unexpected(std::move(report.error()));
  // The session has a count by now, so finding no closed row means its count and closing time
  // disagree.
  if (!*report) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  return std::move(**report);
}

// Expected and counted come from the session row as stored at the closing, while the totals by
// method are summed again from the movement rows on each call.
HubResult<std::optional<SessionReport>> session_report(Connection& conn, const SessionId& session) {
  const std::string id = session.to_string();
  auto row = query_closed_session(conn, id);
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) return std::optional<SessionReport>();
  auto& [drawer, opener_text, opened_at_ms, closer_text, closed_at_ms, currency, float_minor, expected, counted] =
      **row;

  auto sales = sale_payments(conn, id);
  if (!sales) return tl::unexpected(std::move(sales.error()));
  auto opener = id_of_text<staff::StaffTag>(opener_text);
  if (!opener) return tl::unexpected(std::move(opener.error()));
  auto closer = id_of_text<staff::StaffTag>(closer_text);
  if (!closer) return tl::unexpected(std::move(closer.error()));
  auto cash_in = receipts(conn, id, MethodFilter::Cash);
  if (!cash_in) return tl::unexpected(std::move(cash_in.error()));
  auto other_in = receipts(conn, id, MethodFilter::NotCash);
  if (!other_in) return tl::unexpected(std::move(other_in.error()));
  auto cash_out = supplier_payments(conn, id, MethodFilter::Cash);
  if (!cash_out) return tl::unexpected(std::move(cash_out.error()));
  auto refunded = refunds(conn, id);
  if (!refunded) return tl::unexpected(std::move(refunded.error()));
  auto other_out = supplier_payments(conn, id, MethodFilter::NotCash);
  if (!other_out) return tl::unexpected(std::move(other_out.error()));
  std::int64_t difference = 0;
  // Expected 30000 and counted 29500 give -500. The check matters because expected may be
  // negative, so the subtraction can pass the 64-bit limit.
  if (__builtin_sub_overflow(counted, expected, &difference)) return tl::unexpected(overflow());

  // C++ requires designated initialisers to follow the order in which the struct declares its
  // fields, so a new field must take the same place in both.
  SessionReport report{.session = session,
                       .drawer = std::move(drawer),
                       .currency = std::move(currency),
                       .opened_by = *opener,
                       .opened_at_ms = opened_at_ms,
                       .closed_by = *closer,
                       .closed_at_ms = closed_at_ms,
                       .float_minor = float_minor,
                       .expected = expected,
                       .counted = counted,
                       .difference = difference,
                       .sales_count = sales->sales_count,
                       .cash = sales->cash,
                       .cheques = sales->cheques,
                       .transfers = sales->transfers,
                       .on_account = sales->on_account,
                       .receipts = *cash_in,
                       .other_receipts = *other_in,
                       .payouts = *cash_out,
                       .other_payouts = *other_out,
                       .refunds = *refunded};
  return std::optional<SessionReport>(std::move(report));
}

}  // namespace hub::cash
