user_version 37

-- index barcodes_by_product on barcodes
CREATE INDEX barcodes_by_product ON barcodes (product)

-- index cheque_debits_by_customer on cheque_debits
CREATE INDEX cheque_debits_by_customer ON cheque_debits (customer)

-- index cheque_events_by_cheque on cheque_events
CREATE INDEX cheque_events_by_cheque ON cheque_events (cheque)

-- index credit_lines_by_original on credit_lines
CREATE INDEX credit_lines_by_original ON credit_lines (original)

-- index deliveries_by_day on deliveries
CREATE INDEX deliveries_by_day ON deliveries (day)

-- index delivery_events_by_delivery on delivery_events
CREATE INDEX delivery_events_by_delivery ON delivery_events (delivery)

-- index documents_by_day on documents
CREATE INDEX documents_by_day ON documents (day)

-- index documents_original on documents
CREATE INDEX documents_original ON documents (original)

-- index expenses_by_day on expenses
CREATE INDEX expenses_by_day ON expenses (day)

-- index expenses_by_session on expenses
CREATE INDEX expenses_by_session ON expenses (session)

-- index journal_by_fact on journal
CREATE INDEX journal_by_fact ON journal (fact, seq)

-- index one_open_session on cash_sessions
CREATE UNIQUE INDEX one_open_session ON cash_sessions (drawer) WHERE closed_at_ms IS NULL

-- index partners_kind_name on partners
CREATE INDEX partners_kind_name ON partners (kind, name)

-- index payments_by_session on payments
CREATE INDEX payments_by_session ON payments (session)

-- index product_variants_by_family on product_variants
CREATE INDEX product_variants_by_family ON product_variants (family)

-- index promotions_by_product on promotions
CREATE INDEX promotions_by_product ON promotions (product, level)

-- index purchase_once on documents
CREATE UNIQUE INDEX purchase_once ON documents (supplier, supplier_number) WHERE kind = 'purchase'

-- index receipts_by_customer on customer_receipts
CREATE INDEX receipts_by_customer ON customer_receipts (customer)

-- index receipts_by_session on customer_receipts
CREATE INDEX receipts_by_session ON customer_receipts (session)

-- index refunds_customer on refunds
CREATE INDEX refunds_customer ON refunds (customer)

-- index refunds_session on refunds
CREATE INDEX refunds_session ON refunds (session)

-- index returnable_moves_by_customer on returnable_moves
CREATE INDEX returnable_moves_by_customer ON returnable_moves (customer)

-- index sqlite_autoindex_barcodes_1 on barcodes
(none)

-- index sqlite_autoindex_cash_sessions_1 on cash_sessions
(none)

-- index sqlite_autoindex_cheque_debits_1 on cheque_debits
(none)

-- index sqlite_autoindex_cheque_states_1 on cheque_states
(none)

-- index sqlite_autoindex_command_receipts_1 on command_receipts
(none)

-- index sqlite_autoindex_credit_lines_1 on credit_lines
(none)

-- index sqlite_autoindex_customer_receipts_1 on customer_receipts
(none)

-- index sqlite_autoindex_deliveries_1 on deliveries
(none)

-- index sqlite_autoindex_deliveries_2 on deliveries
(none)

-- index sqlite_autoindex_deliveries_3 on deliveries
(none)

-- index sqlite_autoindex_documents_1 on documents
(none)

-- index sqlite_autoindex_documents_2 on documents
(none)

-- index sqlite_autoindex_expenses_1 on expenses
(none)

-- index sqlite_autoindex_journal_1 on journal
(none)

-- index sqlite_autoindex_lots_1 on lots
(none)

-- index sqlite_autoindex_opening_balances_1 on opening_balances
(none)

-- index sqlite_autoindex_outbox_1 on outbox
(none)

-- index sqlite_autoindex_outbox_tombstones_1 on outbox_tombstones
(none)

-- index sqlite_autoindex_partners_1 on partners
(none)

-- index sqlite_autoindex_payments_1 on payments
(none)

-- index sqlite_autoindex_periods_1 on periods
(none)

-- index sqlite_autoindex_prices_1 on prices
(none)

