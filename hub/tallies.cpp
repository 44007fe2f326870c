// The pre-update hook is declared only on request; Debian's SQLite has it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1

#include "hub/tallies.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string>

#include "domain/kernel/fnv.hpp"
#include "domain/kernel/ids.hpp"
#include "hub/query.hpp"
#include "hub/store.hpp"

namespace hub {

namespace {

bool is_tallied(const char* table) {
  if (table == nullptr) return false;
  const std::string_view name(table);
  return name == "stock_movements" || name == "payments" || name == "documents" || name == "cheque_debits";
}

// Whether an updated row's column reads the same after the update as before,
// value and storage class.
bool same_value(sqlite3* db, int column) {
  sqlite3_value* before = nullptr;
  sqlite3_value* after = nullptr;
  if (column < 0 || sqlite3_preupdate_old(db, column, &before) != SQLITE_OK ||
      sqlite3_preupdate_new(db, column, &after) != SQLITE_OK) {
    return false;
  }
  const int type = sqlite3_value_type(before);
  if (type != sqlite3_value_type(after)) return false;
  switch (type) {
    case SQLITE_NULL: return true;
    case SQLITE_INTEGER: return sqlite3_value_int64(before) == sqlite3_value_int64(after);
    case SQLITE_FLOAT: return sqlite3_value_double(before) == sqlite3_value_double(after);
    default: break;
  }
  const int size = sqlite3_value_bytes(before);
  if (size != sqlite3_value_bytes(after)) return false;
  const void* a = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(before)) : sqlite3_value_blob(before);
  const void* b = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(after)) : sqlite3_value_blob(after);
  return size == 0 || (a != nullptr && b != nullptr && std::memcmp(a, b, static_cast<std::size_t>(size)) == 0);
}

void lower(std::int64_t& lowest, sqlite3_int64 rowid) { lowest = std::min<std::int64_t>(lowest, rowid); }

void on_change(void* context, sqlite3* db, int op, const char* database, const char* table, sqlite3_int64 before,
               sqlite3_int64 after) {
  auto& watch = *static_cast<TallyWatch*>(context);
  if (database == nullptr || std::string_view(database) != "main" || !is_tallied(table)) return;
  const std::string_view name(table);
  if (name == "cheque_debits") {
    if (op != SQLITE_INSERT) ++watch.account_generation;
    return;
  }
  if (op == SQLITE_DELETE) {
    ++(name == "stock_movements" ? watch.generation : watch.account_generation);
    return;
  }
  // An insert's rowid is `after`; an update's, both.
  const std::int64_t rowid = op == SQLITE_INSERT ? after : std::min(before, after);
  if (name == "stock_movements") {
    if (op == SQLITE_UPDATE && before == after && same_value(db, watch.product_column) &&
        same_value(db, watch.warehouse_column) && same_value(db, watch.qty_column)) {
      return;
    }
    lower(watch.lowest_movement, rowid);
    lower(watch.lowest_movement_since_match, rowid);
  } else if (name == "documents") {
    lower(watch.lowest_document, rowid);
    lower(watch.lowest_document_since_match, rowid);
  } else {
    lower(watch.lowest_payment, rowid);
    lower(watch.lowest_payment_since_match, rowid);
  }
}

int authorize(void*, int action, const char* table, const char*, const char*, const char*) {
  // IGNORE on a DELETE still deletes, row by row, so the hook sees each row.
  return action == SQLITE_DELETE && is_tallied(table) ? SQLITE_IGNORE : SQLITE_OK;
}

// The position of a column of stock_movements; -1 when it cannot be told.
int column_of(Connection& conn, std::string_view column) {
  auto stmt = conn.prepare("SELECT cid FROM pragma_table_info('stock_movements') WHERE name = ?1");
  if (!stmt || !stmt->bind(1, column)) return -1;
  auto row = stmt->step();
  if (!row || !*row) return -1;
  return static_cast<int>(stmt->column_int64(0));
}

}  // namespace

void install_tally_watch(Connection& conn, TallyWatch& watch) {
  watch.product_column = column_of(conn, "product");
  watch.warehouse_column = column_of(conn, "warehouse");
  watch.qty_column = column_of(conn, "qty_milli");
  sqlite3_preupdate_hook(conn.handle(), on_change, &watch);
  sqlite3_set_authorizer(conn.handle(), authorize, nullptr);
}

void OnHandTally::clear() {
  built_ = false;
  reached_ = false;
  odd_ = false;
  last_rowid_ = 0;
  cells_ = std::make_shared<Map>();
  changed_.clear();
}

