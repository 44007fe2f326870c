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

HubResult<RowOf<col::Integer>> query_next_seq(Connection& conn, std::string_view cheque) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(MAX(seq), 0) + 1 FROM cheque_debits WHERE cheque = ?1", {cheque}));
}

}  // namespace hub::cheques
