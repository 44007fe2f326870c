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
//
// SQLite keeps each CREATE text as it ran, "--" comments included, and that
// text is part of the file: the notes on the columns stand beside the SQL,
// outside its strings. What every table shares, so that the notes below say
// only what is a column's own:
// - ids are version-7 id texts (8-4-4-4-12, lower-case hex) in columns named
//   `id` or after what they name (`document`, `product`, `customer`,
//   `supplier`, `warehouse`, `session`: the cash-drawer session the money
//   went through, NULL when no drawer was involved);
// - amounts are signed minor units (`_minor`) with their currency code beside
//   them (`currency`); quantities are thousandths of the product's base unit
//   (`_milli`) unless a note names a level's unit; unit costs are
//   ten-thousandths of a minor unit (`_e4`); rates are basis points (`bps`);
// - days are day numbers, days since 1970-01-01 (`day`, `due_day`,
//   `from_day`, `until_day`, `expiry`); instants are Unix milliseconds (`_ms`);
// - flags are 0 or 1; `correction` = 1 marks a row dated in a month that had
//   been reopened, `traite` = 1 a cheque that is a bill of exchange;
// - `digest` is the signed 64-bit digest of what was posted under the row's
//   id or command, which tells a replay from other content under it;
// - `by_user`, `opened_by`, `closed_by` hold the acting staff member's id.

// Step 1: document series, documents, the stock ledger, the outbox and the
// commands already posted.
constexpr const char* kCreateBooksCore =
    "\n"
    // One row per series and year.
    "CREATE TABLE series (\n"
    "  kind TEXT NOT NULL,\n"     // series kind, "invoice" ... "order"
    "  site TEXT NOT NULL,\n"     // site code
    "  year INTEGER NOT NULL,\n"  // calendar year the numbers run in
    "  last INTEGER NOT NULL,\n"  // last number given, 1 and up
    "  PRIMARY KEY (kind, site, year)\n"
    ");\n"
    // Sales, credit notes and purchases.
    "CREATE TABLE documents (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  kind TEXT NOT NULL,\n"            // "sale", "credit_note" or "purchase"
    // from its series; a purchase's: supplier id, ":", its invoice number trimmed
    "  number TEXT NOT NULL UNIQUE,\n"
    "  total_minor INTEGER NOT NULL,\n"  // negative for a credit note
    "  currency TEXT NOT NULL\n"
    ");\n"
    // Every change of stock; a product's on-hand is the sum of its rows.
    "CREATE TABLE stock_movements (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  product TEXT NOT NULL,\n"
    "  warehouse TEXT NOT NULL,\n"
    // "opening", "receipt", "sale", "customer_return", "supplier_return",
    // "transfer_out", "transfer_in", "count" or "loss"
    "  kind TEXT NOT NULL,\n"
    "  qty_milli INTEGER NOT NULL,\n"  // signed: in above 0, out below 0
    "  source TEXT NOT NULL,\n"        // the document, transfer, count or command it belongs to
    "  line INTEGER NOT NULL,\n"       // position within its source, from 0
    "  reason TEXT\n"                  // free text; a loss must have one
    ");\n"
    "CREATE INDEX stock_by_product ON stock_movements (product, warehouse);\n"
    // Postings waiting for the cloud relay; a lane's entries go out one at a time.
    "CREATE TABLE outbox (\n"
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,\n"  // queue order
    "  id TEXT NOT NULL UNIQUE,\n"                // a prefix, ":" and an id text, e.g. "command:<command id>"
    "  lane TEXT NOT NULL,\n"                     // delivery lane, e.g. "sales:<site>" or "customers"
    "  digest INTEGER NOT NULL,\n"                // the writer's digest of the content, sent with it
    "  state TEXT NOT NULL\n"                     // "pending", "in_flight", "acked", "rejected:<code>" or "resolved"
    ");\n"
    // One row per posted command: a repeat with the same digest is a replay.
    "CREATE TABLE command_receipts (\n"
    "  command TEXT PRIMARY KEY,\n"  // the command id
    "  digest INTEGER NOT NULL,\n"   // the writer's digest of the command's content
    "  number TEXT NOT NULL\n"       // the number or id the command produced
    ");\n";

// Step 2: the customer of a document.
constexpr const char* kAddDocumentCustomer =
    "\n"
    "ALTER TABLE documents ADD COLUMN customer TEXT;\n";  // NULL for a walk-in sale and a purchase

// Step 3: credit notes: what a credit note refers to, and its lines.
constexpr const char* kAddCreditNotes =
    "\n"
    "ALTER TABLE documents ADD COLUMN original TEXT;\n"  // a credit note's sale
    "ALTER TABLE documents ADD COLUMN reason TEXT;\n"    // a credit note's reason
    // One row per credited line of a sale.
    "CREATE TABLE credit_lines (\n"
    "  document TEXT NOT NULL,\n"          // the credit note
    "  original TEXT NOT NULL,\n"          // its sale
    "  original_line INTEGER NOT NULL,\n"  // the sale's line number
    "  qty_milli INTEGER NOT NULL,\n"      // quantity credited, above 0
    "  returned INTEGER NOT NULL,\n"       // 1: the goods came back into stock
    "  PRIMARY KEY (document, original_line)\n"
    ");\n"
    "CREATE INDEX credit_lines_by_original ON credit_lines (original);\n";