-- index sqlite_autoindex_product_levels_1 on product_levels
(none)

-- index sqlite_autoindex_product_variants_1 on product_variants
(none)

-- index sqlite_autoindex_products_1 on products
(none)

-- index sqlite_autoindex_promotions_1 on promotions
(none)

-- index sqlite_autoindex_refunds_1 on refunds
(none)

-- index sqlite_autoindex_returnable_links_1 on returnable_links
(none)

-- index sqlite_autoindex_returnable_moves_1 on returnable_moves
(none)

-- index sqlite_autoindex_returnables_1 on returnables
(none)

-- index sqlite_autoindex_sale_free_1 on sale_free
(none)

-- index sqlite_autoindex_sale_prices_1 on sale_prices
(none)

-- index sqlite_autoindex_sale_taxes_1 on sale_taxes
(none)

-- index sqlite_autoindex_series_1 on series
(none)

-- index sqlite_autoindex_settings_1 on settings
(none)

-- index sqlite_autoindex_staff_1 on staff
(none)

-- index sqlite_autoindex_stock_minimums_1 on stock_minimums
(none)

-- index sqlite_autoindex_stock_movements_1 on stock_movements
(none)

-- index sqlite_autoindex_supplier_codes_1 on supplier_codes
(none)

-- index sqlite_autoindex_supplier_opening_balances_1 on supplier_opening_balances
(none)

-- index sqlite_autoindex_supplier_payments_1 on supplier_payments
(none)

-- index sqlite_autoindex_transfers_1 on transfers
(none)

-- index sqlite_autoindex_valuation_1 on valuation
(none)

-- index sqlite_autoindex_van_counts_1 on van_counts
(none)

-- index sqlite_autoindex_warehouses_1 on warehouses
(none)

-- index stock_by_product on stock_movements
CREATE INDEX stock_by_product ON stock_movements (product, warehouse)

-- index stock_movements_source on stock_movements
CREATE INDEX stock_movements_source ON stock_movements (source)

-- index supplier_payments_by_session on supplier_payments
CREATE INDEX supplier_payments_by_session ON supplier_payments (session)

-- index supplier_payments_by_supplier on supplier_payments
CREATE INDEX supplier_payments_by_supplier ON supplier_payments (supplier)

-- table barcodes on barcodes
CREATE TABLE barcodes (
  code TEXT PRIMARY KEY,
  product TEXT NOT NULL REFERENCES products (id),
  level TEXT NOT NULL
)

-- table cash_sessions on cash_sessions
CREATE TABLE cash_sessions (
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
)

-- table catalogue_meta on catalogue_meta
CREATE TABLE catalogue_meta (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  version INTEGER NOT NULL
)

-- table cheque_debits on cheque_debits
CREATE TABLE cheque_debits (
  cheque TEXT NOT NULL,
  seq INTEGER NOT NULL,
  -- The cheque's own number, for the statement.
  number TEXT NOT NULL,
  customer TEXT,
  amount_minor INTEGER NOT NULL CHECK (amount_minor <> 0),
  currency TEXT NOT NULL,
  day INTEGER NOT NULL,
  -- Dated in a reopened month.
  correction INTEGER NOT NULL DEFAULT 0, traite INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (cheque, seq)
)

-- table cheque_events on cheque_events
CREATE TABLE cheque_events (
  cheque TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  status TEXT NOT NULL,
  day INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  by_user TEXT NOT NULL
)

-- table cheque_states on cheque_states
CREATE TABLE cheque_states (
  cheque TEXT PRIMARY KEY,
  status TEXT NOT NULL CHECK (status IN ('in_hand', 'deposited', 'cleared', 'bounced', 'returned')),
  day INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  debited INTEGER NOT NULL DEFAULT 0,
  updated_ms INTEGER NOT NULL
)

-- table command_receipts on command_receipts
CREATE TABLE command_receipts (
  command TEXT PRIMARY KEY,
  digest INTEGER NOT NULL,
  number TEXT NOT NULL
)