void OnHandTally::fold() {
  if (changed_.empty() || cells_.use_count() > 1) return;
  // The other side let the sums go: what it read is done with.
  std::atomic_thread_fence(std::memory_order_acquire);
  if (changed_.size() >= cells_->size()) {
    // The changed products, the more, take the others in.
    while (!cells_->empty()) {
      auto node = cells_->extract(cells_->begin());
      if (changed_.find(node.key()) == changed_.end()) changed_.insert(std::move(node));
    }
    cells_->swap(changed_);
  } else {
    for (auto& [name, cells] : changed_) (*cells_)[name] = std::move(cells);
  }
  changed_.clear();
}

OnHandTally::Cells& OnHandTally::cells_to_change(std::string_view product) {
  if (cells_.use_count() > 1) {
    auto own = changed_.find(product);
    if (own != changed_.end()) return own->second;
    auto shared = cells_->find(product);
    return changed_.emplace(std::string(product), shared == cells_->end() ? Cells{} : shared->second).first->second;
  }
  fold();
  auto slot = cells_->find(product);
  if (slot == cells_->end()) slot = cells_->emplace(std::string(product), Cells{}).first;
  return slot->second;
}

namespace {

// The tallies' statements are kept prepared: every read of the books' sums
// asks them again, and parsing them cost more than running them.
std::optional<std::int64_t> top_rowid(Connection& conn, const char* sql) {
  auto stmt = conn.prepare_kept(sql);
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  return stmt->column_int64(0);
}

// PRAGMA data_version: moves when another connection commits.
std::optional<std::int64_t> data_version(Connection& conn) {
  auto stmt = conn.prepare_kept("PRAGMA data_version");
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  return stmt->column_int64(0);
}

// The counts the books' triggers keep of rows rewritten, removed or put in
// below the last (store.cpp's tally_marks), for the stock movements and for
// the rows of the accounts' sums (documents, payments and cheque debits
// together); none when the books do not keep them whole (the table or one
// of its triggers missing).
std::optional<TallyMarks> marks(Connection& conn) {
  auto stmt = conn.prepare_kept(
      "SELECT (SELECT changes FROM tally_marks WHERE name = 'stock_movements'),"
      " (SELECT sum(changes) FROM tally_marks WHERE name IN ('documents', 'payments', 'cheque_debits')),"
      " (SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'tally\\_marks\\_%' ESCAPE '\\')");
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row || stmt->column_type(0) != ColumnType::Integer || stmt->column_type(1) != ColumnType::Integer ||
      stmt->column_int64(2) != 12) {
    return std::nullopt;
  }
  return TallyMarks{stmt->column_int64(0), stmt->column_int64(1)};
}

// Whether sums that `held` by what this connection wrote still hold at the
// file's `version`: after another connection's commit (the version moved
// from `seen`), only when the books' marks of `count` did not move with it,
// that commit having only appended rows. Takes the version and the marks as
// seen now.
bool still_holds(Connection& conn, bool held, std::int64_t version, std::int64_t& seen,
                 std::optional<TallyMarks>& seen_marks, std::int64_t TallyMarks::*count) {
  if (!held || version == seen) return held;
  const auto now = marks(conn);
  const bool holds = now && seen_marks && (*now).*count == (*seen_marks).*count;
  seen_marks = now;
  seen = version;
  return holds;
}

}  // namespace

bool OnHandTally::check(Connection& conn) {
  const auto version = data_version(conn);
  if (!version) return false;
  const bool rewritten = watch_.lowest_movement <= last_rowid_;
  watch_.lowest_movement = TallyWatch::kNone;
  const bool holds = still_holds(conn, built_ && watch_.generation == generation_ && !rewritten, *version,
                                 data_version_, marks_, &TallyMarks::movements);
  if (!holds) {
    clear();
    marks_ = marks(conn);
    data_version_ = *version;
    generation_ = watch_.generation;
    built_ = true;
  }
  return true;
}

bool OnHandTally::holds(Connection& conn) { return check(conn) && !odd_; }

void OnHandTally::matched(std::int64_t data_version) {
  fold();  // so that the reader takes the sums whole, without a copy of what changed
  matched_version_ = data_version;
  matched_generation_ = watch_.generation;
  watch_.lowest_movement_since_match = TallyWatch::kNone;
}

bool OnHandTally::take_back(OnHandTally& reader, Connection& conn) {
  const auto version = data_version(conn);
  const bool unchanged = version && *version == matched_version_ && watch_.generation == matched_generation_ &&
                         watch_.lowest_movement_since_match > reader.last_rowid_;
  matched_version_ = -1;
  if (!unchanged || !reader.built_ || reader.last_rowid_ < last_rowid_ || !check(conn)) {
    reader.clear();
    return false;
  }
  // What this connection wrote past the reader's rows is read by the next refresh.
  cells_ = std::move(reader.cells_);
  changed_ = std::move(reader.changed_);
  fold();
  odd_ = reader.odd_;
  last_rowid_ = reader.last_rowid_;
  caught_up_ = false;
  reached_ = true;  // what came since the match is this connection's own writes
  reader.clear();
  return true;
}

