#include "hub/receivables.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "hub/cash.hpp"
#include "hub/general.hpp"
#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/periods.hpp"
#include "hub/query.hpp"
#include "hub/values.hpp"

namespace hub::receivables {

HubResult<std::optional<std::string>> query_account_currency(Connection& conn, std::string_view customer_id) {
  return absent(query_row<col::Text>(conn,
                                     "SELECT p.currency FROM payments p JOIN documents d ON d.id = p.document\n"
                                     "WHERE d.kind = 'sale' AND p.method = 'on_account' AND d.customer = ?1\n"
                                     "UNION SELECT currency FROM customer_receipts WHERE customer = ?1\n"
                                     "UNION SELECT currency FROM refunds WHERE customer = ?1 AND method = 'account'\n"
                                     "UNION SELECT currency FROM cheque_debits WHERE customer = ?1\n"
                                     "UNION SELECT currency FROM opening_balances WHERE customer = ?1\n"
                                     "LIMIT 1",
                                     {customer_id}));
}

HubResult<std::optional<std::string>> account_currency(Connection& conn, std::string_view customer_id) {
  return query_account_currency(conn, customer_id);
}

}  // namespace hub::receivables

namespace hub::receivables {

HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_command_receipt(Connection& conn, std::string_view command) {
  return absent(query_row<col::Integer, col::Text>(conn, "SELECT digest, number FROM command_receipts WHERE command = ?1", {command}));
}

HubResult<RowOf<col::Flag>> query_receipt_exists(Connection& conn, std::string_view receipt) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM customer_receipts WHERE id = ?1)", {receipt}));
}

}  // namespace hub::receivables

namespace hub {

bool payment_complete(const receivables::CustomerReceiptRecord& record) {
  return payment_complete(record.method, record.amount, record.day);
}

}  // namespace hub

