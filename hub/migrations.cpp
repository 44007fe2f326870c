#include "hub/migrations.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hub/cheques.hpp"
#include "hub/journal.hpp"
#include "hub/normalise.hpp"
#include "hub/store.hpp"
#include "hub/warehouses.hpp"

namespace hub {

namespace {

// Steps 1 to 9 create without "IF NOT EXISTS" and add columns unchecked, so
// they fail on a file that already holds what they make. From step 10 on,
// every step succeeds on a file that already has its objects.

constexpr const char* kStep1 = R"sql(
CREATE TABLE series (
  kind TEXT NOT NULL,
  site TEXT NOT NULL,
  year INTEGER NOT NULL,
  last INTEGER NOT NULL,
  PRIMARY KEY (kind, site, year)
);
CREATE TABLE documents (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  number TEXT NOT NULL UNIQUE,
  total_minor INTEGER NOT NULL,
  currency TEXT NOT NULL
);
CREATE TABLE stock_movements (
  id TEXT PRIMARY KEY,
  product TEXT NOT NULL,
  warehouse TEXT NOT NULL,
  kind TEXT NOT NULL,
  qty_milli INTEGER NOT NULL,
  source TEXT NOT NULL,
  line INTEGER NOT NULL,
  reason TEXT
);
CREATE INDEX stock_by_product ON stock_movements (product, warehouse);
CREATE TABLE outbox (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  lane TEXT NOT NULL,
  digest INTEGER NOT NULL,
  state TEXT NOT NULL
);
CREATE TABLE command_receipts (
  command TEXT PRIMARY KEY,
  digest INTEGER NOT NULL,
  number TEXT NOT NULL
);
)sql";

constexpr const char* kStep2 = R"sql(
ALTER TABLE documents ADD COLUMN customer TEXT;
)sql";

constexpr const char* kStep3 = R"sql(
ALTER TABLE documents ADD COLUMN original TEXT;
ALTER TABLE documents ADD COLUMN reason TEXT;
CREATE TABLE credit_lines (
  document TEXT NOT NULL,
  original TEXT NOT NULL,
  original_line INTEGER NOT NULL,
  qty_milli INTEGER NOT NULL,
  returned INTEGER NOT NULL,
  PRIMARY KEY (document, original_line)
);
CREATE INDEX credit_lines_by_original ON credit_lines (original);
)sql";

constexpr const char* kStep4 = R"sql(
ALTER TABLE outbox ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE outbox ADD COLUMN next_at_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE outbox ADD COLUMN sent_at_ms INTEGER NOT NULL DEFAULT 0;
ALTER TABLE outbox ADD COLUMN payload TEXT NOT NULL DEFAULT '{}';
CREATE TABLE outbox_tombstones (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  lane TEXT NOT NULL,
  digest INTEGER NOT NULL,
  rejected INTEGER NOT NULL
);
)sql";

constexpr const char* kStep5 = R"sql(
ALTER TABLE documents ADD COLUMN day INTEGER;
)sql";

constexpr const char* kStep6 = R"sql(
ALTER TABLE documents ADD COLUMN supplier TEXT;
ALTER TABLE documents ADD COLUMN supplier_number TEXT;
CREATE UNIQUE INDEX purchase_once ON documents (supplier, supplier_number) WHERE kind = 'purchase';
CREATE TABLE valuation (
  product TEXT PRIMARY KEY,
  qty_milli INTEGER NOT NULL,
  cost_e4 INTEGER NOT NULL,
  currency TEXT NOT NULL,
  exponent INTEGER NOT NULL,
  costed INTEGER NOT NULL
);
CREATE TABLE supplier_codes (
  supplier TEXT NOT NULL,
  code TEXT NOT NULL,
  product TEXT NOT NULL,
  level TEXT NOT NULL,
  PRIMARY KEY (supplier, code)
);
)sql";

constexpr const char* kStep7 = R"sql(
ALTER TABLE stock_movements ADD COLUMN cost_e4 INTEGER;
ALTER TABLE stock_movements ADD COLUMN provisional INTEGER;
)sql";