bool OnHandTally::answers(Connection& conn) const { return inside_ || sqlite3_get_autocommit(conn.handle()) != 0; }

void OnHandTally::take_sums(const OnHandTally& books, std::int64_t data_version) {
  clear();
  cells_ = books.cells_;
  changed_ = books.changed_;
  odd_ = books.odd_;
  marks_ = books.marks_;
  last_rowid_ = books.last_rowid_;
  reached_ = books.reached_;
  built_ = true;
  data_version_ = data_version;
  generation_ = watch_.generation;
  watch_.lowest_movement = TallyWatch::kNone;
}

bool OnHandTally::refresh(Connection& conn) { return read(conn, 0) && !odd_; }

bool OnHandTally::warm(Connection& conn, std::size_t rows) {
  return !read(conn, std::max<std::size_t>(rows, 1)) || odd_ || caught_up_;
}

bool OnHandTally::behind(Connection& conn, std::size_t rows) {
  if (!answers(conn)) return false;
  const auto now = data_version(conn);
  if (!now) return false;
  bool again = !built_ || watch_.generation != generation_ || watch_.lowest_movement <= last_rowid_;
  if (!again && *now != data_version_) {
    const auto seen = marks(conn);
    again = !seen || !marks_ || seen->movements != marks_->movements;
  }
  const auto top = top_rowid(conn, "SELECT coalesce(max(rowid), 0) FROM stock_movements");
  if (!top) return false;
  const auto step = static_cast<std::int64_t>(std::min<std::size_t>(rows, INT64_MAX));
  // Up to the books once since built: the rows that came since are read
  // on, a bounded step for each reader that finds them.
  if (!again && reached_ && *top - last_rowid_ > step && !read(conn, rows)) return false;
  const std::int64_t from = again ? 0 : last_rowid_;
  return *top - from > step;
}

bool OnHandTally::read(Connection& conn, std::size_t rows) {
  if (!answers(conn) || !check(conn)) return false;

  if (last_rowid_ == 0) {
    // Built anew: room for every product at once rather than growing
    // through rehashes (a product's rowid bounds the count).
    if (const auto products = top_rowid(conn, "SELECT max(rowid) FROM products")) {
      if (cells_.use_count() == 1) cells_->reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(*products, 0, 1 << 22)));
    }
  }
  auto stmt = conn.prepare_kept(
      "SELECT rowid, product, warehouse, qty_milli FROM stock_movements WHERE rowid > ?1 ORDER BY rowid LIMIT ?2");
  const std::int64_t limit = rows == 0 ? -1 : static_cast<std::int64_t>(std::min<std::size_t>(rows, INT64_MAX));
  if (!stmt || !stmt->bind(1, last_rowid_) || !stmt->bind(2, limit)) return false;
  std::int64_t read = 0;
  for (;;) {
    auto more = stmt->step();
    if (!more) {
      built_ = false;
      return false;
    }
    if (!*more) break;
    ++read;
    last_rowid_ = stmt->column_int64(0);
    const bool text_keys =
        stmt->column_type(1) == ColumnType::Text && stmt->column_type(2) == ColumnType::Text;
    if (!text_keys) {
      odd_ = true;
      continue;
    }
    const std::string_view product = stmt->column_text(1);
    Cells& cells = cells_to_change(product);
    const std::string_view warehouse = stmt->column_text(2);
    auto at = std::lower_bound(cells.begin(), cells.end(), warehouse,
                               [](const auto& cell, std::string_view key) { return cell.first < key; });
    if (at == cells.end() || at->first != warehouse) at = cells.insert(at, {std::string(warehouse), MovementSum{}});
    MovementSum& cell = at->second;
    if (stmt->column_type(3) != ColumnType::Integer) {
      cell.integers = false;
      continue;
    }
    const std::int64_t qty = stmt->column_int64(3);
    cell.sum += qty;
    if (qty > 0) cell.received += qty;
    cell.high = std::max(cell.high, cell.sum);
    cell.low = std::min(cell.low, cell.sum);
  }
  caught_up_ = limit < 0 || read < limit;
  reached_ = reached_ || caught_up_;
  return true;
}

const OnHandTally::Cells* OnHandTally::cells(std::string_view product) const {
  if (!changed_.empty()) {
    if (auto own = changed_.find(product); own != changed_.end()) return &own->second;
  }
  auto found = cells_->find(product);
  return found == cells_->end() ? nullptr : &found->second;
}

