/*
 * Sets the opening balance of a customer or supplier by one shared routine, set_opening, which
 * reads all that differs between the two from a constant Side record. The path is fixed: check the
 * amount, the partner's kind, the stored balance, the account's activity and the month, then
 * upsert the row, record a journal fact and queue an outbox entry named after that fact's sequence
 * number. These writes belong together, so they need one surrounding transaction: the
 * set_*_opening functions use the caller's, while set_customer and set_supplier open their own.
 * The query_* functions are separate single-row reads that set_opening does not call.
 */
#include "hub/opening.hpp"

#include <nlohmann/json.hpp>

#include "domain/kernel/ceiling.hpp"
#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/periods.hpp"
#include "hub/query.hpp"
#include "hub/values.hpp"

namespace hub::opening {

HubResult<bool> customer_has_activity(Connection& conn, std::string_view customer_id) {
  // A sale counts through its payment rows, so one paid wholly by other methods than 'on_account'
  // leaves the account without activity. The outer SELECT of EXISTS terms yields one row even for
  // an unknown id, which then reads as false.
  return required(query_row<col::Flag>(
      conn,
      "SELECT EXISTS (SELECT 1 FROM payments p JOIN documents d ON d.id = p.document\n"
      "  WHERE d.kind = 'sale' AND p.method = 'on_account' AND d.customer = ?1)\n"
      "OR EXISTS (SELECT 1 FROM customer_receipts WHERE customer = ?1)\n"
      "OR EXISTS (SELECT 1 FROM refunds WHERE customer = ?1 AND method = 'account')\n"
      "OR EXISTS (SELECT 1 FROM cheque_debits WHERE customer = ?1)",
      {customer_id}));
}

HubResult<bool> supplier_has_activity(Connection& conn, std::string_view supplier_id) {
  // Unlike a sale, a purchase counts however it was paid, since the payments table is not
  // consulted.
  return required(query_row<col::Flag>(conn,
                                       "SELECT EXISTS (SELECT 1 FROM documents WHERE kind = 'purchase' AND supplier = ?1)\n"
                                       "OR EXISTS (SELECT 1 FROM supplier_payments WHERE supplier = ?1)",
                                       {supplier_id}));
}

}  // namespace hub::opening

namespace hub::opening {

// Answers whatever kind is stored, a supplier's too; the caller has to compare it.
HubResult<std::optional<RowOf<col::Text>>> query_customer_kind(Connection& conn, std::string_view partner) {
  return absent(query_row<col::Text>(conn, "SELECT kind FROM partners WHERE id = ?1", {partner}));
}

HubResult<std::optional<RowOf<col::Text>>> query_supplier_kind(Connection& conn, std::string_view partner) {
  return absent(query_row<col::Text>(conn, "SELECT kind FROM partners WHERE id = ?1", {partner}));
}

// None means no balance was ever stored, which differs from a zero amount; set_opening refuses to
// store zero.
HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_customer_balance(Connection& conn, std::string_view customer) {
  return absent(query_row<col::Integer, col::Text>(conn, "SELECT amount_minor, currency FROM opening_balances WHERE customer = ?1", {customer}));
}

HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_supplier_balance(Connection& conn, std::string_view supplier) {
  return absent(query_row<col::Integer, col::Text>(conn, "SELECT amount_minor, currency FROM supplier_opening_balances WHERE supplier = ?1", {supplier}));
}

HubResult<RowOf<col::Flag>> query_customer_active(Connection& conn, std::string_view customer) {
  return customer_has_activity(conn, customer);
}

HubResult<RowOf<col::Flag>> query_supplier_active(Connection& conn, std::string_view supplier) {
  return supplier_has_activity(conn, supplier);
}

}  // namespace hub::opening