constexpr const char* kStep8 = R"sql(
CREATE TABLE payments (
  document TEXT NOT NULL,
  line INTEGER NOT NULL,
  method TEXT NOT NULL,
  amount_minor INTEGER NOT NULL,
  currency TEXT NOT NULL,
  reference TEXT,
  bank TEXT,
  due_day INTEGER,
  PRIMARY KEY (document, line)
);
)sql";

constexpr const char* kStep10 = R"sql(
CREATE INDEX IF NOT EXISTS documents_by_day ON documents (day);
)sql";

constexpr const char* kStep11 = R"sql(
CREATE TABLE IF NOT EXISTS staff (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  role TEXT NOT NULL,
  salt BLOB NOT NULL,
  hash BLOB NOT NULL,
  failures INTEGER NOT NULL DEFAULT 0,
  locked_until_ms INTEGER NOT NULL DEFAULT 0,
  locks INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS hub_clock (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  high_ms INTEGER NOT NULL
);
)sql";

constexpr const char* kStep12Tables = R"sql(
CREATE TABLE IF NOT EXISTS cash_sessions (
  id TEXT PRIMARY KEY,
  drawer TEXT NOT NULL,
  opened_by TEXT NOT NULL,
  opened_at_ms INTEGER NOT NULL,
  float_minor INTEGER NOT NULL,
  currency TEXT NOT NULL,
  closed_by TEXT,
  closed_at_ms INTEGER,
  counted_minor INTEGER,
  expected_minor INTEGER
);
CREATE UNIQUE INDEX IF NOT EXISTS one_open_session ON cash_sessions (drawer) WHERE closed_at_ms IS NULL;
)sql";

constexpr const char* kStep13Tables = R"sql(
CREATE TABLE IF NOT EXISTS periods (
  year INTEGER NOT NULL,
  month INTEGER NOT NULL,
  state TEXT NOT NULL,
  PRIMARY KEY (year, month)
);
CREATE TABLE IF NOT EXISTS period_log (
  id INTEGER PRIMARY KEY,
  year INTEGER NOT NULL,
  month INTEGER NOT NULL,
  from_state TEXT NOT NULL,
  state TEXT NOT NULL,
  by_user TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  reason TEXT
);
)sql";

constexpr const char* kStep14 = R"sql(
CREATE TABLE IF NOT EXISTS customer_receipts (
  id TEXT PRIMARY KEY,
  customer TEXT NOT NULL,
  day INTEGER NOT NULL,
  amount_minor INTEGER NOT NULL,
  currency TEXT NOT NULL,
  method TEXT NOT NULL,
  reference TEXT,
  bank TEXT,
  due_day INTEGER,
  session TEXT,
  correction INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS receipts_by_customer ON customer_receipts (customer);
CREATE INDEX IF NOT EXISTS receipts_by_session ON customer_receipts (session);
)sql";

constexpr const char* kStep15 = R"sql(
CREATE TABLE IF NOT EXISTS supplier_payments (
  id TEXT PRIMARY KEY,
  supplier TEXT NOT NULL,
  day INTEGER NOT NULL,
  amount_minor INTEGER NOT NULL,
  currency TEXT NOT NULL,
  method TEXT NOT NULL,
  reference TEXT,
  bank TEXT,
  due_day INTEGER,
  session TEXT,
  correction INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS supplier_payments_by_supplier ON supplier_payments (supplier);
CREATE INDEX IF NOT EXISTS supplier_payments_by_session ON supplier_payments (session);
)sql";