namespace {

// Payment rows in a rowid range, the range leading.
// Columns: customer, currency, amount_minor, day, number, method, kind,
// session, document; a payment whose document is missing is read too (its
// document's columns NULL), as the sums over payments alone read it.
constexpr const char* kPaymentsSql =
    "SELECT d.customer, p.currency, p.amount_minor, d.day, d.number, p.method, d.kind, p.session, p.document"
    " FROM payments p LEFT JOIN documents d ON d.id = p.document WHERE p.rowid > ?1 AND p.rowid <= ?2";
// The same rows for one customer, on account of sales only.
constexpr const char* kCustomerPaymentsSql =
    "SELECT d.customer, p.currency, p.amount_minor, d.day, d.number"
    " FROM payments p CROSS JOIN documents d ON d.id = p.document"
    " WHERE p.rowid > ?1 AND p.method = 'on_account' AND d.kind = 'sale' AND d.customer = ?2";
// Document rows in a rowid range. Columns: rowid, kind, customer, currency.
constexpr const char* kDocumentsSql =
    "SELECT rowid, kind, customer, currency FROM documents WHERE rowid > ?1 AND rowid <= ?2";
// The same customer's sale documents past the tally: by rowid, never by the
// customer's index, as the rows past the tally are few and the customer's
// may be many.
constexpr const char* kCustomerSalesSql =
    "SELECT rowid FROM documents NOT INDEXED WHERE rowid > ?1 AND kind = 'sale' AND customer = ?2 ORDER BY rowid";
// The same two through the customer's documents, for a tally far behind the
// books: what they read follows the customer's history, not the books'. The
// sales come in the index's order.
constexpr const char* kCustomerPaymentsByIndexSql =
    "SELECT d.customer, p.currency, p.amount_minor, d.day, d.number"
    " FROM documents d JOIN payments p ON p.document = d.id"
    " WHERE d.customer = ?2 AND d.kind = 'sale' AND p.method = 'on_account' AND p.rowid > ?1";
constexpr const char* kCustomerSalesByIndexSql =
    "SELECT rowid FROM documents WHERE customer = ?2 AND kind = 'sale' AND rowid > ?1";
// Cheque debit rows in a rowid range. Columns: cheque, customer, amount_minor.
constexpr const char* kDebitsSql =
    "SELECT cheque, customer, amount_minor FROM cheque_debits WHERE rowid > ?1 AND rowid <= ?2";
constexpr const char* kSaleOfDebitSql = "SELECT kind, customer, day FROM documents WHERE id = ?1";

// "receipt:" at the start, ASCII letters in any case, as LIKE 'receipt:%' takes it.
bool is_receipt_key(std::string_view key) {
  constexpr std::string_view kHead = "receipt:";
  if (key.size() < kHead.size()) return false;
  for (std::size_t i = 0; i < kHead.size(); ++i) {
    const char c = key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] - 'A' + 'a') : key[i];
    if (c != kHead[i]) return false;
  }
  return true;
}

// Adds the current payment row (customer, currency, amount, day, number) to `sum`.
void add_payment(const Statement& row, AccountSum& sum) {
  if (row.column_type(1) != ColumnType::Text || !col::Integer::read(row, 2) || !col::OptInt32::read(row, 3) ||
      !col::OptText::read(row, 4)) {
    sum.plain = false;
    return;
  }
  const std::int64_t amount = row.column_int64(2);
  sum.debit += amount;
  sum.magnitude += amount < 0 ? -static_cast<Wide>(amount) : static_cast<Wide>(amount);
  const std::string_view currency = row.column_text(1);
  auto at = std::find(sum.currencies.begin(), sum.currencies.end(), currency);
  if (at == sum.currencies.end()) {
    sum.currencies.emplace_back(currency);
    sum.debits.push_back(0);
    at = sum.currencies.end() - 1;
  }
  sum.debits[static_cast<std::size_t>(at - sum.currencies.begin())] += amount;
}

// Adds the current payment row (method 5, amount 2, document 8) to a cash
// session's sums, as sale_payments reads and sums it.
template <class Sum>
void add_to_session(const Statement& row, Sum& sum) {
  if (row.column_type(5) != ColumnType::Text || !col::Integer::read(row, 2) || row.column_type(8) != ColumnType::Text) {
    sum.plain = false;
    return;
  }
  const std::string_view method = row.column_text(5);
  const int bucket = method == "cash"                          ? 0
                     : method == "cheque"                      ? 1
                     : method == "transfer" || method == "card" ? 2
                     : method == "on_account"                  ? 3
                                                               : -1;
  if (bucket < 0) {
    sum.plain = false;
    return;
  }
  MovementSum& cell = sum.by_method[static_cast<std::size_t>(bucket)];
  ++sum.rows;
  cell.sum += row.column_int64(2);
  cell.high = std::max(cell.high, cell.sum);
  cell.low = std::min(cell.low, cell.sum);
}

bool is_text(const Statement& row, int column, std::string_view value) {
  return row.column_type(column) == ColumnType::Text && row.column_text(column) == value;
}

}  // namespace

