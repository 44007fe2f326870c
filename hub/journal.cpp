#include "hub/journal.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/json/writer.hpp"
#include "domain/kernel/hex.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/digest.hpp"
#include "hub/query.hpp"
#include "hub/values.hpp"

namespace hub::journal {

namespace {

// One query over one table with the fact's id as ?1; each row becomes one
// [label, columns...] entry of the payload.
struct Section {
  std::string_view label;
  int columns;
  const char* sql;
  // Columns of its ORDER BY, in order, when no index gives that order within
  // a fact: the whole-table pass then orders each fact's few rows itself
  // instead of SQLite sorting the table. Empty otherwise.
  std::vector<int> ordered_by = {};
};

struct FactKind {
  std::string_view kind;
  std::vector<Section> sections;  // the first decides whether the fact exists
  const char* ids_sql;            // every id of the kind, in the backfill's order
};

const std::vector<FactKind>& fact_kinds() {
  static const std::vector<FactKind> kinds = {
      {"document",
       {
           {"doc", 11,
            "SELECT kind, number, total_minor, currency, day, customer, original, reason, supplier, "
            "supplier_number, correction FROM documents WHERE id = ?1"},
           {"pay", 8,
            "SELECT line, method, amount_minor, currency, reference, bank, due_day, session "
            "FROM payments WHERE document = ?1 ORDER BY line"},
           {"price", 7,
            "SELECT n, product, level, count_milli, unit_minor, net_minor, vat "
            "FROM sale_prices WHERE document = ?1 ORDER BY n"},
           {"tax", 4, "SELECT code, bps, base_minor, tax_minor FROM sale_taxes WHERE document = ?1 ORDER BY code"},
           {"free", 4, "SELECT n, product, level, count_milli FROM sale_free WHERE document = ?1 ORDER BY n"},
           {"credit", 3,
            "SELECT original_line, qty_milli, returned FROM credit_lines WHERE document = ?1 ORDER BY original_line"},
           {"refund", 7,
            "SELECT method, amount_minor, currency, session, customer, day, from_cheque "
            "FROM refunds WHERE credit_note = ?1"},
           {"move", 7,
            "SELECT id, product, warehouse, kind, qty_milli, line, reason "
            "FROM stock_movements WHERE source = ?1 ORDER BY line, id",
            {5, 0}},
       },
       "SELECT id FROM documents ORDER BY rowid"},
      {"receipt",
       {{"receipt", 10,
         "SELECT customer, day, amount_minor, currency, method, reference, bank, due_day, session, correction "
         "FROM customer_receipts WHERE id = ?1"}},
       "SELECT id FROM customer_receipts ORDER BY rowid"},
      {"supplier_payment",
       {{"payment", 10,
         "SELECT supplier, day, amount_minor, currency, method, reference, bank, due_day, session, correction "
         "FROM supplier_payments WHERE id = ?1"}},
       "SELECT id FROM supplier_payments ORDER BY rowid"},
      {"cheque",
       {
           {"state", 4, "SELECT status, day, note, debited FROM cheque_states WHERE cheque = ?1"},
           {"debit", 7,
            "SELECT seq, number, customer, amount_minor, currency, day, correction "
            "FROM cheque_debits WHERE cheque = ?1 ORDER BY seq"},
       },
       "SELECT cheque FROM cheque_states UNION SELECT cheque FROM cheque_debits"},
      {"cash",
       {{"session", 9,
         "SELECT drawer, opened_by, opened_at_ms, float_minor, currency, closed_by, closed_at_ms, counted_minor, "
         "expected_minor FROM cash_sessions WHERE id = ?1"}},
       "SELECT id FROM cash_sessions ORDER BY rowid"},
      {"opening",
       {{"balance", 5,
         "SELECT day, amount_minor, currency, by_user, correction FROM opening_balances WHERE customer = ?1"}},
       "SELECT customer FROM opening_balances ORDER BY rowid"},
      {"supplier_opening",
       {{"balance", 5,
         "SELECT day, amount_minor, currency, by_user, correction "
         "FROM supplier_opening_balances WHERE supplier = ?1"}},
       "SELECT supplier FROM supplier_opening_balances ORDER BY rowid"},
      {"expense",
       {{"expense", 11,
         "SELECT day, category, label, amount_minor, currency, method, reference, bank, due_day, session, "
         "correction FROM expenses WHERE id = ?1"}},
       "SELECT id FROM expenses ORDER BY rowid"},
      {"lots",
       {{"lot", 3, "SELECT lot, expiry, qty_milli FROM lots WHERE movement = ?1 ORDER BY lot"}},
       "SELECT DISTINCT movement FROM lots ORDER BY movement"},
      {"movement",
       {{"move", 7,
         "SELECT product, warehouse, kind, qty_milli, source, line, reason FROM stock_movements WHERE id = ?1"}},
       // NOT EXISTS, not NOT IN: a NULL document id must not hide every movement.
       // Asked once per distinct source, not once per movement.
       "SELECT m.id FROM stock_movements m WHERE m.source IN (SELECT s.source FROM "
       "(SELECT DISTINCT source FROM stock_movements) s "
       "WHERE NOT EXISTS (SELECT 1 FROM documents d WHERE d.id = s.source)) "
       "ORDER BY m.rowid"},
      {"returnable_move",
       {{"move", 8,
         "SELECT customer, returnable, qty, source, day, by_user, at_ms, note FROM returnable_moves WHERE id = ?1"}},
       "SELECT id FROM returnable_moves ORDER BY rowid"},
  };
  return kinds;
}

const FactKind* find_kind(std::string_view kind) {
  for (const auto& k : fact_kinds()) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

HubResult<std::optional<std::string>> payload_of(Connection& conn, std::string_view kind, std::string_view id) {
  const FactKind* k = find_kind(kind);
  if (k == nullptr) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  std::string out = "[";
  append_json_string(out, kind);
  bool first_section = true;
  for (const Section& section : k->sections) {
    auto stmt = conn.prepare_kept(section.sql);
    if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
    if (auto bound = stmt->bind(1, id); !bound) return tl::unexpected(map_sql_error(bound.error()));
    bool any = false;
    for (;;) {
      auto more = stmt->step();
      if (!more) return tl::unexpected(map_sql_error(more.error()));
      if (!*more) break;
      any = true;
      out += ',';
      if (auto row = row_json(section.label, section.columns, *stmt, out); !row) {
        return tl::unexpected(map_sql_error(row.error()));
      }
    }
    if (first_section && !any) return std::optional<std::string>();
    first_section = false;
  }
  out += ']';
  return std::optional<std::string>(std::move(out));
}

HubResult<Head> append_after(Connection& conn, const Head& top, std::string_view key,
                             std::optional<std::string_view> fact, std::string_view payload);

// Journals `payload` unless it is the fact's latest; answers the head it
// made, none when nothing was written (the head is read only to append).
HubResult<std::optional<Head>> record_built(Connection& conn, std::string_view kind, std::string_view id, std::string_view payload) {
  std::string fact;
  fact.reserve(kind.size() + 1 + id.size());
  fact.append(kind).append(":").append(id);

  auto latest = required(query_row<col::OptText, col::Integer>(
      conn,
      "SELECT (SELECT payload FROM journal WHERE fact = ?1 ORDER BY seq DESC LIMIT 1), "
      "(SELECT count(*) FROM journal WHERE fact = ?1)",
      {fact}));
  if (!latest) return tl::unexpected(std::move(latest.error()));
  const auto& [last_payload, count] = *latest;
  if (last_payload && *last_payload == payload) return std::optional<Head>();
  auto top = head(conn);
  if (!top) return tl::unexpected(std::move(top.error()));

  const std::string key = "fact:" + fact + "#" + std::to_string(count + 1);
  auto made = append_after(conn, *top, key, std::string_view(fact), payload);
  if (!made) return tl::unexpected(std::move(made.error()));
  return std::optional<Head>(std::move(*made));
}

HubResult<void> record_with(Connection& conn, std::string_view kind, std::string_view id) {
  auto payload = payload_of(conn, kind, id);
  if (!payload) return tl::unexpected(std::move(payload.error()));
  if (!*payload) return {};
  auto written = record_built(conn, kind, id, **payload);
  if (!written) return tl::unexpected(std::move(written.error()));
  return {};
}

void append_real(double v, std::string& out) {
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  // Shortest text that reads back to v, in fixed notation: 2.5, 3, -0, 1e-7
  // as 0.0000001. 1100 chars hold any double (DBL_MAX has 309 digits, the
  // smallest subnormal 751 significant ones at most, fixed, shortest fewer).
  std::array<char, 1100> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  out.append(buf.data(), r.ptr);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  json::append_string(out, text, json::BadUtf8::replace);
}

namespace {

// The JSON of each type of value, as sql_value_json writes it.
void integer_json(std::int64_t v, std::string& out) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

void real_json(double v, std::string& out) {
  out += '"';
  append_real(v, out);
  out += '"';
}

void blob_json(std::span<const std::uint8_t> blob, std::string& out) {
  out += '"';
  kernel::hex::append(out, blob);
  out += '"';
}

std::string_view text_of(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return text != nullptr ? std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                         : std::string_view();
}

std::span<const std::uint8_t> blob_of(sqlite3_value* value) {
  const auto* blob = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
  return blob != nullptr ? std::span<const std::uint8_t>(blob, static_cast<std::size_t>(sqlite3_value_bytes(value)))
                         : std::span<const std::uint8_t>();
}

}  // namespace

namespace {

void sql_value_json_of(sqlite3_value* value, std::string& out) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: integer_json(sqlite3_value_int64(value), out); break;
    case SQLITE_FLOAT: real_json(sqlite3_value_double(value), out); break;
    case SQLITE_TEXT: append_json_string(out, text_of(value)); break;
    case SQLITE_BLOB: blob_json(blob_of(value), out); break;
    default: out += "null"; break;
  }
}

}  // namespace

void sql_value_json(const Statement& row, int column, std::string& out) {
  // The column's value taken once, then read as its own type.
  sql_value_json_of(sqlite3_column_value(row.handle(), column), out);
}

SqlResult<void> row_json(std::string_view label, int columns, const Statement& row, std::string& out) {
  if (columns > row.column_count()) return tl::unexpected(column_index_failure(row.column_count()));
  out += '[';
  append_json_string(out, label);
  for (int c = 0; c < columns; ++c) {
    out += ',';
    sql_value_json(row, c, out);
  }
  out += ']';
  return {};
}

HubResult<Head> head(Connection& conn) {
  // The last line by its seq, as a lookup the plan names: the one row at
  // the table's end, however long the journal.
  auto row = absent(query_row<col::Integer, col::Text>(
      conn, "SELECT seq, hash FROM journal WHERE seq = (SELECT max(seq) FROM journal)"));
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) return Head{};
  auto& [seq, hash] = **row;
  return Head{seq, std::move(hash)};
}