constexpr const char* kStep16 = R"sql(
CREATE TABLE IF NOT EXISTS products (
  id TEXT PRIMARY KEY,
  name_fr TEXT NOT NULL,
  name_ar TEXT NOT NULL,
  vat TEXT NOT NULL,
  decimal INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS product_levels (
  product TEXT NOT NULL REFERENCES products (id),
  position INTEGER NOT NULL,
  code TEXT NOT NULL,
  per_milli INTEGER NOT NULL,
  PRIMARY KEY (product, code)
);
CREATE TABLE IF NOT EXISTS barcodes (
  code TEXT PRIMARY KEY,
  product TEXT NOT NULL REFERENCES products (id),
  level TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS barcodes_by_product ON barcodes (product);
CREATE TABLE IF NOT EXISTS prices (
  product TEXT NOT NULL REFERENCES products (id),
  level TEXT NOT NULL,
  min_milli INTEGER NOT NULL,
  unit_minor INTEGER NOT NULL,
  currency TEXT NOT NULL,
  PRIMARY KEY (product, level, min_milli)
);
CREATE TABLE IF NOT EXISTS catalogue_meta (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  version INTEGER NOT NULL
);
)sql";

constexpr const char* kStep17 = R"sql(
CREATE TABLE IF NOT EXISTS partners (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('customer', 'supplier')),
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  nif TEXT NOT NULL DEFAULT '',
  nis TEXT NOT NULL DEFAULT '',
  rc TEXT NOT NULL DEFAULT '',
  ai TEXT NOT NULL DEFAULT '',
  terms TEXT NOT NULL CHECK (terms IN ('cash_only', 'unlimited', 'limit')),
  limit_minor INTEGER,
  currency TEXT,
  exponent INTEGER,
  active INTEGER NOT NULL DEFAULT 1,
  created_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS partners_kind_name ON partners (kind, name);
)sql";

constexpr const char* kStep18 = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

constexpr const char* kStep19 = R"sql(
CREATE INDEX IF NOT EXISTS documents_original ON documents (original);
CREATE INDEX IF NOT EXISTS stock_movements_source ON stock_movements (source);
)sql";

constexpr const char* kStep20 = R"sql(
CREATE TABLE IF NOT EXISTS refunds (
  credit_note TEXT PRIMARY KEY REFERENCES documents (id),
  method TEXT NOT NULL CHECK (method IN ('cash', 'account')),
  amount_minor INTEGER NOT NULL CHECK (amount_minor > 0),
  currency TEXT NOT NULL,
  session TEXT,
  customer TEXT,
  day INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS refunds_session ON refunds (session);
CREATE INDEX IF NOT EXISTS refunds_customer ON refunds (customer);
)sql";

constexpr const char* kStep21 = R"sql(
CREATE TABLE IF NOT EXISTS sale_prices (
  document TEXT NOT NULL REFERENCES documents (id),
  n INTEGER NOT NULL,
  product TEXT NOT NULL,
  level TEXT NOT NULL,
  count_milli INTEGER NOT NULL CHECK (count_milli > 0),
  unit_minor INTEGER NOT NULL CHECK (unit_minor >= 0),
  net_minor INTEGER NOT NULL CHECK (net_minor >= 0),
  vat TEXT NOT NULL,
  PRIMARY KEY (document, n)
);
CREATE TABLE IF NOT EXISTS sale_taxes (
  document TEXT NOT NULL REFERENCES documents (id),
  code TEXT NOT NULL,
  bps INTEGER NOT NULL CHECK (bps >= 0),
  base_minor INTEGER NOT NULL CHECK (base_minor >= 0),
  tax_minor INTEGER NOT NULL CHECK (tax_minor >= 0),
  PRIMARY KEY (document, code)
);
)sql";

constexpr const char* kStep22 = R"sql(
CREATE TABLE IF NOT EXISTS stock_minimums (
  product TEXT PRIMARY KEY,
  min_milli INTEGER NOT NULL CHECK (min_milli > 0)
);
)sql";

constexpr const char* kStep23 = R"sql(
CREATE TABLE IF NOT EXISTS deliveries (
  id TEXT PRIMARY KEY,
  sale TEXT NOT NULL UNIQUE REFERENCES documents (id),
  day INTEGER NOT NULL,
  driver TEXT NOT NULL,
  vehicle TEXT NOT NULL,
  address TEXT NOT NULL,
  note TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('planned', 'on_the_way', 'delivered', 'failed', 'cancelled')),
  reason TEXT NOT NULL DEFAULT '',
  command TEXT NOT NULL UNIQUE,
  digest INTEGER NOT NULL,
  created_ms INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS deliveries_by_day ON deliveries (day);