// Step 4: the outbox's retries and payload, and the trace of entries done.
constexpr const char* kAddOutboxRetries =
    "\n"
    "ALTER TABLE outbox ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;\n"  // times handed to the sender
    // when a pending entry is due; 0: at once
    "ALTER TABLE outbox ADD COLUMN next_at_ms INTEGER NOT NULL DEFAULT 0;\n"
    // last hand-over to the sender; 0: never
    "ALTER TABLE outbox ADD COLUMN sent_at_ms INTEGER NOT NULL DEFAULT 0;\n"
    // compact JSON sent to the relay; '{}' on rows older than the column
    "ALTER TABLE outbox ADD COLUMN payload TEXT NOT NULL DEFAULT '{}';\n"
    // What is left of an entry once it left the outbox.
    "CREATE TABLE outbox_tombstones (\n"
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  id TEXT NOT NULL UNIQUE,\n"
    "  lane TEXT NOT NULL,\n"
    "  digest INTEGER NOT NULL,\n"
    "  rejected INTEGER NOT NULL\n"  // 0: acknowledged; 1: resolved after a refusal
    ");\n";

// Step 5: the business day of a document.
constexpr const char* kAddDocumentDay =
    "\n"
    "ALTER TABLE documents ADD COLUMN day INTEGER;\n";  // business day; NULL on documents older than the column

// Step 6: purchases (their supplier and its invoice number, once), the stock
// valuation and the suppliers' article codes.
constexpr const char* kAddPurchasesAndValuation =
    "\n"
    "ALTER TABLE documents ADD COLUMN supplier TEXT;\n"         // a purchase's supplier
    "ALTER TABLE documents ADD COLUMN supplier_number TEXT;\n"  // a purchase's supplier invoice number, normalised
    "CREATE UNIQUE INDEX purchase_once ON documents (supplier, supplier_number) WHERE kind = 'purchase';\n"
    // Quantity and weighted-average cost per product, across all warehouses.
    "CREATE TABLE valuation (\n"
    "  product TEXT PRIMARY KEY,\n"
    "  qty_milli INTEGER NOT NULL,\n"  // quantity valued
    "  cost_e4 INTEGER NOT NULL,\n"    // weighted-average cost of one base unit
    "  currency TEXT NOT NULL,\n"      // currency of the cost, never changed
    "  exponent INTEGER NOT NULL,\n"   // minor-unit digits of that currency
    "  costed INTEGER NOT NULL\n"      // 1 once a costed receipt has set the cost
    ");\n"
    // A supplier's own article codes, learnt from its purchases.
    "CREATE TABLE supplier_codes (\n"
    "  supplier TEXT NOT NULL,\n"
    "  code TEXT NOT NULL,\n"   // the supplier's own article code
    "  product TEXT NOT NULL,\n"
    "  level TEXT NOT NULL,\n"  // packaging level code
    "  PRIMARY KEY (supplier, code)\n"
    ");\n";

// Step 7: the cost the valuation gives a stock movement.
constexpr const char* kAddMovementCost =
    "\n"
    "ALTER TABLE stock_movements ADD COLUMN cost_e4 INTEGER;\n"  // unit cost the valuation gave it; NULL until costed
    // 1 when that cost was provisional; NULL until costed
    "ALTER TABLE stock_movements ADD COLUMN provisional INTEGER;\n";

// Step 8: the payment lines of a sale.
constexpr const char* kCreatePayments =
    "\n"
    // One row per payment line of a sale.
    "CREATE TABLE payments (\n"
    "  document TEXT NOT NULL,\n"
    "  line INTEGER NOT NULL,\n"  // position in the sale's payments, from 0
    "  method TEXT NOT NULL,\n"   // "cash", "cheque", "transfer", "card" or "on_account"
    "  amount_minor INTEGER NOT NULL,\n"
    "  currency TEXT NOT NULL,\n"
    "  reference TEXT,\n"         // cheque or traite number; transfer or card reference
    "  bank TEXT,\n"              // cheque or traite bank; a card's network ("cib", "edahabia", "baridimob")
    "  due_day INTEGER,\n"        // a cheque's or traite's due day
    "  PRIMARY KEY (document, line)\n"
    ");\n";

// Step 10: documents by day.
constexpr const char* kIndexDocumentsByDay =
    "\n"
    "CREATE INDEX IF NOT EXISTS documents_by_day ON documents (day);\n";