void AccountTally::ByDay::add(const Statement& row, int column, Wide amount) {
  if (row.column_type(column) != ColumnType::Integer) {
    undated = true;
    return;
  }
  const std::int64_t stored = row.column_int64(column);
  if (stored < INT32_MIN || stored > INT32_MAX) {
    undated = true;
    return;
  }
  const auto day = static_cast<std::int32_t>(stored);
  // Days come mostly in order: the last is the usual place.
  if (days.empty() || days.back().first < day) {
    days.emplace_back(day, amount);
    return;
  }
  auto at = std::lower_bound(days.begin(), days.end(), day, [](const auto& entry, std::int32_t d) { return entry.first < d; });
  if (at != days.end() && at->first == day) {
    at->second += amount;
  } else {
    days.insert(at, {day, amount});
  }
}

std::string rowid_list(const std::vector<std::int64_t>& rowids) {
  std::string out = "[";
  for (std::size_t i = 0; i < rowids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(rowids[i]);
  }
  out += ']';
  return out;
}

bool AccountTally::outside_transaction(Connection& conn) { return sqlite3_get_autocommit(conn.handle()) != 0; }

void AccountTally::clear() {
  built_ = false;
  reached_ = false;
  odd_currency_ = false;
  odd_customer_ = false;
  last_payment_ = 0;
  last_document_ = 0;
  last_debit_ = 0;
  odd_debits_ = false;
  sums_.clear();
  currencies_.clear();
  debits_.clear();
  paid_by_day_.clear();
  sessions_.clear();
}

bool AccountTally::add_debit(Statement& sale_of, const Statement& row) {
  const auto sum_of = [&](std::string_view customer) -> DebitSum& {
    auto slot = debits_.find(customer);
    if (slot == debits_.end()) slot = debits_.emplace(std::string(customer), DebitSum{}).first;
    return slot->second;
  };
  // A fractional amount sums as a real, which the positions read otherwise.
  if (row.column_type(2) != ColumnType::Integer) {
    odd_debits_ = true;
    return true;
  }
  const std::int64_t amount = row.column_int64(2);
  const Wide size = amount < 0 ? -static_cast<Wide>(amount) : static_cast<Wide>(amount);
  const bool has_customer = row.column_type(1) == ColumnType::Text;
  // A blob key sorts after every text, so no sale's key range holds it; LIKE
  // still reads it as text.
  if (row.column_type(0) != ColumnType::Text) {
    if (has_customer) sum_of(row.column_text(1)).plain = false;
    return true;
  }
  const std::string_view key = row.column_text(0);
  if (has_customer && is_receipt_key(key)) {
    DebitSum& sum = sum_of(row.column_text(1));
    sum.receipts += amount;
    sum.magnitude += size;
  }
  if (key.substr(0, 5) != "sale:") return true;
  // A sale's charge takes the debits of the keys "sale:<its id>:..." whoever
  // they name: the key's id, the sale's, must be an id's text for the one
  // sale it names to be known here.
  constexpr std::size_t kColon = 41;
  const std::string_view sale = key.substr(5, 36);
  if (key.size() <= kColon || key[kColon] != ':' || !kernel::ids::ProductId::parse(sale)) {
    odd_debits_ = true;
    return true;
  }
  sale_of.reset();
  if (!sale_of.bind(1, sale)) return false;
  auto found = sale_of.step();
  if (!found) return false;
  // A sale recorded after its debit would take it.
  if (!*found) {
    odd_debits_ = true;
    return true;
  }
  if (!is_text(sale_of, 0, "sale") || sale_of.column_type(1) != ColumnType::Text) return true;
  DebitSum& sum = sum_of(sale_of.column_text(1));
  Wide& net = sum.nets[std::string(sale)];
  if (net < 0) --sum.negative;
  net += amount;
  if (net < 0) ++sum.negative;
  sum.sales += amount;
  sum.magnitude += size;
  sum.by_day.add(sale_of, 2, amount);
  return true;
}

void AccountTally::matched(std::int64_t data_version) {
  matched_version_ = data_version;
  matched_generation_ = watch_.account_generation;
  watch_.lowest_document_since_match = TallyWatch::kNone;
  watch_.lowest_payment_since_match = TallyWatch::kNone;
}

bool AccountTally::take_back(AccountTally& reader, Connection& conn) {
  const auto version = data_version(conn);
  const bool unchanged = version && *version == matched_version_ && watch_.account_generation == matched_generation_ &&
                         watch_.lowest_document_since_match > reader.last_document_ &&
                         watch_.lowest_payment_since_match > reader.last_payment_;
  matched_version_ = -1;
  if (!unchanged || !reader.built_ || reader.last_document_ < last_document_ || reader.last_payment_ < last_payment_ ||
      reader.last_debit_ < last_debit_ || !check(conn)) {
    reader.clear();
    return false;
  }
  // What this connection wrote past the reader's rows is read by the next refresh.
  odd_currency_ = reader.odd_currency_;
  odd_customer_ = reader.odd_customer_;
  odd_debits_ = reader.odd_debits_;
  last_payment_ = reader.last_payment_;
  last_document_ = reader.last_document_;
  last_debit_ = reader.last_debit_;
  caught_up_ = false;
  reached_ = true;  // what came since the match is this connection's own writes
  sums_ = std::move(reader.sums_);
  currencies_ = std::move(reader.currencies_);
  debits_ = std::move(reader.debits_);
  paid_by_day_ = std::move(reader.paid_by_day_);
  sessions_ = std::move(reader.sessions_);
  reader.clear();
  return true;
}