CREATE TABLE IF NOT EXISTS delivery_events (
  delivery TEXT NOT NULL REFERENCES deliveries (id),
  at_ms INTEGER NOT NULL,
  status TEXT NOT NULL,
  by_user TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  day INTEGER,
  driver TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS delivery_events_by_delivery ON delivery_events (delivery);
)sql";

constexpr const char* kStep25 = R"sql(
CREATE TABLE IF NOT EXISTS journal (
  seq INTEGER PRIMARY KEY,
  key TEXT NOT NULL UNIQUE,
  -- For a fact's lines: `kind:id`, to find its latest version.
  fact TEXT,
  payload TEXT NOT NULL,
  prev TEXT NOT NULL,
  hash TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS journal_by_fact ON journal (fact, seq);
CREATE TRIGGER IF NOT EXISTS journal_no_update BEFORE UPDATE ON journal
BEGIN
  SELECT RAISE(ABORT, 'the journal is never changed');
END;
CREATE TRIGGER IF NOT EXISTS journal_no_delete BEFORE DELETE ON journal
BEGIN
  SELECT RAISE(ABORT, 'the journal is never changed');
END;
)sql";

constexpr const char* kStep26 = R"sql(
CREATE TABLE IF NOT EXISTS returnables (
  id TEXT PRIMARY KEY,
  name_fr TEXT NOT NULL,
  name_ar TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS returnable_links (
  product TEXT NOT NULL,
  level TEXT NOT NULL,
  returnable TEXT NOT NULL REFERENCES returnables (id),
  per INTEGER NOT NULL CHECK (per > 0),
  PRIMARY KEY (product, level, returnable)
);
CREATE TABLE IF NOT EXISTS returnable_moves (
  id TEXT PRIMARY KEY,
  customer TEXT NOT NULL,
  returnable TEXT NOT NULL REFERENCES returnables (id),
  -- Out to the customer (> 0) or back from them (< 0).
  qty INTEGER NOT NULL CHECK (qty <> 0),
  source TEXT,
  day INTEGER NOT NULL,
  by_user TEXT NOT NULL DEFAULT '',
  at_ms INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS returnable_moves_by_customer ON returnable_moves (customer);
)sql";

constexpr const char* kStep27 = R"sql(
CREATE TABLE IF NOT EXISTS hub_identity (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  hub TEXT NOT NULL
);
INSERT OR IGNORE INTO hub_identity (id, hub) VALUES (1, 'H-' || upper(hex(randomblob(8))));
)sql";

constexpr const char* kStep28 = R"sql(
CREATE TABLE IF NOT EXISTS opening_balances (
  customer TEXT PRIMARY KEY,
  day INTEGER NOT NULL,
  amount_minor INTEGER NOT NULL CHECK (amount_minor <> 0),
  currency TEXT NOT NULL,
  by_user TEXT NOT NULL DEFAULT '',
  at_ms INTEGER NOT NULL,
  correction INTEGER NOT NULL DEFAULT 0
);
)sql";

constexpr const char* kStep29 = R"sql(
CREATE TABLE IF NOT EXISTS warehouses (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  created_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS transfers (
  id TEXT PRIMARY KEY,
  from_wh TEXT NOT NULL,
  to_wh TEXT NOT NULL,
  day INTEGER NOT NULL,
  by_user TEXT NOT NULL DEFAULT '',
  at_ms INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  digest INTEGER NOT NULL
);
)sql";

constexpr const char* kStep31 = R"sql(
CREATE TABLE IF NOT EXISTS van_counts (
  id TEXT PRIMARY KEY,
  van TEXT NOT NULL,
  day INTEGER NOT NULL,
  by_user TEXT NOT NULL DEFAULT '',
  at_ms INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  digest INTEGER NOT NULL
);
)sql";

constexpr const char* kStep32 = R"sql(
CREATE TABLE IF NOT EXISTS expenses (
  id TEXT PRIMARY KEY,
  day INTEGER NOT NULL,
  category TEXT NOT NULL,
  label TEXT NOT NULL,
  amount_minor INTEGER NOT NULL CHECK (amount_minor > 0),
  currency TEXT NOT NULL,
  method TEXT NOT NULL,
  reference TEXT,
  bank TEXT,
  due_day INTEGER,
  session TEXT,
  by_user TEXT NOT NULL DEFAULT '',
  at_ms INTEGER NOT NULL,
  correction INTEGER NOT NULL DEFAULT 0,
  digest INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS expenses_by_day ON expenses (day);
CREATE INDEX IF NOT EXISTS expenses_by_session ON expenses (session);
)sql";