namespace hub::receivables {

std::uint64_t receipt_digest(const CustomerReceiptRecord& record) {
  const std::string text = "receipt|" + id_text(record.command) + "|" + id_text(record.id) + "|" +
                           id_text(record.customer) + "|" + std::to_string(record.day.number) + "|" +
                           std::to_string(record.amount.minor) + "|" + std::string(record.amount.currency.code()) +
                           "|" + method_digest_text(record.method);
  return static_cast<std::uint64_t>(fnv1a64(text));
}

HubResult<PostingReceipt> receive_payment(Store& store, const CustomerReceiptRecord& record,
                                          std::optional<std::string_view> drawer) {
  const auto digest = static_cast<std::int64_t>(receipt_digest(record));
  const std::string command = id_text(record.command);
  const std::string id = id_text(record.id);
  const std::string customer = id_text(record.customer);
  const std::string currency(record.amount.currency.code());
  const auto fail = [](HubErrorKind kind) { return tl::unexpected(HubError(kind)); };

  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(std::move(tx.error()));
  Connection& conn = store.connection();

  auto seen = find_command_receipt(store, command, digest);
  if (!seen) return tl::unexpected(std::move(seen.error()));
  if (*seen) return PostingReceipt{std::move(**seen), true};

  if (!payment_complete(record)) return fail(HubErrorKind::Payments);

  auto taken = query_receipt_exists(conn, id);
  if (!taken) return tl::unexpected(std::move(taken.error()));
  if (*taken) return fail(HubErrorKind::Conflict);

  auto held = account_currency(conn, customer);
  if (!held) return tl::unexpected(std::move(held.error()));
  if (*held && **held != currency) return fail(HubErrorKind::MixedCurrency);

  auto correction = periods::ensure_open(conn, record.day.number);
  if (!correction) return tl::unexpected(std::move(correction.error()));

  std::optional<std::string> session;
  if (drawer) {
    auto name = cash::drawer_name(*drawer);
    if (!name) return tl::unexpected(std::move(name.error()));
    auto open = cash::open_session_of(conn, *name);
    if (!open) return tl::unexpected(std::move(open.error()));
    if (!*open) return fail(HubErrorKind::NoCashSession);
    if ((*open)->currency != currency) return fail(HubErrorKind::SessionCurrency);
    session = std::move((*open)->id);
  }

  const auto columns = method_columns(record.method);
  if (!columns) return fail(HubErrorKind::Payments);

  {
    auto stmt = conn.prepare(
        "INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method, reference, bank, due_day,"
        " session, correction, traite) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
    const Param params[] = {id, customer, record.day.number, record.amount.minor, currency, columns->method,
                            columns->reference, columns->bank, columns->due_day, session, *correction ? 1 : 0,
                            columns->traite ? 1 : 0};
    if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto done = stmt->run(); !done) return tl::unexpected(map_sql_error(done.error()));
  }

  const auto text_or_null = [](const std::optional<std::string>& t) { return t ? nlohmann::json(*t) : nlohmann::json(); };
  nlohmann::json payload = {
      {"amount", money_json(record.amount)},
      {"bank", text_or_null(columns->bank)},
      {"customer", customer},
      {"date", day_text(record.day.number)},
      {"due", columns->due_day ? nlohmann::json(day_text(static_cast<std::int32_t>(*columns->due_day))) : nlohmann::json()},
      {"kind", "customer_receipt"},
      {"method", columns->method},
      {"receipt", id},
      {"reference", text_or_null(columns->reference)},
  };
  if (*correction) payload["correction"] = true;
  if (columns->traite) payload["traite"] = true;

  if (auto fact = journal::record_fact(store, "receipt", id); !fact) return tl::unexpected(std::move(fact.error()));
  if (auto queued = enqueue_outbox(store, "command:" + command, "customers", digest, json_text(payload)); !queued) {
    return tl::unexpected(std::move(queued.error()));
  }
  if (auto saved = save_command_receipt(store, command, digest, id); !saved) {
    return tl::unexpected(std::move(saved.error()));
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return PostingReceipt{id, false};
}

}  // namespace hub::receivables

namespace hub::receivables {

namespace {

// Every entry of the account rule as (customer, currency, signed amount). ALL:
// two equal entries (two receipts of one amount) both count.
constexpr const char* kEntriesSql =
    "SELECT d.customer AS customer, p.currency AS currency, p.amount_minor AS amount"
    " FROM payments p JOIN documents d ON d.id = p.document"
    " WHERE p.method = 'on_account' AND d.kind = 'sale' AND d.customer IS NOT NULL"
    " UNION ALL SELECT customer, currency, -amount_minor FROM customer_receipts"
    " UNION ALL SELECT customer, currency, -amount_minor FROM refunds WHERE method = 'account' AND customer IS NOT NULL"
    " UNION ALL SELECT customer, currency, amount_minor FROM cheque_debits WHERE customer IS NOT NULL"
    " UNION ALL SELECT customer, currency, amount_minor FROM opening_balances";

// One customer's lines as (day, reference, debit, credit, method), in
// statement order; kind and rowid only order them.
constexpr const char* kStatementSql =
    "SELECT day, reference, debit, credit, method FROM ("
    "SELECT day, '' AS reference, MAX(amount_minor, 0) AS debit, MAX(-amount_minor, 0) AS credit,"
    " 'opening' AS method, -1 AS kind, rowid AS seq FROM opening_balances WHERE customer = ?1"
    " UNION ALL SELECT d.day, d.number, p.amount_minor, 0, NULL, 0, p.rowid"
    " FROM payments p JOIN documents d ON d.id = p.document"
    " WHERE p.method = 'on_account' AND d.kind = 'sale' AND d.customer = ?1"
    " UNION ALL SELECT day, id, 0, amount_minor, CASE WHEN traite = 1 THEN 'traite' ELSE method END, 1, rowid"
    " FROM customer_receipts WHERE customer = ?1"
    " UNION ALL SELECT f.day, d.number, 0, f.amount_minor, 'credit_note', 2, f.rowid"
    " FROM refunds f JOIN documents d ON d.id = f.credit_note WHERE f.method = 'account' AND f.customer = ?1"
    " UNION ALL SELECT day, number, MAX(amount_minor, 0), MAX(-amount_minor, 0),"
    " CASE WHEN amount_minor > 0 THEN 'cheque_unpaid' ELSE 'cheque_cleared' END"
    " || CASE WHEN traite = 1 THEN ':traite' ELSE '' END, 3, rowid FROM cheque_debits WHERE customer = ?1"
    ") ORDER BY day, kind, seq";

}  // namespace

HubResult<std::vector<CustomerBalance>> balances(Store& store) {
  const std::string sql =
      std::string("SELECT customer, currency, SUM(amount) FROM (") + kEntriesSql + ") GROUP BY customer, currency";
  return read_list(store.connection(), sql, {}, [](const Statement& row) -> HubResult<CustomerBalance> {
    auto cells = read_columns<col::Text, col::Text, col::Integer>(row);
    if (!cells) return tl::unexpected(map_sql_error(cells.error()));
    auto& [customer, currency, amount] = *cells;
    return CustomerBalance{std::move(customer), std::move(currency), amount};
  });
}

HubResult<std::vector<StatementLine>> statement(Store& store, const partners::PartnerId& customer) {
  const std::string id = customer.to_string();
  auto currencies = customer_currencies(store.connection(), id);
  if (!currencies) return tl::unexpected(std::move(currencies.error()));
  if (currencies->size() > 1) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
  return read_statement(store.connection(), kStatementSql, id);
}

HubResult<std::int64_t> closing_balance(Store& store, const partners::PartnerId& customer) {
  auto lines = statement(store, customer);
  if (!lines) return tl::unexpected(std::move(lines.error()));
  return closing_of(*lines);
}

HubResult<std::map<std::string, std::pair<std::string, std::int64_t>>> balance_map(Store& store) {
  auto rows = balances(store);
  if (!rows) return tl::unexpected(std::move(rows.error()));
  std::map<std::string, std::pair<std::string, std::int64_t>> map;
  std::set<std::string> mixed;
  for (auto& row : *rows) {
    if (!map.try_emplace(row.customer, row.currency, row.amount).second) mixed.insert(row.customer);
  }
  for (const auto& customer : mixed) map.erase(customer);
  return map;
}

HubResult<ReceivableTotals> totals(Store& store) {
  auto rows = balances(store);
  if (!rows) return tl::unexpected(std::move(rows.error()));
  ReceivableTotals totals;
  for (const auto& row : *rows) {
    if (!totals.currency) totals.currency = row.currency;
    if (*totals.currency != row.currency) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
    const bool overflow = row.amount > 0 ? __builtin_add_overflow(totals.owed, row.amount, &totals.owed)
                                         : __builtin_sub_overflow(totals.advances, row.amount, &totals.advances);
    if (overflow) return tl::unexpected(HubError(HubErrorKind::Overflow));
    if (row.amount > 0) ++totals.owing;
  }
  return totals;
}

}  // namespace hub::receivables