// Step 11: staff members with their PINs and lockout, and the clock that
// never goes back.
constexpr const char* kCreateStaffAndClock =
    "\n"
    "CREATE TABLE IF NOT EXISTS staff (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  name TEXT NOT NULL,\n"                          // white space collapsed, 1 to 80 characters
    "  role TEXT NOT NULL,\n"                          // "owner", "manager" or "cashier"
    "  salt BLOB NOT NULL,\n"                          // 16 random bytes
    "  hash BLOB NOT NULL,\n"                          // Argon2id of the PIN with the salt, 32 bytes
    "  failures INTEGER NOT NULL DEFAULT 0,\n"         // wrong PINs since the last success or lock
    "  locked_until_ms INTEGER NOT NULL DEFAULT 0,\n"  // logins refused until then; 0: not locked
    "  locks INTEGER NOT NULL DEFAULT 0\n"             // locks since the last successful login
    ");\n"
    // One row.
    "CREATE TABLE IF NOT EXISTS hub_clock (\n"
    "  id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "  high_ms INTEGER NOT NULL\n"  // highest instant the store has seen
    ");\n";

// Step 12, its tables: cash-drawer sessions, one open per drawer.
constexpr const char* kCashSessionTables =
    "\n"
    // Open while closed_at_ms is NULL.
    "CREATE TABLE IF NOT EXISTS cash_sessions (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  drawer TEXT NOT NULL,\n"          // drawer name, trimmed
    "  opened_by TEXT NOT NULL,\n"
    "  opened_at_ms INTEGER NOT NULL,\n"
    "  float_minor INTEGER NOT NULL,\n"  // cash in the drawer at the opening
    "  currency TEXT NOT NULL,\n"        // the session's currency
    "  closed_by TEXT,\n"                // NULL while open, as the three below
    "  closed_at_ms INTEGER,\n"
    "  counted_minor INTEGER,\n"         // cash counted at the closing
    "  expected_minor INTEGER\n"         // cash the books expected at the closing
    ");\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS one_open_session ON cash_sessions (drawer) WHERE closed_at_ms IS NULL;\n";

// Step 13, its tables: the state of a month and its history.
constexpr const char* kPeriodTables =
    "\n"
    // A month without a row is open; nothing here writes the two tables.
    "CREATE TABLE IF NOT EXISTS periods (\n"
    "  year INTEGER NOT NULL,\n"
    "  month INTEGER NOT NULL,\n"
    "  state TEXT NOT NULL,\n"  // "open", "locked" or "reopened"
    "  PRIMARY KEY (year, month)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS period_log (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  year INTEGER NOT NULL,\n"
    "  month INTEGER NOT NULL,\n"
    "  from_state TEXT NOT NULL,\n"
    "  state TEXT NOT NULL,\n"
    "  by_user TEXT NOT NULL,\n"
    "  at_ms INTEGER NOT NULL,\n"
    "  reason TEXT\n"
    ");\n";

// Step 14: money a customer pays on its account outside a sale.
constexpr const char* kCreateCustomerReceipts =
    "\n"
    "CREATE TABLE IF NOT EXISTS customer_receipts (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  customer TEXT NOT NULL,\n"
    "  day INTEGER NOT NULL,\n"                  // business day of the receipt
    "  amount_minor INTEGER NOT NULL,\n"
    "  currency TEXT NOT NULL,\n"
    "  method TEXT NOT NULL,\n"                  // "cash", "cheque", "transfer" or "card"
    "  reference TEXT,\n"                        // cheque or traite number, transfer or card reference, as given
    "  bank TEXT,\n"                             // cheque or traite bank; a card's network
    "  due_day INTEGER,\n"                       // a cheque's or traite's due day
    "  session TEXT,\n"                          // drawer session of a cash receipt, else NULL
    "  correction INTEGER NOT NULL DEFAULT 0\n"  // 1: dated in a month that was reopened
    ");\n"
    "CREATE INDEX IF NOT EXISTS receipts_by_customer ON customer_receipts (customer);\n"
    "CREATE INDEX IF NOT EXISTS receipts_by_session ON customer_receipts (session);\n";

// Step 15: money paid to a supplier on its account.
constexpr const char* kCreateSupplierPayments =
    "\n"
    "CREATE TABLE IF NOT EXISTS supplier_payments (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  supplier TEXT NOT NULL,\n"
    "  day INTEGER NOT NULL,\n"                  // business day of the payment
    "  amount_minor INTEGER NOT NULL,\n"
    "  currency TEXT NOT NULL,\n"
    "  method TEXT NOT NULL,\n"                  // "cash", "cheque", "transfer" or "card"
    "  reference TEXT,\n"                        // cheque or traite number, transfer or card reference, as given
    "  bank TEXT,\n"                             // cheque or traite bank; a card's network
    "  due_day INTEGER,\n"                       // a cheque's or traite's due day
    "  session TEXT,\n"                          // drawer session of a cash payment, else NULL
    "  correction INTEGER NOT NULL DEFAULT 0\n"  // 1: dated in a month that was reopened
    ");\n"
    "CREATE INDEX IF NOT EXISTS supplier_payments_by_supplier ON supplier_payments (supplier);\n"
    "CREATE INDEX IF NOT EXISTS supplier_payments_by_session ON supplier_payments (session);\n";

