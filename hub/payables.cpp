#include "hub/payables.hpp"

#include <nlohmann/json.hpp>

#include "hub/cash.hpp"
#include "hub/general.hpp"
#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/periods.hpp"
#include "hub/query.hpp"
#include "hub/values.hpp"

namespace hub::payables {

HubResult<std::vector<std::string>> account_currency(Connection& conn, std::string_view supplier_id) {
  return query_list<col::Text>(conn,
                               "SELECT currency FROM documents WHERE kind = 'purchase' AND supplier = ?1\n"
                               "UNION SELECT currency FROM supplier_payments WHERE supplier = ?1\n"
                               "UNION SELECT currency FROM supplier_opening_balances WHERE supplier = ?1",
                               {supplier_id});
}

}  // namespace hub::payables

namespace hub::payables {

HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_command_receipt(Connection& conn, std::string_view command) {
  return absent(query_row<col::Integer, col::Text>(conn, "SELECT digest, number FROM command_receipts WHERE command = ?1", {command}));
}

HubResult<RowOf<col::Flag>> query_payment_exists(Connection& conn, std::string_view payment) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM supplier_payments WHERE id = ?1)", {payment}));
}

}  // namespace hub::payables

namespace hub {

bool payment_complete(const payables::SupplierPaymentRecord& record) {
  return payment_complete(record.method, record.amount, record.day);
}

}  // namespace hub

namespace hub::payables {

std::uint64_t payment_digest(const SupplierPaymentRecord& record) {
  const std::string text = "supplier_payment|" + id_text(record.command) + "|" + id_text(record.id) + "|" +
                           id_text(record.supplier) + "|" + std::to_string(record.day.number) + "|" +
                           std::to_string(record.amount.minor) + "|" + std::string(record.amount.currency.code()) +
                           "|" + method_digest_text(record.method);
  return static_cast<std::uint64_t>(fnv1a64(text));
}

HubResult<PostingReceipt> pay_supplier(Store& store, const SupplierPaymentRecord& record,
                                       std::optional<std::string_view> drawer) {
  const auto digest = static_cast<std::int64_t>(payment_digest(record));
  const std::string command = id_text(record.command);
  const std::string id = id_text(record.id);
  const std::string supplier = id_text(record.supplier);
  const std::string currency(record.amount.currency.code());
  const auto fail = [](HubErrorKind kind) { return tl::unexpected(HubError(kind)); };

  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(std::move(tx.error()));
  Connection& conn = store.connection();

  auto seen = find_command_receipt(store, command, digest);
  if (!seen) return tl::unexpected(std::move(seen.error()));
  if (*seen) return PostingReceipt{std::move(**seen), true};

  if (!payment_complete(record)) return fail(HubErrorKind::Payments);

  auto taken = query_payment_exists(conn, id);
  if (!taken) return tl::unexpected(std::move(taken.error()));
  if (*taken) return fail(HubErrorKind::Conflict);

  auto held = account_currency(conn, supplier);
  if (!held) return tl::unexpected(std::move(held.error()));
  if (auto one = check_one_currency(*held, currency); !one) return tl::unexpected(std::move(one.error()));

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
    if (std::holds_alternative<account_method::Cash>(record.method)) {
      auto expected = cash::expected_cash(conn, (*open)->id);
      if (!expected) return tl::unexpected(std::move(expected.error()));
      if (*expected < record.amount.minor) return fail(HubErrorKind::CashAmount);
    }
    session = std::move((*open)->id);
  }

  const auto columns = method_columns(record.method);
  if (!columns) return fail(HubErrorKind::Payments);

  {
    auto stmt = conn.prepare(
        "INSERT INTO supplier_payments (id, supplier, day, amount_minor, currency, method, reference, bank, due_day,"
        " session, correction, traite) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
    const Param params[] = {id, supplier, record.day.number, record.amount.minor, currency, columns->method,
                            columns->reference, columns->bank, columns->due_day, session, *correction ? 1 : 0,
                            columns->traite ? 1 : 0};
    if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto done = stmt->run(); !done) return tl::unexpected(map_sql_error(done.error()));
  }

  const auto text_or_null = [](const std::optional<std::string>& t) { return t ? nlohmann::json(*t) : nlohmann::json(); };
  nlohmann::json payload = {
      {"amount", money_json(record.amount)},
      {"bank", text_or_null(columns->bank)},
      {"date", day_text(record.day.number)},
      {"due", columns->due_day ? nlohmann::json(day_text(static_cast<std::int32_t>(*columns->due_day))) : nlohmann::json()},
      {"kind", "supplier_payment"},
      {"method", columns->method},
      {"payment", id},
      {"reference", text_or_null(columns->reference)},
      {"supplier", supplier},
  };
  if (*correction) payload["correction"] = true;
  if (columns->traite) payload["traite"] = true;

  if (auto fact = journal::record_fact(store, "supplier_payment", id); !fact) {
    return tl::unexpected(std::move(fact.error()));
  }
  if (auto queued = enqueue_outbox(store, "command:" + command, "suppliers", digest, json_text(payload)); !queued) {
    return tl::unexpected(std::move(queued.error()));
  }
  if (auto saved = save_command_receipt(store, command, digest, id); !saved) {
    return tl::unexpected(std::move(saved.error()));
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return PostingReceipt{id, false};
}

}  // namespace hub::payables

namespace hub::payables {

namespace {

// (day, reference, debit, credit, method, kind, rowid) of one supplier.
constexpr const char* kStatementSql =
    "SELECT day, supplier_number, total_minor, 0, NULL, 0, rowid FROM documents"
    " WHERE kind = 'purchase' AND supplier = ?1"
    " UNION ALL SELECT day, id, 0, amount_minor, method, 1, rowid FROM supplier_payments WHERE supplier = ?1"
    " UNION ALL SELECT day, '', MAX(amount_minor, 0), MAX(-amount_minor, 0), 'opening', -1, rowid"
    " FROM supplier_opening_balances WHERE supplier = ?1"
    " ORDER BY 1, 6, 7";

}  // namespace

HubResult<std::vector<StatementLine>> statement(Store& store, const partners::PartnerId& supplier) {
  const std::string id = supplier.to_string();
  auto currencies = account_currency(store.connection(), id);
  if (!currencies) return tl::unexpected(std::move(currencies.error()));
  if (currencies->size() > 1) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
  return read_statement(store.connection(), kStatementSql, id);
}

HubResult<std::int64_t> closing_balance(Store& store, const partners::PartnerId& supplier) {
  auto lines = statement(store, supplier);
  if (!lines) return tl::unexpected(std::move(lines.error()));
  return closing_of(*lines);
}

}  // namespace hub::payables