std::string chain_hash(std::string_view prev, std::string_view key, std::string_view payload) {
  Sha256Digest digest{};
  if (!Sha256().feed(prev).feed("\n").feed(key).feed("\n").feed(payload).finish(digest)) {
    // OpenSSL refused: the one-shot digest, which has its own fallback.
    std::string joined;
    joined.reserve(prev.size() + key.size() + payload.size() + 2);
    joined.append(prev).append("\n").append(key).append("\n").append(payload);
    digest = sha256(joined);
  }
  std::string out;
  kernel::hex::append(out, digest);
  return out;
}

namespace {

// Appends one line after `top`, the head as read in this transaction, and
// answers the head it makes.
HubResult<Head> append_after(Connection& conn, const Head& top, std::string_view key,
                             std::optional<std::string_view> fact, std::string_view payload) {
  if (top.seq == std::numeric_limits<std::int64_t>::max()) return tl::unexpected(HubError(HubErrorKind::Exhausted));
  std::string hash = chain_hash(top.hash, key, payload);

  auto stmt =
      conn.prepare_kept("INSERT INTO journal (seq, key, fact, payload, prev, hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  SqlResult<void> done = stmt->bind(1, top.seq + 1);
  if (done) done = stmt->bind(2, key);
  if (done) done = fact ? stmt->bind(3, *fact) : stmt->bind_null(3);
  if (done) done = stmt->bind(4, payload);
  if (done) done = stmt->bind(5, std::string_view(top.hash));
  if (done) done = stmt->bind(6, std::string_view(hash));
  if (done) done = stmt->run();
  if (!done) return tl::unexpected(map_sql_error(done.error()));
  return Head{top.seq + 1, std::move(hash)};
}

}  // namespace

HubResult<void> append(Connection& conn, std::string_view key, std::optional<std::string_view> fact,
                       std::string_view payload) {
  auto top = head(conn);
  if (!top) return tl::unexpected(std::move(top.error()));
  auto appended = append_after(conn, *top, key, fact, payload);
  if (!appended) return tl::unexpected(std::move(appended.error()));
  return {};
}

HubResult<std::optional<std::string>> fact_payload(Store& store, std::string_view kind, std::string_view id) {
  return payload_of(store.connection(), kind, id);
}

HubResult<std::optional<std::string>> fact_payload(Connection& conn, std::string_view kind, std::string_view id) {
  return payload_of(conn, kind, id);
}

HubResult<void> record_fact(Store& store, std::string_view kind, std::string_view id) {
  return record_with(store.connection(), kind, id);
}

HubResult<void> record_fact(Connection& conn, std::string_view kind, std::string_view id) {
  return record_with(conn, kind, id);
}

HubResult<Head> record_payload(Connection& conn, std::string_view kind, std::string_view id,
                               std::string_view payload) {
  if (find_kind(kind) == nullptr) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  auto made = record_built(conn, kind, id, payload);
  if (!made) return tl::unexpected(std::move(made.error()));
  if (*made) return std::move(**made);
  return head(conn);
}

namespace {

// Reads JSON text that is already in the form json_text writes: compact,
// object keys in strictly ascending byte order at every level, strings
// without escapes or control characters and in UTF-8, numbers as integers
// of at most 18 digits (never "-0"). Anything else is refused, and the
// caller parses and writes the text instead; this only spares that work for
// the payloads the store itself wrote.
class CanonicalJson {
 public:
  explicit CanonicalJson(std::string_view text) : text_(text) {}