// Step 16: the catalogue: products, their packaging levels, barcodes and price
// breaks, and the catalogue's version.
constexpr const char* kCreateCatalogue =
    "\n"
    // Rowid order is the catalogue order.
    "CREATE TABLE IF NOT EXISTS products (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  name_fr TEXT NOT NULL,\n"
    "  name_ar TEXT NOT NULL,\n"
    "  vat TEXT NOT NULL,\n"        // VAT code of the tax pack
    "  decimal INTEGER NOT NULL\n"  // 1: the base unit sells in fractions
    ");\n"
    "CREATE TABLE IF NOT EXISTS product_levels (\n"
    "  product TEXT NOT NULL REFERENCES products (id),\n"
    "  position INTEGER NOT NULL,\n"   // the level's place in the product, from 0
    "  code TEXT NOT NULL,\n"          // level code
    "  per_milli INTEGER NOT NULL,\n"  // base units in one unit of the level
    "  PRIMARY KEY (product, code)\n"
    ");\n"
    // A barcode names one product level in the whole catalogue; rowid order is
    // each product's barcode order.
    "CREATE TABLE IF NOT EXISTS barcodes (\n"
    "  code TEXT PRIMARY KEY,\n"
    "  product TEXT NOT NULL REFERENCES products (id),\n"
    "  level TEXT NOT NULL\n"  // code of the level it scans as
    ");\n"
    "CREATE INDEX IF NOT EXISTS barcodes_by_product ON barcodes (product);\n"
    // A level's unit price from a quantity up.
    "CREATE TABLE IF NOT EXISTS prices (\n"
    "  product TEXT NOT NULL REFERENCES products (id),\n"
    "  level TEXT NOT NULL,\n"          // level code
    "  min_milli INTEGER NOT NULL,\n"   // quantity from which it applies, thousandths of the level's unit
    "  unit_minor INTEGER NOT NULL,\n"  // price of one unit of the level
    "  currency TEXT NOT NULL,\n"
    "  PRIMARY KEY (product, level, min_milli)\n"
    ");\n"
    // One row; none reads as version 0.
    "CREATE TABLE IF NOT EXISTS catalogue_meta (\n"
    "  id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "  version INTEGER NOT NULL\n"  // moves whenever what the counter's snapshot shows changes
    ");\n";

// Step 17: customers and suppliers.
constexpr const char* kCreatePartners =
    "\n"
    "CREATE TABLE IF NOT EXISTS partners (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  kind TEXT NOT NULL CHECK (kind IN ('customer', 'supplier')),\n"
    "  name TEXT NOT NULL,\n"                 // cleaned, 1 to 120 characters
    "  phone TEXT NOT NULL DEFAULT '',\n"
    "  address TEXT NOT NULL DEFAULT '',\n"
    "  nif TEXT NOT NULL DEFAULT '',\n"       // tax identification number
    "  nis TEXT NOT NULL DEFAULT '',\n"       // registration identifier
    "  rc TEXT NOT NULL DEFAULT '',\n"        // trade-register identifier
    "  ai TEXT NOT NULL DEFAULT '',\n"        // registration identifier
    "  terms TEXT NOT NULL CHECK (terms IN ('cash_only', 'unlimited', 'limit')),\n"
    "  limit_minor INTEGER,\n"                // credit limit when terms is 'limit', else NULL
    "  currency TEXT,\n"                      // the limit's currency, else NULL
    "  exponent INTEGER,\n"                   // minor-unit digits of that currency, else NULL
    "  active INTEGER NOT NULL DEFAULT 1,\n"  // 0: inactive
    "  created_ms INTEGER NOT NULL\n"         // first save, never changed
    ");\n"
    "CREATE INDEX IF NOT EXISTS partners_kind_name ON partners (kind, name);\n";

// Step 18: settings kept in the books ("company", "in_store_barcode_next").
constexpr const char* kCreateSettings =
    "\n"
    "CREATE TABLE IF NOT EXISTS settings (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL\n"
    ");\n";

// Step 19: credit notes by their sale, stock movements by their source.
constexpr const char* kIndexOriginalsAndSources =
    "\n"
    "CREATE INDEX IF NOT EXISTS documents_original ON documents (original);\n"
    "CREATE INDEX IF NOT EXISTS stock_movements_source ON stock_movements (source);\n";

// Step 20: the refund paid out with a credit note.
constexpr const char* kCreateRefunds =
    "\n"
    // At most one per credit note.
    "CREATE TABLE IF NOT EXISTS refunds (\n"
    "  credit_note TEXT PRIMARY KEY REFERENCES documents (id),\n"
    "  method TEXT NOT NULL CHECK (method IN ('cash', 'account')),\n"  // cash from the drawer or back on the account
    "  amount_minor INTEGER NOT NULL CHECK (amount_minor > 0),\n"
    "  currency TEXT NOT NULL,\n"
    "  session TEXT,\n"                                                // drawer session of a cash refund, else NULL
    "  customer TEXT,\n"                                               // the sale's customer; NULL when it had none
    "  day INTEGER NOT NULL\n"                                         // business day of the refund
    ");\n"
    "CREATE INDEX IF NOT EXISTS refunds_session ON refunds (session);\n"
    "CREATE INDEX IF NOT EXISTS refunds_customer ON refunds (customer);\n";