-- table credit_lines on credit_lines
CREATE TABLE credit_lines (
  document TEXT NOT NULL,
  original TEXT NOT NULL,
  original_line INTEGER NOT NULL,
  qty_milli INTEGER NOT NULL,
  returned INTEGER NOT NULL,
  PRIMARY KEY (document, original_line)
)

-- table customer_receipts on customer_receipts
CREATE TABLE customer_receipts (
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
, traite INTEGER NOT NULL DEFAULT 0)

-- table deliveries on deliveries
CREATE TABLE deliveries (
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
)

-- table delivery_events on delivery_events
CREATE TABLE delivery_events (
  delivery TEXT NOT NULL REFERENCES deliveries (id),
  at_ms INTEGER NOT NULL,
  status TEXT NOT NULL,
  by_user TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  day INTEGER,
  driver TEXT NOT NULL DEFAULT ''
)

-- table documents on documents
CREATE TABLE documents (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  number TEXT NOT NULL UNIQUE,
  total_minor INTEGER NOT NULL,
  currency TEXT NOT NULL
, customer TEXT, original TEXT, reason TEXT, day INTEGER, supplier TEXT, supplier_number TEXT, correction INTEGER NOT NULL DEFAULT 0)

-- table expenses on expenses
CREATE TABLE expenses (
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
)

-- table hub_clock on hub_clock
CREATE TABLE hub_clock (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  high_ms INTEGER NOT NULL
)

-- table hub_identity on hub_identity
CREATE TABLE hub_identity (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  hub TEXT NOT NULL
)

-- table journal on journal
CREATE TABLE journal (
  seq INTEGER PRIMARY KEY,
  key TEXT NOT NULL UNIQUE,
  -- For a fact's lines: `kind:id`, to find its latest version.
  fact TEXT,
  payload TEXT NOT NULL,
  prev TEXT NOT NULL,
  hash TEXT NOT NULL
)

-- table lots on lots
CREATE TABLE lots (
  movement TEXT NOT NULL REFERENCES stock_movements (id),
  lot TEXT NOT NULL,
  expiry INTEGER,
  qty_milli INTEGER NOT NULL CHECK (qty_milli > 0),
  by_user TEXT NOT NULL DEFAULT '',
  at_ms INTEGER NOT NULL,
  PRIMARY KEY (movement, lot)
)

-- table opening_balances on opening_balances
CREATE TABLE opening_balances (
  customer TEXT PRIMARY KEY,
  day INTEGER NOT NULL,
  amount_minor INTEGER NOT NULL CHECK (amount_minor <> 0),
  currency TEXT NOT NULL,
  by_user TEXT NOT NULL DEFAULT '',
  at_ms INTEGER NOT NULL,
  correction INTEGER NOT NULL DEFAULT 0
)

-- table outbox on outbox
CREATE TABLE outbox (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  lane TEXT NOT NULL,
  digest INTEGER NOT NULL,
  state TEXT NOT NULL
, attempts INTEGER NOT NULL DEFAULT 0, next_at_ms INTEGER NOT NULL DEFAULT 0, sent_at_ms INTEGER NOT NULL DEFAULT 0, payload TEXT NOT NULL DEFAULT '{}')

-- table outbox_tombstones on outbox_tombstones
CREATE TABLE outbox_tombstones (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  lane TEXT NOT NULL,
  digest INTEGER NOT NULL,
  rejected INTEGER NOT NULL
)

-- table partners on partners
CREATE TABLE partners (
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
)

-- table payments on payments
CREATE TABLE payments (
  document TEXT NOT NULL,
  line INTEGER NOT NULL,
  method TEXT NOT NULL,
  amount_minor INTEGER NOT NULL,
  currency TEXT NOT NULL,
  reference TEXT,
  bank TEXT,
  due_day INTEGER, session TEXT, traite INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (document, line)
)

-- table period_log on period_log
CREATE TABLE period_log (
  id INTEGER PRIMARY KEY,
  year INTEGER NOT NULL,
  month INTEGER NOT NULL,
  from_state TEXT NOT NULL,
  state TEXT NOT NULL,
  by_user TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  reason TEXT
)