  // A whole top-level object; `insert_at` is where a member with key `key`
  // goes to keep the keys in order. False when `key` is already there.
  bool object_with_room_for(std::string_view key, std::size_t& insert_at) {
    insert_at = std::string_view::npos;
    if (!object(0, key, &insert_at) || at_ != text_.size()) return false;
    return insert_at != std::string_view::npos;
  }

 private:
  static constexpr int kMaxDepth = 64;

  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  bool string(std::string_view& out) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        out = text_.substr(start, at_ - start);
        ++at_;
        return true;
      }
      if (c < 0x20 || c == '\\') return false;
      if (c < 0x80) {
        ++at_;
        continue;
      }
      const std::size_t n = kernel::unicode::sequence_length(text_, at_);
      if (n == 0) return false;
      at_ += n;
    }
    return false;
  }

  bool integer() {
    take('-');
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    const std::size_t digits = at_ - start;
    if (digits == 0 || digits > 18) return false;
    if (text_[start] == '0' && (digits > 1 || (start > 0 && text_[start - 1] == '-'))) return false;
    return at_ == text_.size() || (text_[at_] != '.' && text_[at_] != 'e' && text_[at_] != 'E');
  }

  bool value(int depth) {
    if (at_ >= text_.size()) return false;
    std::string_view ignored;
    switch (text_[at_]) {
      case '{': return object(depth + 1, {}, nullptr);
      case '[': return array(depth + 1);
      case '"': return string(ignored);
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return integer();
    }
  }

  bool array(int depth) {
    if (depth > kMaxDepth || !take('[')) return false;
    if (take(']')) return true;
    do {
      if (!value(depth)) return false;
    } while (take(','));
    return take(']');
  }

  // With `insert_at`, also finds where `key` would go, and refuses it when
  // present.
  bool object(int depth, std::string_view key, std::size_t* insert_at) {
    if (depth > kMaxDepth || !take('{')) return false;
    if (take('}')) {
      if (insert_at != nullptr) *insert_at = at_ - 1;
      return true;
    }
    std::optional<std::string_view> last;
    do {
      const std::size_t member = at_;
      std::string_view name;
      if (!string(name) || (last && !(*last < name))) return false;
      if (insert_at != nullptr && *insert_at == std::string_view::npos) {
        if (name == key) return false;
        if (key < name) *insert_at = member;
      }
      last = name;
      if (!take(':') || !value(depth)) return false;
    } while (take(','));
    if (insert_at != nullptr && *insert_at == std::string_view::npos) *insert_at = at_;
    return take('}');
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// A text written as a JSON string needs no escape.
bool plain_text(std::string_view text) { return json::plain_prefix(text) == text.size(); }

// `payload` with the member "journal": [seq, prev], as json_text writes the
// parsed object with that member; none when the text is not in that form
// already (see CanonicalJson).
std::optional<std::string> with_journal_member(std::string_view payload, std::int64_t seq, std::string_view prev) {
  constexpr std::string_view kKey = "journal";
  std::size_t insert_at = 0;
  if (!plain_text(prev) || !CanonicalJson(payload).object_with_room_for(kKey, insert_at)) return std::nullopt;
  std::string member = "\"journal\":[";
  integer_json(seq, member);
  member.append(",\"").append(prev).append("\"]");
  const bool last = payload[insert_at] == '}';
  const bool alone = last && payload[insert_at - 1] == '{';
  std::string out;
  out.reserve(payload.size() + member.size() + 1);
  out.append(payload.substr(0, insert_at));
  if (last && !alone) out += ',';
  out.append(member);
  if (!last) out += ',';
  out.append(payload.substr(insert_at));
  return out;
}

}  // namespace