// Step 21: a sale's priced lines and its VAT by rate, as posted.
constexpr const char* kCreateSalePricing =
    "\n"
    "CREATE TABLE IF NOT EXISTS sale_prices (\n"
    "  document TEXT NOT NULL REFERENCES documents (id),\n"
    "  n INTEGER NOT NULL,\n"                                    // position of the priced line, from 0
    "  product TEXT NOT NULL,\n"
    "  level TEXT NOT NULL,\n"                                   // level code
    "  count_milli INTEGER NOT NULL CHECK (count_milli > 0),\n"  // units of the level, thousandths
    "  unit_minor INTEGER NOT NULL CHECK (unit_minor >= 0),\n"   // price of one unit of the level
    "  net_minor INTEGER NOT NULL CHECK (net_minor >= 0),\n"     // the line's amount before VAT
    "  vat TEXT NOT NULL,\n"                                     // VAT code
    "  PRIMARY KEY (document, n)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS sale_taxes (\n"
    "  document TEXT NOT NULL REFERENCES documents (id),\n"
    "  code TEXT NOT NULL,\n"                                   // VAT code
    "  bps INTEGER NOT NULL CHECK (bps >= 0),\n"                // its rate
    "  base_minor INTEGER NOT NULL CHECK (base_minor >= 0),\n"  // amount taxed at the rate
    "  tax_minor INTEGER NOT NULL CHECK (tax_minor >= 0),\n"    // VAT at the rate
    "  PRIMARY KEY (document, code)\n"
    ");\n";

// Step 22: the minimum stock of a product.
constexpr const char* kCreateStockMinimums =
    "\n"
    "CREATE TABLE IF NOT EXISTS stock_minimums (\n"
    "  product TEXT PRIMARY KEY,\n"
    "  min_milli INTEGER NOT NULL CHECK (min_milli > 0)\n"  // minimum stock, thousandths of the base unit
    ");\n";

// Step 23: the delivery of a sale and its moves.
constexpr const char* kCreateDeliveries =
    "\n"
    // One per sale.
    "CREATE TABLE IF NOT EXISTS deliveries (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  sale TEXT NOT NULL UNIQUE REFERENCES documents (id),\n"
    "  day INTEGER NOT NULL,\n"             // planned day
    "  driver TEXT NOT NULL,\n"             // cleaned texts; all but the driver may be empty
    "  vehicle TEXT NOT NULL,\n"
    "  address TEXT NOT NULL,\n"
    "  note TEXT NOT NULL,\n"
    "  status TEXT NOT NULL CHECK (status IN ('planned', 'on_the_way', 'delivered', 'failed', 'cancelled')),\n"
    "  reason TEXT NOT NULL DEFAULT '',\n"  // given with the latest move; '' when none
    "  command TEXT NOT NULL UNIQUE,\n"     // the plan's command id, its replay key
    "  digest INTEGER NOT NULL,\n"          // the plan's digest
    "  created_ms INTEGER NOT NULL,\n"      // when it was planned
    "  updated_ms INTEGER NOT NULL\n"       // time of the latest change
    ");\n"
    "CREATE INDEX IF NOT EXISTS deliveries_by_day ON deliveries (day);\n"
    // One row per plan and per effective move; never changed.
    "CREATE TABLE IF NOT EXISTS delivery_events (\n"
    "  delivery TEXT NOT NULL REFERENCES deliveries (id),\n"
    "  at_ms INTEGER NOT NULL,\n"
    "  status TEXT NOT NULL,\n"             // the status reached
    "  by_user TEXT NOT NULL,\n"
    "  reason TEXT NOT NULL DEFAULT '',\n"  // the move's cleaned reason
    "  day INTEGER,\n"                      // the day a plan or re-plan set; NULL for the other moves
    "  driver TEXT NOT NULL DEFAULT ''\n"   // the driver after the event
    ");\n"
    "CREATE INDEX IF NOT EXISTS delivery_events_by_delivery ON delivery_events (delivery);\n";

// Step 25: the chained journal, which nothing may change once written.
constexpr const char* kCreateJournal =
    "\n"
    "CREATE TABLE IF NOT EXISTS journal (\n"
    "  seq INTEGER PRIMARY KEY,\n"   // 1, then the line before's + 1
    "  key TEXT NOT NULL UNIQUE,\n"  // "fact:<kind>:<id>#<n>" or "sent:<outbox id>"
    "  -- For a fact's lines: `kind:id`, to find its latest version.\n"
    "  fact TEXT,\n"
    "  payload TEXT NOT NULL,\n"     // compact JSON of the fact's rows or of the entry sent
    "  prev TEXT NOT NULL,\n"        // hash of the line before; 64 "0" for the first
    "  hash TEXT NOT NULL\n"         // SHA-256, lower-case hex, of prev, key and payload, a line feed between
    ");\n"
    "CREATE INDEX IF NOT EXISTS journal_by_fact ON journal (fact, seq);\n"
    "CREATE TRIGGER IF NOT EXISTS journal_no_update BEFORE UPDATE ON journal\n"
    "BEGIN\n"
    "  SELECT RAISE(ABORT, 'the journal is never changed');\n"
    "END;\n"
    "CREATE TRIGGER IF NOT EXISTS journal_no_delete BEFORE DELETE ON journal\n"
    "BEGIN\n"
    "  SELECT RAISE(ABORT, 'the journal is never changed');\n"
    "END;\n";