bool AccountTally::warm(Connection& conn, std::size_t rows) {
  if (!answers(conn)) return true;
  return !refresh(conn, std::max<std::size_t>(rows, 1)) || caught_up_;
}

bool AccountTally::check(Connection& conn) {
  auto version = data_version(conn);
  if (!version) return false;
  // An update of a row already summed starts the tally over; of a later row,
  // the row is read as it is once committed.
  const bool updated_summed = watch_.lowest_document <= last_document_ || watch_.lowest_payment <= last_payment_;
  watch_.lowest_document = TallyWatch::kNone;
  watch_.lowest_payment = TallyWatch::kNone;
  const bool holds = still_holds(conn, built_ && watch_.account_generation == generation_ && !updated_summed,
                                 *version, data_version_, marks_, &TallyMarks::accounts);
  if (!holds) {
    clear();
    marks_ = marks(conn);
    data_version_ = *version;
    generation_ = watch_.account_generation;
    built_ = true;  // nothing summed yet, which holds
  }
  return true;
}

std::optional<bool> AccountTally::far_behind(Connection& conn) {
  auto top_document = top_rowid(conn, "SELECT COALESCE(MAX(rowid), 0) FROM documents");
  auto top_payment = top_rowid(conn, "SELECT COALESCE(MAX(rowid), 0) FROM payments");
  if (!top_document || !top_payment) return std::nullopt;
  const auto far = [&] {
    return *top_document - last_document_ > kFarBehind || *top_payment - last_payment_ > kFarBehind;
  };
  // Up to the books once since built: the rows that came since are read
  // on, a bounded step for each read that finds them.
  if (far() && reached_ && answers(conn) && !refresh(conn, static_cast<std::size_t>(kFarBehind))) return std::nullopt;
  return far();
}

bool AccountTally::refresh(Connection& conn, std::size_t rows) {
  if (!check(conn)) return false;
  if (!answers(conn)) return built_;
  const auto slot_of = [&](std::string_view customer) -> AccountSum& {
    auto slot = sums_.find(customer);
    if (slot == sums_.end()) slot = sums_.emplace(std::string(customer), AccountSum{}).first;
    return slot->second;
  };
  const auto note_currency = [&](const Statement& row, int column) {
    if (row.column_type(column) != ColumnType::Text) {
      odd_currency_ = true;
      return;
    }
    const std::string_view code = row.column_text(column);
    auto at = std::lower_bound(currencies_.begin(), currencies_.end(), code);
    if (at == currencies_.end() || *at != code) currencies_.insert(at, std::string(code));
  };
  // A failed read leaves what was added; the tally starts over next time.
  const auto fail = [&] {
    built_ = false;
    data_version_ = -1;
    return false;
  };

  auto top_document = top_rowid(conn, "SELECT COALESCE(MAX(rowid), 0) FROM documents");
  auto top_payment = top_rowid(conn, "SELECT COALESCE(MAX(rowid), 0) FROM payments");
  auto top_debit = top_rowid(conn, "SELECT COALESCE(MAX(rowid), 0) FROM cheque_debits");
  if (!top_document || !top_payment || !top_debit) return false;
  // A step reads at most `rows` rowids further of each table; what it read
  // is summed as a whole refresh would have it, and the next one goes on.
  const auto capped = [&](std::int64_t top, std::int64_t last) {
    const std::int64_t step = static_cast<std::int64_t>(std::min<std::size_t>(rows, INT64_MAX));
    return rows == 0 || top - last <= step ? top : last + step;
  };
  {
    const std::int64_t documents = capped(*top_document, last_document_);
    const std::int64_t payments = capped(*top_payment, last_payment_);
    // The debits once the documents are read up to their top, as below.
    const std::int64_t debits = documents == *top_document ? capped(*top_debit, last_debit_) : last_debit_;
    caught_up_ = documents == *top_document && payments == *top_payment && debits == *top_debit;
    *top_document = documents;
    *top_payment = payments;
    *top_debit = debits;
  }
  {
    auto stmt = conn.prepare_kept(kDocumentsSql);
    if (!stmt || !stmt->bind(1, last_document_) || !stmt->bind(2, *top_document)) return fail();
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail();
      if (!*more) break;
      if (is_text(*stmt, 1, "sale") || is_text(*stmt, 1, "credit_note")) note_currency(*stmt, 3);
      if (is_text(*stmt, 1, "sale") && stmt->column_type(2) == ColumnType::Text) {
        slot_of(stmt->column_text(2)).sales.push_back(stmt->column_int64(0));
      }
    }
  }
  {
    auto stmt = conn.prepare_kept(kPaymentsSql);
    if (!stmt || !stmt->bind(1, last_payment_) || !stmt->bind(2, *top_payment)) return fail();
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail();
      if (!*more) break;
      note_currency(*stmt, 1);
      if (stmt->column_type(7) == ColumnType::Text) add_to_session(*stmt, sessions_[std::string(stmt->column_text(7))]);
      if (!is_text(*stmt, 5, "on_account") || !is_text(*stmt, 6, "sale")) continue;
      if (stmt->column_type(0) != ColumnType::Text) {
        // Never equal to a customer id text; the balance list reads it and fails.
        odd_customer_ = odd_customer_ || stmt->column_type(0) != ColumnType::Null;
        continue;
      }
      add_payment(*stmt, slot_of(stmt->column_text(0)));
      if (col::Integer::read(*stmt, 2)) {
        auto day = paid_by_day_.find(stmt->column_text(0));
        if (day == paid_by_day_.end()) day = paid_by_day_.emplace(std::string(stmt->column_text(0)), ByDay{}).first;
        day->second.add(*stmt, 3, stmt->column_int64(2));
      }
    }
  }
  // After the documents, so that a debit's sale is one the tally has read.
  if (*top_debit > last_debit_) {
    auto stmt = conn.prepare_kept(kDebitsSql);
    auto sale_of = conn.prepare_kept(kSaleOfDebitSql);
    if (!stmt || !sale_of || !stmt->bind(1, last_debit_) || !stmt->bind(2, *top_debit)) return fail();
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail();
      if (!*more) break;
      if (!add_debit(*sale_of, *stmt)) return fail();
    }
  }
  last_document_ = *top_document;
  last_payment_ = *top_payment;
  last_debit_ = *top_debit;
  built_ = true;
  reached_ = reached_ || caught_up_;
  return true;
}