namespace hub::opening {

namespace {

// What differs between the customer's and the supplier's opening balance.
struct Side {
  std::string_view kind;           // the partner kind required
  HubErrorKind not_that_kind;      // refusal of an id that is no partner of that kind
  std::string_view balance_sql;    // stored amount and currency
  // Must take ?1 to ?7 in the order set_opening binds them: partner, day, amount, currency, user,
  // time, correction.
  std::string_view upsert_sql;
  std::string_view fact;           // journal fact kind
  std::string_view payload_kind;   // "kind" of the outbox payload
  std::string_view id_key;         // payload key of the partner's id
  std::string_view outbox_prefix;  // outbox id before "<seq>:<id>"
  std::string_view lane;
  HubResult<bool> (*has_activity)(Connection&, std::string_view);
};

// The upsert keeps one row per customer: a second balance replaces every other column, so the
// earlier amount does not survive in this table.
constexpr Side kCustomer{
    "customer",
    HubErrorKind::CustomerRequired,
    "SELECT amount_minor, currency FROM opening_balances WHERE customer = ?1",
    "INSERT INTO opening_balances (customer, day, amount_minor, currency, by_user, at_ms, correction)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (customer) DO UPDATE SET day = excluded.day,"
    " amount_minor = excluded.amount_minor, currency = excluded.currency, by_user = excluded.by_user,"
    " at_ms = excluded.at_ms, correction = excluded.correction",
    "opening",
    "opening_balance",
    "customer",
    "opening-",
    "customers",
    customer_has_activity,
};

// A wrong partner kind gives the same error here as a bad amount or an active account, so callers
// cannot tell these apart by the error kind.
constexpr Side kSupplier{
    "supplier",
    HubErrorKind::Opening,
    "SELECT amount_minor, currency FROM supplier_opening_balances WHERE supplier = ?1",
    "INSERT INTO supplier_opening_balances (supplier, day, amount_minor, currency, by_user, at_ms, correction)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (supplier) DO UPDATE SET day = excluded.day,"
    " amount_minor = excluded.amount_minor, currency = excluded.currency, by_user = excluded.by_user,"
    " at_ms = excluded.at_ms, correction = excluded.correction",
    "supplier_opening",
    "supplier_opening_balance",
    "supplier",
    "supplier-opening-",
    "suppliers",
    supplier_has_activity,
};

// An error after the upsert leaves that row written in the open transaction, so whoever owns the
// transaction must roll back on failure.
HubResult<bool> set_opening(Store& store, const OpeningBalanceInput& input, const Side& side) {
  const std::string id = input.partner.to_string();
  // Zero is refused, so a balance once set cannot be cleared through here.
  if (input.amount.minor == 0 || !kernel::within_ceiling(input.amount)) {
    return tl::unexpected(HubError(HubErrorKind::Opening));
  }
  Connection& conn = store.connection();

  auto kind = absent(hub::query_row<col::Text>(conn, "SELECT kind FROM partners WHERE id = ?1", {id}));
  if (!kind) return tl::unexpected(std::move(kind.error()));
  // An unknown id and a partner of the other kind get the same refusal.
  if (!*kind || **kind != side.kind) return tl::unexpected(HubError(side.not_that_kind));

  const std::string currency(input.amount.currency.code());
  auto stored = absent(hub::query_row<col::Integer, col::Text>(conn, side.balance_sql, {id}));
  if (!stored) return tl::unexpected(std::move(stored.error()));
  // Comes before the activity and month checks, so repeating a stored balance answers false even
  // once the account is in use. With 5000 EUR stored, 5000 EUR stops here, while 5000 USD or 6000
  // EUR goes on.
  if (*stored && std::get<0>(**stored) == input.amount.minor && std::get<1>(**stored) == currency) return false;

  auto active = side.has_activity(conn, id);
  if (!active) return tl::unexpected(std::move(active.error()));
  if (*active) return tl::unexpected(HubError(HubErrorKind::Opening));

  // Success carries a flag: true marks the balance as a correction, stored as 1 in the row and
  // added to the payload.
  auto correction = periods::ensure_open(conn, input.day.number);
  if (!correction) return tl::unexpected(std::move(correction.error()));

  {
    auto stmt = conn.prepare(side.upsert_sql);
    if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
    const Param params[] = {id, input.day.number, input.amount.minor, currency, input.by_user, input.at_ms,
                            *correction ? 1 : 0};
    if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto done = stmt->run(); !done) return tl::unexpected(map_sql_error(done.error()));
  }

  if (auto fact = journal::record_fact(store, side.fact, id); !fact) return tl::unexpected(std::move(fact.error()));
  // Read right after the fact is recorded and before enqueue_outbox, which calls the journal too;
  // the surrounding transaction keeps other connections from adding rows in between.
  auto seq = required(hub::query_row<col::Integer>(conn, "SELECT max(seq) FROM journal"));
  if (!seq) return tl::unexpected(std::move(seq.error()));

  nlohmann::json payload = {
      {"kind", side.payload_kind},
      {side.id_key, id},
      {"date", day_text(input.day.number)},
      {"amount", money_json(input.amount)},
  };
  // The key is left out rather than sent as false.
  if (*correction) payload["correction"] = true;
  const std::string text = json_text(payload);
  // With sequence 412 a customer's entry is "opening-412:" plus the id. The number gives each
  // later change its own entry, and since outbox_queue_id hashes the whole text, its own queue id
  // as well.
  const std::string entry = std::string(side.outbox_prefix) + std::to_string(*seq) + ":" + id;
  // The digest is taken over the very text that is queued, so both must come from the same string.
  if (auto queued = enqueue_outbox(store, entry, side.lane, fnv1a64(text), text); !queued) {
    return tl::unexpected(std::move(queued.error()));
  }
  return true;
}

// Taking the write lock at the start keeps the balance and activity that set_opening reads true
// until its writes are committed.
HubResult<bool> in_own_transaction(Store& store, const OpeningBalanceInput& input, const Side& side) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(std::move(tx.error()));
  auto written = set_opening(store, input, side);
  // An error returns before the commit; an unchanged balance is a success holding false and still
  // goes on to commit.
  if (!written) return written;
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return written;
}

}  // namespace

HubResult<bool> set_customer_opening(Store& store, const OpeningBalanceInput& input) {
  return set_opening(store, input, kCustomer);
}

HubResult<bool> set_supplier_opening(Store& store, const OpeningBalanceInput& input) {
  return set_opening(store, input, kSupplier);
}

HubResult<bool> set_customer(Store& store, const OpeningBalanceInput& input) {
  return in_own_transaction(store, input, kCustomer);
}

HubResult<bool> set_supplier(Store& store, const OpeningBalanceInput& input) {
  return in_own_transaction(store, input, kSupplier);
}

}  // namespace hub::opening