// Step 26: returnable containers, how many go with a product level, and the
// moves of each customer's containers.
constexpr const char* kCreateReturnables =
    "\n"
    "CREATE TABLE IF NOT EXISTS returnables (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  name_fr TEXT NOT NULL,\n"
    "  name_ar TEXT NOT NULL,\n"
    "  active INTEGER NOT NULL DEFAULT 1\n"  // 0: retired, still in moves and balances, never booked by a sale
    ");\n"
    "CREATE TABLE IF NOT EXISTS returnable_links (\n"
    "  product TEXT NOT NULL,\n"
    "  level TEXT NOT NULL,\n"                   // packaging level code
    "  returnable TEXT NOT NULL REFERENCES returnables (id),\n"
    "  per INTEGER NOT NULL CHECK (per > 0),\n"  // containers per unit of the level
    "  PRIMARY KEY (product, level, returnable)\n"
    ");\n"
    // A customer's balance of a container is the sum of its qty.
    "CREATE TABLE IF NOT EXISTS returnable_moves (\n"
    "  id TEXT PRIMARY KEY,\n"               // a manual move's command id; a sale's: "<sale>:<line>:<returnable>"
    "  customer TEXT NOT NULL,\n"
    "  returnable TEXT NOT NULL REFERENCES returnables (id),\n"
    "  -- Out to the customer (> 0) or back from them (< 0).\n"
    "  qty INTEGER NOT NULL CHECK (qty <> 0),\n"
    "  source TEXT,\n"                       // the sale that booked it; NULL for a manual move
    "  day INTEGER NOT NULL,\n"              // business day of the move
    "  by_user TEXT NOT NULL DEFAULT '',\n"  // '' for a sale's moves
    "  at_ms INTEGER NOT NULL,\n"            // 0 for a sale's moves
    "  note TEXT NOT NULL DEFAULT ''\n"      // cleaned reason of a manual move
    ");\n"
    "CREATE INDEX IF NOT EXISTS returnable_moves_by_customer ON returnable_moves (customer);\n";

// Step 27: the installation's identity, made once.
constexpr const char* kCreateHubIdentity =
    "\n"
    // One row.
    "CREATE TABLE IF NOT EXISTS hub_identity (\n"
    "  id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "  hub TEXT NOT NULL\n"  // installation id, "H-" and 16 upper-case hex digits
    ");\n"
    "INSERT OR IGNORE INTO hub_identity (id, hub) VALUES (1, 'H-' || upper(hex(randomblob(8))));\n";

// Step 28: a customer's opening balance.
constexpr const char* kCreateOpeningBalances =
    "\n"
    // One per customer.
    "CREATE TABLE IF NOT EXISTS opening_balances (\n"
    "  customer TEXT PRIMARY KEY,\n"
    "  day INTEGER NOT NULL,\n"                                     // business day of the balance
    "  amount_minor INTEGER NOT NULL CHECK (amount_minor <> 0),\n"  // what the customer owes; negative when in credit
    "  currency TEXT NOT NULL,\n"
    "  by_user TEXT NOT NULL DEFAULT '',\n"
    "  at_ms INTEGER NOT NULL,\n"
    "  correction INTEGER NOT NULL DEFAULT 0\n"                     // 1: dated in a month that was reopened
    ");\n";

// Step 29: depots and vans, and the transfers between them.
constexpr const char* kCreateWarehousesAndTransfers =
    "\n"
    "CREATE TABLE IF NOT EXISTS warehouses (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  name TEXT NOT NULL,\n"                 // white space collapsed
    "  active INTEGER NOT NULL DEFAULT 1,\n"  // 0: retired
    "  created_ms INTEGER NOT NULL\n"         // first save
    ");\n"
    // Their stock movements are in stock_movements.
    "CREATE TABLE IF NOT EXISTS transfers (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  from_wh TEXT NOT NULL,\n"          // warehouse the goods leave
    "  to_wh TEXT NOT NULL,\n"            // warehouse they reach
    "  day INTEGER NOT NULL,\n"           // business day
    "  by_user TEXT NOT NULL DEFAULT '',\n"
    "  at_ms INTEGER NOT NULL,\n"
    "  note TEXT NOT NULL DEFAULT '',\n"  // cleaned note
    "  digest INTEGER NOT NULL\n"         // the request's digest
    ");\n";