std::optional<AccountSum> AccountTally::read(Connection& conn, std::string_view customer, bool with_sales) {
  // Far behind the books (the start's warming under way), or inside a
  // transaction, the customer's rows past the tally are read for this one
  // customer and not kept; else the tally is brought up to the books.
  if (!check(conn)) return std::nullopt;
  const auto behind = far_behind(conn);
  if (!behind) return std::nullopt;
  const bool past = !outside_transaction(conn) || *behind;
  if (!past && !refresh(conn)) return std::nullopt;
  if (!built_) return std::nullopt;
  AccountSum out;
  if (auto found = sums_.find(customer); found != sums_.end()) {
    const AccountSum& sum = found->second;
    out.debit = sum.debit;
    out.magnitude = sum.magnitude;
    out.currencies = sum.currencies;
    out.debits = sum.debits;
    out.plain = sum.plain;
    if (with_sales) out.sales = sum.sales;
  }
  if (!past) return out;
  // Through the rowids past the tally when they are few, else through the
  // customer's own documents.
  auto payments = conn.prepare_kept(*behind ? kCustomerPaymentsByIndexSql : kCustomerPaymentsSql);
  if (!payments || !payments->bind(1, last_payment_) || !payments->bind(2, customer)) return std::nullopt;
  for (;;) {
    auto more = payments->step();
    if (!more) return std::nullopt;
    if (!*more) break;
    add_payment(*payments, out);
  }
  if (!with_sales) return out;
  auto sales = conn.prepare_kept(*behind ? kCustomerSalesByIndexSql : kCustomerSalesSql);
  if (!sales || !sales->bind(1, last_document_) || !sales->bind(2, customer)) return std::nullopt;
  const std::size_t known = out.sales.size();
  for (;;) {
    auto more = sales->step();
    if (!more) return std::nullopt;
    if (!*more) break;
    out.sales.push_back(sales->column_int64(0));
  }
  std::sort(out.sales.begin() + static_cast<std::ptrdiff_t>(known), out.sales.end());
  return out;
}