constexpr const char* kStep33 = R"sql(
CREATE TABLE IF NOT EXISTS promotions (
  id TEXT PRIMARY KEY,
  product TEXT NOT NULL REFERENCES products (id),
  level TEXT NOT NULL,
  buy_milli INTEGER NOT NULL CHECK (buy_milli > 0),
  free_milli INTEGER NOT NULL CHECK (free_milli > 0),
  from_day INTEGER NOT NULL,
  until_day INTEGER,
  active INTEGER NOT NULL DEFAULT 1,
  created_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS promotions_by_product ON promotions (product, level);
CREATE TABLE IF NOT EXISTS sale_free (
  document TEXT NOT NULL REFERENCES documents (id),
  n INTEGER NOT NULL,
  product TEXT NOT NULL,
  level TEXT NOT NULL,
  count_milli INTEGER NOT NULL CHECK (count_milli > 0),
  PRIMARY KEY (document, n)
);
)sql";

constexpr const char* kStep34 = R"sql(
CREATE TABLE IF NOT EXISTS lots (
  movement TEXT NOT NULL REFERENCES stock_movements (id),
  lot TEXT NOT NULL,
  expiry INTEGER,
  qty_milli INTEGER NOT NULL CHECK (qty_milli > 0),
  by_user TEXT NOT NULL DEFAULT '',
  at_ms INTEGER NOT NULL,
  PRIMARY KEY (movement, lot)
);
)sql";

constexpr const char* kStep36 = R"sql(
CREATE TABLE IF NOT EXISTS product_variants (
  product TEXT PRIMARY KEY REFERENCES products (id),
  family TEXT NOT NULL REFERENCES products (id),
  label_fr TEXT NOT NULL,
  label_ar TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS product_variants_by_family ON product_variants (family);
)sql";

constexpr const char* kStep37 = R"sql(
CREATE TABLE IF NOT EXISTS supplier_opening_balances (
  supplier TEXT PRIMARY KEY,
  day INTEGER NOT NULL,
  amount_minor INTEGER NOT NULL CHECK (amount_minor <> 0),
  currency TEXT NOT NULL,
  by_user TEXT NOT NULL DEFAULT '',
  at_ms INTEGER NOT NULL,
  correction INTEGER NOT NULL DEFAULT 0
);
)sql";