// Step 31: the count of a van's stock at the end of a tour.
constexpr const char* kCreateVanCounts =
    "\n"
    // Its differences are "count" movements in stock_movements.
    "CREATE TABLE IF NOT EXISTS van_counts (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  van TEXT NOT NULL,\n"              // the van's warehouse
    "  day INTEGER NOT NULL,\n"           // business day
    "  by_user TEXT NOT NULL DEFAULT '',\n"
    "  at_ms INTEGER NOT NULL,\n"
    "  note TEXT NOT NULL DEFAULT '',\n"  // cleaned note
    "  digest INTEGER NOT NULL\n"         // the request's digest
    ");\n";

// Step 32: business expenses.
constexpr const char* kCreateExpenses =
    "\n"
    "CREATE TABLE IF NOT EXISTS expenses (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  day INTEGER NOT NULL,\n"                   // business day of the expense
    "  category TEXT NOT NULL,\n"                 // "rent", "salaries", "fuel" ... "other"
    "  label TEXT NOT NULL,\n"                    // cleaned label
    "  amount_minor INTEGER NOT NULL CHECK (amount_minor > 0),\n"
    "  currency TEXT NOT NULL,\n"
    "  method TEXT NOT NULL,\n"                   // "cash", "cheque", "transfer" or "card"
    "  reference TEXT,\n"                         // cheque number, transfer or card reference
    "  bank TEXT,\n"                              // cheque bank; a card's network
    "  due_day INTEGER,\n"                        // a cheque's due day
    "  session TEXT,\n"                           // drawer session of an expense paid from the drawer, else NULL
    "  by_user TEXT NOT NULL DEFAULT '',\n"
    "  at_ms INTEGER NOT NULL,\n"
    "  correction INTEGER NOT NULL DEFAULT 0,\n"  // 1: dated in a month that was reopened
    "  digest INTEGER NOT NULL\n"                 // the record's digest, for replays
    ");\n"
    "CREATE INDEX IF NOT EXISTS expenses_by_day ON expenses (day);\n"
    "CREATE INDEX IF NOT EXISTS expenses_by_session ON expenses (session);\n";

// Step 33: buy-N-get-M-free promotions and the free goods a sale gave.
constexpr const char* kCreatePromotions =
    "\n"
    "CREATE TABLE IF NOT EXISTS promotions (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  product TEXT NOT NULL REFERENCES products (id),\n"
    "  level TEXT NOT NULL,\n"                                 // packaging level code
    "  buy_milli INTEGER NOT NULL CHECK (buy_milli > 0),\n"    // quantity to buy, thousandths of the level's unit
    "  free_milli INTEGER NOT NULL CHECK (free_milli > 0),\n"  // given free for each buy quantity, same unit
    "  from_day INTEGER NOT NULL,\n"                           // first day it holds
    "  until_day INTEGER,\n"                                   // last day it holds; NULL: no end
    "  active INTEGER NOT NULL DEFAULT 1,\n"                   // 0: switched off
    "  created_ms INTEGER NOT NULL\n"                          // first save, never changed
    ");\n"
    "CREATE INDEX IF NOT EXISTS promotions_by_product ON promotions (product, level);\n"
    "CREATE TABLE IF NOT EXISTS sale_free (\n"
    "  document TEXT NOT NULL REFERENCES documents (id),\n"
    "  n INTEGER NOT NULL,\n"                                    // position of the free line, from 0
    "  product TEXT NOT NULL,\n"
    "  level TEXT NOT NULL,\n"                                   // level code
    "  count_milli INTEGER NOT NULL CHECK (count_milli > 0),\n"  // free units of the level, thousandths
    "  PRIMARY KEY (document, n)\n"
    ");\n";

// Step 34: the lots and expiry days of the goods a receipt brought in.
constexpr const char* kCreateLots =
    "\n"
    "CREATE TABLE IF NOT EXISTS lots (\n"
    "  movement TEXT NOT NULL REFERENCES stock_movements (id),\n"  // the receipt movement it came in with
    "  lot TEXT NOT NULL,\n"                                       // lot code, cleaned
    "  expiry INTEGER,\n"                                          // expiry day; NULL when the carton shows none
    "  qty_milli INTEGER NOT NULL CHECK (qty_milli > 0),\n"        // part of the receipt in this lot
    "  by_user TEXT NOT NULL DEFAULT '',\n"                        // who recorded it last, and when
    "  at_ms INTEGER NOT NULL,\n"
    "  PRIMARY KEY (movement, lot)\n"
    ");\n";

// Step 36: products that are variants of a family.
constexpr const char* kCreateProductVariants =
    "\n"
    // A family head's own row has family = product and empty labels.
    "CREATE TABLE IF NOT EXISTS product_variants (\n"
    "  product TEXT PRIMARY KEY REFERENCES products (id),\n"
    "  family TEXT NOT NULL REFERENCES products (id),\n"  // the family's head product
    "  label_fr TEXT NOT NULL,\n"                         // the variant's label; '' on the head's row, as label_ar
    "  label_ar TEXT NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS product_variants_by_family ON product_variants (family);\n";