HubResult<std::string> record_sent(Connection& conn, std::string_view outbox_id, std::string_view payload) {
  auto top = head(conn);
  if (!top) return tl::unexpected(std::move(top.error()));
  return record_sent(conn, outbox_id, payload, *top);
}

HubResult<std::string> record_sent(Connection& conn, std::string_view outbox_id, std::string_view payload,
                                   const Head& top) {
  std::string key = "sent:";
  key.append(outbox_id);
  // No seq after the last one: refused before the payload is given one, but
  // after a repeated key. Otherwise the key's uniqueness refuses a repeat
  // when the line goes in.
  if (top.seq == std::numeric_limits<std::int64_t>::max()) {
    auto exists = required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM journal WHERE key = ?1)", {key}));
    if (!exists) return tl::unexpected(std::move(exists.error()));
    if (*exists) return tl::unexpected(HubError::conflict());
    return tl::unexpected(HubError(HubErrorKind::Exhausted));
  }

  std::string line_payload;
  if (auto spliced = with_journal_member(payload, top.seq + 1, top.hash)) {
    line_payload = std::move(*spliced);
  } else {
    line_payload = payload;
    // No exceptions: a text that is not JSON comes back discarded.
    nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) {
      parsed["journal"] = nlohmann::json::array({top.seq + 1, top.hash});
      line_payload = json_text(parsed);
    }
  }

  if (auto done = append_after(conn, top, key, std::nullopt, line_payload); !done) {
    return tl::unexpected(std::move(done.error()));
  }
  return line_payload;
}