HubResult<void> batch(Connection& conn, const char* sql) {
  if (auto done = conn.execute_batch(sql); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

// Step 9: supplier numbers of purchases in their normal form, and valued
// quantities recounted from the movements.
HubResult<void> step9(Connection& conn) {
  std::vector<std::pair<std::string, std::string>> purchases;  // (id, number)
  {
    auto read = conn.prepare("SELECT id, number FROM documents WHERE kind = 'purchase'");
    if (!read) return tl::unexpected(map_sql_error(read.error()));
    for (;;) {
      auto row = read->step();
      if (!row) return tl::unexpected(map_sql_error(row.error()));
      if (!*row) break;
      purchases.emplace_back(std::string(read->column_text(0)), std::string(read->column_text(1)));
    }
  }
  auto update = conn.prepare("UPDATE documents SET supplier_number = ?2 WHERE id = ?1");
  if (!update) return tl::unexpected(map_sql_error(update.error()));
  for (const auto& [id, number] : purchases) {
    const auto colon = number.find(':');
    const std::string_view invoice =
        colon == std::string::npos ? std::string_view(number) : std::string_view(number).substr(colon + 1);
    const std::string normal = normalise_supplier_number(invoice);
    SqlResult<void> done = update->bind(1, id);
    if (done) done = update->bind(2, normal);
    if (done) done = update->run();
    if (!done) return tl::unexpected(map_sql_error(done.error()));
  }
  return batch(conn,
               "UPDATE valuation SET qty_milli = (SELECT COALESCE(SUM(qty_milli), 0)\n"
               "FROM stock_movements WHERE stock_movements.product = valuation.product)");
}

HubResult<void> step12(Connection& conn) {
  if (auto made = batch(conn, kStep12Tables); !made) return made;
  auto present = has_payments_session(conn);
  if (!present) return tl::unexpected(map_sql_error(present.error()));
  if (!*present) {
    if (auto added = batch(conn, "ALTER TABLE payments ADD COLUMN session TEXT;"); !added) return added;
  }
  return batch(conn, "CREATE INDEX IF NOT EXISTS payments_by_session ON payments (session);");
}

HubResult<void> step13(Connection& conn) {
  if (auto made = batch(conn, kStep13Tables); !made) return made;
  auto present = has_documents_correction(conn);
  if (!present) return tl::unexpected(map_sql_error(present.error()));
  if (*present) return {};
  return batch(conn, "ALTER TABLE documents ADD COLUMN correction INTEGER NOT NULL DEFAULT 0;");
}

HubResult<void> step24(Connection& conn) {
  if (auto done = cheques::ensure_tables(conn); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

HubResult<void> step30(Connection& conn) {
  auto done = warehouses::ensure_kind_column(conn);
  if (!done) return tl::unexpected(std::move(done.error()));
  return {};
}

HubResult<void> step35(Connection& conn) {
  if (auto done = cheques::ensure_columns(conn); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

// A step is either one batch of SQL or code of its own.
struct Step {
  const char* sql;
  HubResult<void> (*code)(Connection&);
};

constexpr std::array<Step, 37> kSteps = {{
    {kStep1, nullptr},  {kStep2, nullptr},  {kStep3, nullptr},  {kStep4, nullptr},  {kStep5, nullptr},
    {kStep6, nullptr},  {kStep7, nullptr},  {kStep8, nullptr},  {nullptr, step9},   {kStep10, nullptr},
    {kStep11, nullptr}, {nullptr, step12},  {nullptr, step13},  {kStep14, nullptr}, {kStep15, nullptr},
    {kStep16, nullptr}, {kStep17, nullptr}, {kStep18, nullptr}, {kStep19, nullptr}, {kStep20, nullptr},
    {kStep21, nullptr}, {kStep22, nullptr}, {kStep23, nullptr}, {nullptr, step24},  {kStep25, nullptr},
    {kStep26, nullptr}, {kStep27, nullptr}, {kStep28, nullptr}, {kStep29, nullptr}, {nullptr, step30},
    {kStep31, nullptr}, {kStep32, nullptr}, {kStep33, nullptr}, {kStep34, nullptr}, {nullptr, step35},
    {kStep36, nullptr}, {kStep37, nullptr},
}};
static_assert(kSteps.size() == kSchemaVersion);

constexpr std::int64_t kJournalStep = 25;

}  // namespace

HubResult<void> migrate_to(Connection& conn, std::int64_t target) {
  if (target < 1 || target > kSchemaVersion) {
    return tl::unexpected(HubError::sqlite("no schema version " + std::to_string(target)));
  }
  auto version = query_int64(conn, "PRAGMA user_version");
  if (!version) return tl::unexpected(map_sql_error(version.error()));
  if (*version >= target) return {};  // never moves a file backwards

  bool journal_created = false;
  for (std::int64_t n = 1; n <= target; ++n) {
    if (*version >= n) continue;
    const Step& step = kSteps[static_cast<std::size_t>(n - 1)];
    auto done = step.code != nullptr ? step.code(conn) : batch(conn, step.sql);
    if (!done) return done;
    if (n == kJournalStep) journal_created = true;
  }
  if (journal_created && target == kSchemaVersion) {
    if (auto filled = journal::backfill(conn); !filled) return filled;
  }
  // The number is ours, never data: 1 to 37.
  return batch(conn, ("PRAGMA user_version = " + std::to_string(target) + ";").c_str());
}

HubResult<void> migrate(Connection& conn) { return migrate_to(conn, kSchemaVersion); }

}  // namespace hub