// Step 37: a supplier's opening balance.
constexpr const char* kCreateSupplierOpeningBalances =
    "\n"
    // One per supplier.
    "CREATE TABLE IF NOT EXISTS supplier_opening_balances (\n"
    "  supplier TEXT PRIMARY KEY,\n"
    "  day INTEGER NOT NULL,\n"                  // business day of the balance
    // what is owed to the supplier; negative for an advance paid
    "  amount_minor INTEGER NOT NULL CHECK (amount_minor <> 0),\n"
    "  currency TEXT NOT NULL,\n"
    "  by_user TEXT NOT NULL DEFAULT '',\n"
    "  at_ms INTEGER NOT NULL,\n"
    "  correction INTEGER NOT NULL DEFAULT 0\n"  // 1: dated in a month that was reopened
    ");\n";

HubResult<void> batch(Connection& conn, const char* sql) {
  if (auto done = conn.execute_batch(sql); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

// Step 9: supplier numbers of purchases in their normal form, and valued
// quantities recounted from the movements.
HubResult<void> renormalise_purchases(Connection& conn) {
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

// Step 12: cash sessions, and the session of a sale's payments when the file
// lacks it.
HubResult<void> add_cash_sessions(Connection& conn) {
  if (auto made = batch(conn, kCashSessionTables); !made) return made;
  auto present = has_payments_session(conn);
  if (!present) return tl::unexpected(map_sql_error(present.error()));
  if (!*present) {
    // The session the sale went through, on each of its payment lines.
    if (auto added = batch(conn, "ALTER TABLE payments ADD COLUMN session TEXT;"); !added) return added;
  }
  return batch(conn, "CREATE INDEX IF NOT EXISTS payments_by_session ON payments (session);");
}

// Step 13: month periods, and the correction flag of documents when the file
// lacks it.
HubResult<void> add_periods(Connection& conn) {
  if (auto made = batch(conn, kPeriodTables); !made) return made;
  auto present = has_documents_correction(conn);
  if (!present) return tl::unexpected(map_sql_error(present.error()));
  if (*present) return {};
  // 1: the document is dated in a month that had been reopened.
  return batch(conn, "ALTER TABLE documents ADD COLUMN correction INTEGER NOT NULL DEFAULT 0;");
}

// Step 24: the cheques' states, moves and debits (hub/cheques.cpp), and the
// refunds' from_cheque flag.
HubResult<void> add_cheques(Connection& conn) {
  if (auto done = cheques::ensure_tables(conn); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

// Step 30: the kind of a warehouse, depot or van (hub/warehouses.cpp).
HubResult<void> add_warehouse_kind(Connection& conn) {
  auto done = warehouses::ensure_kind_column(conn);
  if (!done) return tl::unexpected(std::move(done.error()));
  return {};
}

// Step 35: the traite flag of sale payments, receipts, supplier payments and
// cheque debits (hub/cheques.cpp).
HubResult<void> add_traite_flags(Connection& conn) {
  if (auto done = cheques::ensure_columns(conn); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

// A step is either one batch of SQL or code of its own.
struct Step {
  std::int64_t number;  // the version it brings a file to
  const char* sql;
  HubResult<void> (*code)(Connection&);
};

constexpr std::array<Step, 37> kSteps = {{
    {1, kCreateBooksCore, nullptr},
    {2, kAddDocumentCustomer, nullptr},
    {3, kAddCreditNotes, nullptr},
    {4, kAddOutboxRetries, nullptr},
    {5, kAddDocumentDay, nullptr},
    {6, kAddPurchasesAndValuation, nullptr},
    {7, kAddMovementCost, nullptr},
    {8, kCreatePayments, nullptr},
    {9, nullptr, renormalise_purchases},
    {10, kIndexDocumentsByDay, nullptr},
    {11, kCreateStaffAndClock, nullptr},
    {12, nullptr, add_cash_sessions},
    {13, nullptr, add_periods},
    {14, kCreateCustomerReceipts, nullptr},
    {15, kCreateSupplierPayments, nullptr},
    {16, kCreateCatalogue, nullptr},
    {17, kCreatePartners, nullptr},
    {18, kCreateSettings, nullptr},
    {19, kIndexOriginalsAndSources, nullptr},
    {20, kCreateRefunds, nullptr},
    {21, kCreateSalePricing, nullptr},
    {22, kCreateStockMinimums, nullptr},
    {23, kCreateDeliveries, nullptr},
    {24, nullptr, add_cheques},
    {25, kCreateJournal, nullptr},
    {26, kCreateReturnables, nullptr},
    {27, kCreateHubIdentity, nullptr},
    {28, kCreateOpeningBalances, nullptr},
    {29, kCreateWarehousesAndTransfers, nullptr},
    {30, nullptr, add_warehouse_kind},
    {31, kCreateVanCounts, nullptr},
    {32, kCreateExpenses, nullptr},
    {33, kCreatePromotions, nullptr},
    {34, kCreateLots, nullptr},
    {35, nullptr, add_traite_flags},
    {36, kCreateProductVariants, nullptr},
    {37, kCreateSupplierOpeningBalances, nullptr},
}};
static_assert(kSteps.size() == kSchemaVersion);
static_assert([] {
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    if (kSteps[i].number != static_cast<std::int64_t>(i) + 1) return false;
  }
  return true;
}());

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