HubResult<void> backfill(Connection& conn) {
  for (const FactKind& kind : fact_kinds()) {
    auto ids = fact_ids(conn, kind.kind);
    if (!ids) return tl::unexpected(std::move(ids.error()));
    for (const std::string& id : *ids) {
      if (auto done = record_fact(conn, kind.kind, id); !done) return done;
    }
  }
  return {};
}

HubResult<std::vector<std::string>> fact_ids(Connection& conn, std::string_view kind) {
  const FactKind* k = find_kind(kind);
  if (k == nullptr) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  return query_list<col::Text>(conn, k->ids_sql);
}

HubResult<void> each_fact_id(Connection& conn, std::string_view kind, const std::function<void(std::string_view)>& visit) {
  const FactKind* k = find_kind(kind);
  if (k == nullptr) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  auto stmt = conn.prepare_kept(k->ids_sql);
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  for (;;) {
    auto more = stmt->step();
    if (!more) return tl::unexpected(map_sql_error(more.error()));
    if (!*more) return {};
    sqlite3_value* value = stmt->column_count() > 0 ? sqlite3_column_value(stmt->handle(), 0) : nullptr;
    const std::string_view id = value != nullptr && sqlite3_value_type(value) == SQLITE_TEXT ? text_of(value) : std::string_view();
    if (value == nullptr || sqlite3_value_type(value) != SQLITE_TEXT || !kernel::unicode::is_valid_utf8(id)) {
      // Worded as the typed read words it.
      auto read = col::Text::read(*stmt, 0);
      return tl::unexpected(map_sql_error(read ? column_type_failure(*stmt, 0) : read.error()));
    }
    visit(id);
  }
}