-- table periods on periods
CREATE TABLE periods (
  year INTEGER NOT NULL,
  month INTEGER NOT NULL,
  state TEXT NOT NULL,
  PRIMARY KEY (year, month)
)

-- table prices on prices
CREATE TABLE prices (
  product TEXT NOT NULL REFERENCES products (id),
  level TEXT NOT NULL,
  min_milli INTEGER NOT NULL,
  unit_minor INTEGER NOT NULL,
  currency TEXT NOT NULL,
  PRIMARY KEY (product, level, min_milli)
)

-- table product_levels on product_levels
CREATE TABLE product_levels (
  product TEXT NOT NULL REFERENCES products (id),
  position INTEGER NOT NULL,
  code TEXT NOT NULL,
  per_milli INTEGER NOT NULL,
  PRIMARY KEY (product, code)
)

-- table product_variants on product_variants
CREATE TABLE product_variants (
  product TEXT PRIMARY KEY REFERENCES products (id),
  family TEXT NOT NULL REFERENCES products (id),
  label_fr TEXT NOT NULL,
  label_ar TEXT NOT NULL
)

-- table products on products
CREATE TABLE products (
  id TEXT PRIMARY KEY,
  name_fr TEXT NOT NULL,
  name_ar TEXT NOT NULL,
  vat TEXT NOT NULL,
  decimal INTEGER NOT NULL
)

-- table promotions on promotions
CREATE TABLE promotions (
  id TEXT PRIMARY KEY,
  product TEXT NOT NULL REFERENCES products (id),
  level TEXT NOT NULL,
  buy_milli INTEGER NOT NULL CHECK (buy_milli > 0),
  free_milli INTEGER NOT NULL CHECK (free_milli > 0),
  from_day INTEGER NOT NULL,
  until_day INTEGER,
  active INTEGER NOT NULL DEFAULT 1,
  created_ms INTEGER NOT NULL
)

-- table refunds on refunds
CREATE TABLE refunds (
  credit_note TEXT PRIMARY KEY REFERENCES documents (id),
  method TEXT NOT NULL CHECK (method IN ('cash', 'account')),
  amount_minor INTEGER NOT NULL CHECK (amount_minor > 0),
  currency TEXT NOT NULL,
  session TEXT,
  customer TEXT,
  day INTEGER NOT NULL
, from_cheque INTEGER NOT NULL DEFAULT 0)

-- table returnable_links on returnable_links
CREATE TABLE returnable_links (
  product TEXT NOT NULL,
  level TEXT NOT NULL,
  returnable TEXT NOT NULL REFERENCES returnables (id),
  per INTEGER NOT NULL CHECK (per > 0),
  PRIMARY KEY (product, level, returnable)
)

-- table returnable_moves on returnable_moves
CREATE TABLE returnable_moves (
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
)

-- table returnables on returnables
CREATE TABLE returnables (
  id TEXT PRIMARY KEY,
  name_fr TEXT NOT NULL,
  name_ar TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1
)

-- table sale_free on sale_free
CREATE TABLE sale_free (
  document TEXT NOT NULL REFERENCES documents (id),
  n INTEGER NOT NULL,
  product TEXT NOT NULL,
  level TEXT NOT NULL,
  count_milli INTEGER NOT NULL CHECK (count_milli > 0),
  PRIMARY KEY (document, n)
)

-- table sale_prices on sale_prices
CREATE TABLE sale_prices (
  document TEXT NOT NULL REFERENCES documents (id),
  n INTEGER NOT NULL,
  product TEXT NOT NULL,
  level TEXT NOT NULL,
  count_milli INTEGER NOT NULL CHECK (count_milli > 0),
  unit_minor INTEGER NOT NULL CHECK (unit_minor >= 0),
  net_minor INTEGER NOT NULL CHECK (net_minor >= 0),
  vat TEXT NOT NULL,
  PRIMARY KEY (document, n)
)

-- table sale_taxes on sale_taxes
CREATE TABLE sale_taxes (
  document TEXT NOT NULL REFERENCES documents (id),
  code TEXT NOT NULL,
  bps INTEGER NOT NULL CHECK (bps >= 0),
  base_minor INTEGER NOT NULL CHECK (base_minor >= 0),
  tax_minor INTEGER NOT NULL CHECK (tax_minor >= 0),
  PRIMARY KEY (document, code)
)