std::optional<ChequeDebits> AccountTally::cheque_debits(Connection& conn, std::string_view customer) {
  if (!outside_transaction(conn) || !check(conn)) return std::nullopt;
  // Far behind, the caller reads the customer's own position.
  const auto behind = far_behind(conn);
  if (!behind || *behind || !refresh(conn) || odd_debits_) return std::nullopt;
  ChequeDebits out;
  const auto found = debits_.find(customer);
  if (found == debits_.end()) return out;
  const DebitSum& sum = found->second;
  if (!sum.plain || sum.magnitude > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  out.sales = static_cast<std::int64_t>(sum.sales);
  out.negative = sum.negative > 0;
  out.nets = &sum.nets;
  out.receipts = static_cast<std::int64_t>(sum.receipts);
  return out;
}

void warm_tallies(Store& store) {
  (void)store.on_hand_tally().refresh(store.connection());
  (void)store.account_tally().each(store.connection(), [](const std::string&, const AccountSum&) {});
}

bool warm_tallies(Store& store, std::size_t rows) {
  const bool stock = store.on_hand_tally().warm(store.connection(), rows);
  const bool accounts = store.account_tally().warm(store.connection(), rows);
  return stock && accounts;
}

std::optional<std::vector<std::pair<std::int32_t, Wide>>> AccountTally::charges_by_day(Connection& conn,
                                                                                      std::string_view customer) {
  if (!outside_transaction(conn) || !check(conn)) return std::nullopt;
  const auto behind = far_behind(conn);
  if (!behind || *behind || !refresh(conn) || odd_debits_) return std::nullopt;
  std::vector<std::pair<std::int32_t, Wide>> out;
  Wide magnitude = 0;
  if (const auto sum = sums_.find(customer); sum != sums_.end()) {
    if (!sum->second.plain || sum->second.magnitude != sum->second.debit) return std::nullopt;
    const auto paid = paid_by_day_.find(customer);
    if (paid == paid_by_day_.end() || paid->second.undated) return std::nullopt;
    out = paid->second.days;
    magnitude += sum->second.magnitude;
  }
  if (const auto debits = debits_.find(customer); debits != debits_.end()) {
    const DebitSum& sum = debits->second;
    if (!sum.plain || sum.negative > 0 || sum.by_day.undated) return std::nullopt;
    magnitude += sum.magnitude;
    std::vector<std::pair<std::int32_t, Wide>> both;
    both.reserve(out.size() + sum.by_day.days.size());
    auto a = out.begin();
    auto b = sum.by_day.days.begin();
    while (a != out.end() || b != sum.by_day.days.end()) {
      if (b == sum.by_day.days.end() || (a != out.end() && a->first < b->first)) {
        both.push_back(*a++);
      } else if (a == out.end() || b->first < a->first) {
        both.push_back(*b++);
      } else {
        both.emplace_back(a->first, a->second + b->second);
        ++a;
        ++b;
      }
    }
    out = std::move(both);
  }
  // Sums that large could leave 64 bits in the position's own reading.
  if (magnitude > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return out;
}

std::optional<SessionPayments> AccountTally::session_payments(Connection& conn, std::string_view session) {
  if (!outside_transaction(conn) || !check(conn)) return std::nullopt;
  const auto behind = far_behind(conn);
  if (!behind || *behind || !refresh(conn)) return std::nullopt;
  const auto found = sessions_.find(session);
  if (found == sessions_.end()) return SessionPayments{};
  const SessionSum& sum = found->second;
  // More rows than a count of documents holds: the Z report's own count words it.
  if (!sum.plain || sum.rows > UINT32_MAX) return std::nullopt;
  std::int64_t out[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    const MovementSum& cell = sum.by_method[i];
    if (cell.high > std::numeric_limits<std::int64_t>::max() || cell.low < std::numeric_limits<std::int64_t>::min()) {
      return std::nullopt;
    }
    out[i] = static_cast<std::int64_t>(cell.sum);
  }
  return SessionPayments{out[0], out[1], out[2], out[3]};
}

std::optional<std::vector<std::string>> AccountTally::books_currencies(Connection& conn) {
  if (sqlite3_get_autocommit(conn.handle()) == 0 || !refresh(conn) || odd_currency_) return std::nullopt;
  return currencies_;
}

HubResult<ReadTransaction> read_beside(Store& books, Store& reader) {
  Connection& own = books.connection();
  Connection& other = reader.connection();
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The books' sums checked against the file as the books see it, then
    // the reader's state taken: when no other connection committed between
    // the two looks at the books' version, the reader sees what the sums
    // were checked against (the books' own connection writes nothing while
    // the caller holds it).
    const bool sums = books.on_hand_tally().holds(own);
    const auto before = data_version(own);
    if (!before) return tl::unexpected(HubError::sqlite("the books' version cannot be read"));
    auto tx = ReadTransaction::begin(other);
    if (!tx) return tl::unexpected(tx.error());
    const auto seen = data_version(other);  // the reader's first read: its state is taken here
    const auto after = data_version(own);
    if (!seen || !after) return tl::unexpected(HubError::sqlite("the books' version cannot be read"));
    if (*after != *before) continue;  // the guard's drop ends the transaction
    books.on_hand_tally().matched(*after);
    books.account_tally().matched(*after);
    reader.account_tally().forget();  // read from the start, when read at all
    if (sums) {
      reader.on_hand_tally().take_sums(books.on_hand_tally(), *seen);
    } else {
      reader.on_hand_tally().forget();
    }
    return tx;
  }
  return tl::unexpected(HubError::sqlite("the books changed while a reader was being matched to them"));
}

}  // namespace hub