namespace {

// A section's query over the rows of a range of facts: its columns, then the
// key, in key order and within a key in the section's own order (left to
// the caller when the section says so). ?1 is the range's first id and ?2
// what ends it, a text, or the empty blob for the end of the texts: only
// text keys can equal an id text, and the key's index serves a range where
// typeof() would be asked of every row.
std::string range_sql(const Section& section) {
  const std::string_view sql = section.sql;
  const std::size_t from = sql.find(" FROM ");
  const std::size_t where = sql.find(" WHERE ");
  const std::size_t equals = sql.find(" = ?1", where);
  const std::size_t order = sql.find(" ORDER BY ", equals);
  const std::string_view key = sql.substr(where + 7, equals - where - 7);
  std::string out(sql.substr(0, from));
  out.append(", ").append(key).append(sql.substr(from, where - from));
  out.append(" WHERE ").append(key).append(" >= ?1 AND ").append(key).append(" < ?2 ORDER BY ").append(key);
  if (order != std::string_view::npos && section.ordered_by.empty()) out.append(", ").append(sql.substr(order + 10));
  return out;
}

// A text written by pointer: room is made once per value, so that a row
// costs no check per character. Grows, never shrinks.
class TextOut {
 public:
  void clear() { size_ = 0; }
  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  // Room for `n` more bytes, written from the pointer answered, then kept by done().
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  void done(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  void put(char c) {
    char* at = room(1);
    *at = c;
    done(at + 1);
  }
  void append(std::string_view bytes) {
    char* at = room(bytes.size());
    std::memcpy(at, bytes.data(), bytes.size());
    done(at + bytes.size());
  }

 private:
  void grow(std::size_t n) {
    const std::size_t capacity = std::max({capacity_ * 2, size_ + n, std::size_t{4096}});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
};

// The JSON of the row's value in column `column`, as sql_value_json writes
// it, a text without escapes copied at once.
void write_value(sqlite3_stmt* stmt, int column, TextOut& out) {
  sqlite3_value* value = sqlite3_column_value(stmt, column);
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: {
      char* at = out.room(21);
      out.done(std::to_chars(at, at + 21, sqlite3_value_int64(value)).ptr);
      return;
    }
    case SQLITE_TEXT: {
      const std::string_view text = text_of(value);
      if (json::plain_prefix(text) == text.size()) {
        char* at = out.room(text.size() + 2);
        *at++ = '"';
        std::memcpy(at, text.data(), text.size());
        at += text.size();
        *at++ = '"';
        out.done(at);
        return;
      }
      break;
    }
    case SQLITE_NULL: {
      out.append("null");
      return;
    }
    default: break;
  }
  // Escapes, reals and blobs: rare, written as sql_value_json writes them.
  std::string slow;
  sql_value_json_of(value, slow);
  out.append(slow);
}

// One section's pass over the range, with the row it stands on.
struct Cursor {
  Cursor(std::size_t at, const Section& of, Statement pass) : index(at), section(&of), stmt(std::move(pass)) {
    std::string label = ",[";
    append_json_string(label, of.label);
    row_start = std::move(label.append(","));
  }