-- table series on series
CREATE TABLE series (
  kind TEXT NOT NULL,
  site TEXT NOT NULL,
  year INTEGER NOT NULL,
  last INTEGER NOT NULL,
  PRIMARY KEY (kind, site, year)
)

-- table settings on settings
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
)

-- table sqlite_sequence on sqlite_sequence
CREATE TABLE sqlite_sequence(name,seq)

-- table staff on staff
CREATE TABLE staff (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  role TEXT NOT NULL,
  salt BLOB NOT NULL,
  hash BLOB NOT NULL,
  failures INTEGER NOT NULL DEFAULT 0,
  locked_until_ms INTEGER NOT NULL DEFAULT 0,
  locks INTEGER NOT NULL DEFAULT 0
)

-- table stock_minimums on stock_minimums
CREATE TABLE stock_minimums (
  product TEXT PRIMARY KEY,
  min_milli INTEGER NOT NULL CHECK (min_milli > 0)
)

-- table stock_movements on stock_movements
CREATE TABLE stock_movements (
  id TEXT PRIMARY KEY,
  product TEXT NOT NULL,
  warehouse TEXT NOT NULL,
  kind TEXT NOT NULL,
  qty_milli INTEGER NOT NULL,
  source TEXT NOT NULL,
  line INTEGER NOT NULL,
  reason TEXT
, cost_e4 INTEGER, provisional INTEGER)

-- table supplier_codes on supplier_codes
CREATE TABLE supplier_codes (
  supplier TEXT NOT NULL,
  code TEXT NOT NULL,
  product TEXT NOT NULL,
  level TEXT NOT NULL,
  PRIMARY KEY (supplier, code)
)

-- table supplier_opening_balances on supplier_opening_balances
CREATE TABLE supplier_opening_balances (
  supplier TEXT PRIMARY KEY,
  day INTEGER NOT NULL,
  amount_minor INTEGER NOT NULL CHECK (amount_minor <> 0),
  currency TEXT NOT NULL,
  by_user TEXT NOT NULL DEFAULT '',
  at_ms INTEGER NOT NULL,
  correction INTEGER NOT NULL DEFAULT 0
)

-- table supplier_payments on supplier_payments
CREATE TABLE supplier_payments (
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
, traite INTEGER NOT NULL DEFAULT 0)

-- table transfers on transfers
CREATE TABLE transfers (
  id TEXT PRIMARY KEY,
  from_wh TEXT NOT NULL,
  to_wh TEXT NOT NULL,
  day INTEGER NOT NULL,
  by_user TEXT NOT NULL DEFAULT '',
  at_ms INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  digest INTEGER NOT NULL
)

-- table valuation on valuation
CREATE TABLE valuation (
  product TEXT PRIMARY KEY,
  qty_milli INTEGER NOT NULL,
  cost_e4 INTEGER NOT NULL,
  currency TEXT NOT NULL,
  exponent INTEGER NOT NULL,
  costed INTEGER NOT NULL
)

-- table van_counts on van_counts
CREATE TABLE van_counts (
  id TEXT PRIMARY KEY,
  van TEXT NOT NULL,
  day INTEGER NOT NULL,
  by_user TEXT NOT NULL DEFAULT '',
  at_ms INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  digest INTEGER NOT NULL
)

-- table warehouses on warehouses
CREATE TABLE warehouses (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  created_ms INTEGER NOT NULL
, kind TEXT NOT NULL DEFAULT 'depot'
CHECK (kind IN ('depot', 'van')))

-- trigger journal_no_delete on journal
CREATE TRIGGER journal_no_delete BEFORE DELETE ON journal
BEGIN
  SELECT RAISE(ABORT, 'the journal is never changed');
END

-- trigger journal_no_update on journal
CREATE TRIGGER journal_no_update BEFORE UPDATE ON journal
BEGIN
  SELECT RAISE(ABORT, 'the journal is never changed');
END
