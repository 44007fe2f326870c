#include "hub/cheques.hpp"

#include <array>
#include <string>

namespace hub::cheques {

namespace {

constexpr const char* kTables = R"sql(
CREATE TABLE IF NOT EXISTS cheque_states (
  cheque TEXT PRIMARY KEY,
  status TEXT NOT NULL CHECK (status IN ('in_hand', 'deposited', 'cleared', 'bounced', 'returned')),
  day INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  debited INTEGER NOT NULL DEFAULT 0,
  updated_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS cheque_events (
  cheque TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  status TEXT NOT NULL,
  day INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  by_user TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS cheque_events_by_cheque ON cheque_events (cheque);
CREATE TABLE IF NOT EXISTS cheque_debits (
  cheque TEXT NOT NULL,
  seq INTEGER NOT NULL,
  -- The cheque's own number, for the statement.
  number TEXT NOT NULL,
  customer TEXT,
  amount_minor INTEGER NOT NULL CHECK (amount_minor <> 0),
  currency TEXT NOT NULL,
  day INTEGER NOT NULL,
  -- Dated in a reopened month.
  correction INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (cheque, seq)
);
CREATE INDEX IF NOT EXISTS cheque_debits_by_customer ON cheque_debits (customer);
)sql";

SqlResult<bool> has_column(Connection& conn, const std::string& sql) {
  auto answer = query_int64(conn, sql);
  if (!answer) return tl::unexpected(std::move(answer.error()));
  return *answer != 0;
}

}  // namespace

SqlResult<void> ensure_tables(Connection& conn) {
  if (auto made = conn.execute_batch(kTables); !made) return made;
  auto present =
      has_column(conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('refunds') WHERE name = 'from_cheque')");
  if (!present) return tl::unexpected(std::move(present.error()));
  if (*present) return {};
  return conn.execute_batch("ALTER TABLE refunds ADD COLUMN from_cheque INTEGER NOT NULL DEFAULT 0;");
}

SqlResult<void> ensure_columns(Connection& conn) {
  // Fixed table names only: no outside text reaches these statements.
  static constexpr std::array<const char*, 4> kTablesWithTraite = {"payments", "customer_receipts",
                                                                    "supplier_payments", "cheque_debits"};
  for (const char* table : kTablesWithTraite) {
    const std::string name = table;
    auto present =
        has_column(conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('" + name + "') WHERE name = 'traite')");
    if (!present) return tl::unexpected(std::move(present.error()));
    if (*present) continue;
    const std::string add = "ALTER TABLE " + name + " ADD COLUMN traite INTEGER NOT NULL DEFAULT 0;";
    if (auto added = conn.execute_batch(add.c_str()); !added) return added;
  }
  return {};
}

}  // namespace hub::cheques

namespace hub::cheques {

SqlResult<ChequeView> view_row(const Statement& row) {
  auto cells = read_columns<col::Text, col::Text, col::Text, col::OptInt32, col::Integer, col::Text, col::OptText,
                            col::Text, col::Int32, col::Text, col::Int32, col::Text, col::Flag, col::Flag>(row);
  if (!cells) return tl::unexpected(std::move(cells.error()));
  auto& [key, number, bank, due, amount, currency, customer, origin, received, status, status_day, note, debited,
         traite] = *cells;
  return ChequeView{std::move(key),    std::move(number),   std::move(bank),   due,
                    amount,            std::move(currency), std::move(customer), std::move(origin),
                    received,          std::move(status),   status_day,        std::move(note),
                    debited,           traite};
}

HubResult<std::optional<ChequeView>> query_view_row(Connection& conn, std::string_view key) {
  const std::string sql = std::string(kViewSql) + " WHERE c.key = ?1";
  return absent(query_row_with(conn, sql, {key}, view_row));
}

HubResult<RowOf<col::Integer>> query_refund_due(Connection& conn, std::string_view sale) {
  // A sale's cheque keys are 'sale:' + id + ':' + line; ids hold no LIKE wildcards.
  return required(query_row<col::Integer>(
      conn,
      "SELECT COALESCE((SELECT SUM(amount_minor) FROM cheque_debits WHERE cheque LIKE 'sale:' || ?1 || ':%'), 0)"
      " - COALESCE((SELECT SUM(f.amount_minor) FROM refunds f JOIN documents d ON d.id = f.credit_note"
      " WHERE f.from_cheque = 1 AND d.original = ?1), 0)",
      {sale}));
}

HubResult<RowOf<col::Integer>> query_next_seq(Connection& conn, std::string_view cheque) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(MAX(seq), 0) + 1 FROM cheque_debits WHERE cheque = ?1", {cheque}));
}

}  // namespace hub::cheques