  std::size_t index;  // of the section in its kind
  const Section* section;
  std::string row_start;  // ",[", the label and ",", before each row's values
  Statement stmt;
  bool row = false;  // a current row
  // For a section ordered here: the current fact's rows, written, each with
  // its ORDER BY values; a fact whose values this cannot order as SQLite
  // does is read again with the section's own query.
  struct Key {
    bool text;
    std::int64_t number;          // of an integer
    std::size_t at = 0, size = 0;  // of a text, in `held_keys`
  };
  struct Held {
    std::size_t at, size;  // of its text in `held_rows`
    std::array<Key, 2> by;
  };
  std::vector<Held> held;
  TextOut held_rows;
  std::string held_keys;
};

// Appends the current row of the cursor: ",[label,values...]".
void write_row(Cursor& cursor, TextOut& out) {
  out.append(cursor.row_start);
  sqlite3_stmt* stmt = cursor.stmt.handle();
  for (int c = 0; c < cursor.section->columns; ++c) {
    if (c > 0) out.put(',');
    write_value(stmt, c, out);
  }
  out.put(']');
}

// The value as an ORDER BY term compares it, for integers and texts (BINARY):
// false for any other type.
bool order_value(Cursor& cursor, int column, Cursor::Key& out) {
  sqlite3_value* value = sqlite3_column_value(cursor.stmt.handle(), column);
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      out = {false, sqlite3_value_int64(value)};
      return true;
    case SQLITE_TEXT: {
      const std::string_view text = text_of(value);
      out = {true, 0, cursor.held_keys.size(), text.size()};
      cursor.held_keys.append(text);
      return true;
    }
    default: return false;
  }
}

// Appends the held rows of the current fact in the section's order, as
// SQLite orders integers (before texts) and texts; false when two rows with
// equal values leave that to SQLite.
bool append_in_order(Cursor& cursor, TextOut& out) {
  std::vector<Cursor::Held>& held = cursor.held;
  const std::string_view keys = cursor.held_keys;
  const auto compare = [&](const Cursor::Key& a, const Cursor::Key& b) -> int {
    if (a.text != b.text) return a.text ? 1 : -1;
    if (!a.text) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    return keys.substr(a.at, a.size).compare(keys.substr(b.at, b.size));
  };
  const auto order = [&](const Cursor::Held& a, const Cursor::Held& b) {
    for (std::size_t k = 0; k < a.by.size(); ++k) {
      if (const int c = compare(a.by[k], b.by[k]); c != 0) return c;
    }
    return 0;
  };
  const auto before = [&](const Cursor::Held& a, const Cursor::Held& b) { return order(a, b) < 0; };
  // Mostly they come in order already.
  if (!std::is_sorted(held.begin(), held.end(), before)) std::sort(held.begin(), held.end(), before);
  for (std::size_t i = 1; i < held.size(); ++i) {
    if (order(held[i - 1], held[i]) == 0) return false;
  }
  const std::string_view rows = cursor.held_rows.view();
  for (const Cursor::Held& h : held) out.append(rows.substr(h.at, h.size));
  return true;
}

// Appends the fact's rows of the section as its own query gives them.
SqlResult<void> append_one_fact(Connection& conn, const Section& section, std::string_view id, TextOut& out) {
  auto stmt = conn.prepare_kept(section.sql);
  if (!stmt) return tl::unexpected(std::move(stmt.error()));
  if (auto bound = stmt->bind(1, id); !bound) return tl::unexpected(std::move(bound.error()));
  std::string row;
  for (;;) {
    auto more = stmt->step();
    if (!more) return tl::unexpected(std::move(more.error()));
    if (!*more) return {};
    row.assign(",");
    if (auto written = row_json(section.label, section.columns, *stmt, row); !written) return written;
    out.append(row);
  }
}

// Appends the current fact's rows of one section and moves past them;
// false when it has none.
SqlResult<bool> append_section(Connection& conn, Cursor& cursor, std::string_view id, TextOut& out,
                               const std::function<void(std::string_view, std::string_view)>& unmatched) {
  const Section& section = *cursor.section;
  const bool ordered_here = !section.ordered_by.empty();
  if (ordered_here) {
    cursor.held.clear();
    cursor.held_rows.clear();
    cursor.held_keys.clear();
  }
  if (section.columns >= cursor.stmt.column_count()) {
    return tl::unexpected(column_index_failure(cursor.stmt.column_count()));
  }
  bool any = false;
  bool orderable = true;
  while (cursor.row) {
    const std::string_view key = text_of(sqlite3_column_value(cursor.stmt.handle(), section.columns));
    const int order = key.compare(id);
    if (order > 0) break;
    if (order < 0 && unmatched) unmatched(section.label, key);
    if (order == 0) {
      any = true;
      if (!ordered_here) {
        write_row(cursor, out);
      } else if (orderable) {
        Cursor::Held& h = cursor.held.emplace_back();
        h.at = cursor.held_rows.size();
        write_row(cursor, cursor.held_rows);
        h.size = cursor.held_rows.size() - h.at;
        for (std::size_t k = 0; k < section.ordered_by.size() && orderable; ++k) {
          orderable = k < h.by.size() && order_value(cursor, section.ordered_by[k], h.by[k]);
        }
      }
    }
    auto more = cursor.stmt.step();
    if (!more) return tl::unexpected(std::move(more.error()));
    cursor.row = *more;
  }
  if (!ordered_here || !any) return any;
  if (orderable && append_in_order(cursor, out)) return true;
  if (auto again = append_one_fact(conn, section, id, out); !again) return tl::unexpected(std::move(again.error()));
  return true;
}

}  // namespace

HubResult<void> each_payload(Connection& conn, std::string_view kind, std::span<const std::string_view> sorted_ids,
                             std::optional<std::string_view> lower, std::optional<std::string_view> upper,
                             const std::function<void(std::size_t, std::optional<std::string_view>)>& visit,
                             const std::function<void(std::string_view, std::string_view)>& unmatched) {
  const FactKind* k = find_kind(kind);
  if (k == nullptr) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  if (sorted_ids.empty()) return {};
  std::vector<Cursor> cursors;
  cursors.reserve(k->sections.size());
  static constexpr std::uint8_t kNoByte = 0;
  for (std::size_t s = 0; s < k->sections.size(); ++s) {
    const Section& section = k->sections[s];
    auto stmt = conn.prepare_kept(range_sql(section));
    if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
    SqlResult<void> bound = stmt->bind(1, lower ? *lower : sorted_ids.front());
    if (bound) bound = upper ? stmt->bind(2, *upper) : stmt->bind_bytes(2, std::span(&kNoByte, 0));
    if (!bound) return tl::unexpected(map_sql_error(bound.error()));
    Cursor& cursor = cursors.emplace_back(s, section, std::move(*stmt));
    auto more = cursor.stmt.step();
    if (!more) return tl::unexpected(map_sql_error(more.error()));
    cursor.row = *more;
  }
  std::string start = "[";
  append_json_string(start, kind);
  TextOut payload;
  for (std::size_t i = 0; i < sorted_ids.size(); ++i) {
    const std::string_view id = sorted_ids[i];
    payload.clear();
    payload.append(start);
    bool exists = true;
    for (std::size_t c = 0; c < cursors.size(); ++c) {
      auto any = append_section(conn, cursors[c], id, payload, unmatched);
      if (!any) return tl::unexpected(map_sql_error(any.error()));
      if (c == 0 && !*any) {
        exists = false;
        break;
      }
    }
    if (!exists) {
      visit(i, std::nullopt);
      continue;
    }
    payload.append("]");
    visit(i, payload.view());
  }
  // The rows past the last id, keyed by none.
  for (Cursor& cursor : cursors) {
    while (unmatched && cursor.row) {
      unmatched(cursor.section->label, text_of(sqlite3_column_value(cursor.stmt.handle(), cursor.section->columns)));
      auto more = cursor.stmt.step();
      if (!more) return tl::unexpected(map_sql_error(more.error()));
      cursor.row = *more;
    }
  }
  return {};
}

SqlResult<bool> guards_present(Connection& conn) {
  auto count = query_int64(conn,
                           "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' "
                           "AND name IN ('journal_no_update', 'journal_no_delete')");
  if (!count) return tl::unexpected(std::move(count.error()));
  return *count == 2;
}

}  // namespace hub::journal
