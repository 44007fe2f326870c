/*
 * Wraps SQLite's C calls in owning objects and hands failures back as values. A Connection
 * prepares Statements, either fresh ones that finalise themselves or kept ones lent by its
 * StatementCache; callers then bind, step and read columns. A kept statement's raw handle also
 * sits in a list entry, which moves between the lent-out and the ready list as the statement is
 * taken and dropped, while the hash index points at the entry throughout. Order matters at the
 * end: lent statements go first, then the ready ones, then the database handle.
 */
#include "hub/sqlite.hpp"

#include <sqlite3.h>

#include <functional>
#include <iterator>
#include <utility>

namespace hub {

namespace {

// True when `rest` holds only white space and SQL comments.
bool only_trivia(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size()) {
    const char c = rest[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (rest.substr(i, 2) == "--") {
      const auto eol = rest.find('\n', i);
      // A line comment without a line break runs to the end of the text, so nothing can follow it.
      if (eol == std::string_view::npos) return true;
      i = eol + 1;
    } else if (rest.substr(i, 2) == "/*") {
      const auto end = rest.find("*/", i + 2);
      if (end == std::string_view::npos) return true;
      i = end + 2;
    } else {
      // Anything else counts as a further statement, even a lone semicolon: "SELECT 1;;" leaves
      // ";" behind the first statement and is refused.
      return false;
    }
  }
  return true;
}

// Copies SQLite's message into the result, because SQLite may overwrite its own buffer at the next
// call on the connection. Call it right after the failing call; without a handle only the generic
// text for `rc` is available.
SqlFailure failure_of(sqlite3* db, int rc) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int extended = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  // The low byte of an extended code is the primary one: 1555 is 6 * 256 + 19, so `code` becomes
  // 19.
  return SqlFailure{rc & 0xff, extended, message != nullptr ? message : sqlite3_errstr(rc),
                    db != nullptr ? sqlite3_system_errno(db) : 0};
}

}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      db_(other.db_),
      home_(std::exchange(other.home_, nullptr)),
      kept_(other.kept_) {}

// Lets go of the statement held so far before taking over the other's. Clearing the source's stmt_
// is what keeps one handle from being finalised or given back twice.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    home_ = std::exchange(other.home_, nullptr);
    kept_ = other.kept_;
  }
  return *this;
}

Statement::~Statement() { release(); }

// A kept statement goes back to its cache, which still owns the handle; any other is finalised
// here. Both pointers are cleared after, so a second call does nothing.
void Statement::release() noexcept {
  if (stmt_ == nullptr) return;
  if (home_ != nullptr) {
    home_->give_back(kept_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  home_ = nullptr;
}

SqlFailure Statement::failure(int rc) const { return failure_of(db_, rc); }

SqlResult<void> Statement::bind(int index, std::string_view text) {
  // A non-null pointer even for an empty text, so it binds as '' and not NULL.
  const char* data = text.empty() ? "" : text.data();
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
  // away before the first step.
  const int rc = sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return tl::unexpected(failure(rc));
  return {};
}

SqlResult<void> Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return tl::unexpected(failure(rc));
  return {};
}

SqlResult<void> Statement::bind_bytes(int index, std::span<const std::uint8_t> bytes) {
  // A null pointer would bind NULL whatever the length, so an empty span points at this byte
  // instead and binds as a zero-length blob.
  static const std::uint8_t empty = 0;
  const void* data = bytes.empty() ? &empty : bytes.data();
  const int rc = sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return tl::unexpected(failure(rc));
  return {};
}

SqlResult<void> Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return tl::unexpected(failure(rc));
  return {};
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

SqlResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The failure is read before the reset, while the connection still holds the details of this
  // step.
  SqlFailure f = failure(rc);
  sqlite3_reset(stmt_);
  return tl::unexpected(std::move(f));
}

// Steps past any rows until done, then resets so the statement can run again with the same
// bindings. On failure step has already reset it.
SqlResult<void> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return tl::unexpected(std::move(more.error()));
    if (!*more) break;
  }
  sqlite3_reset(stmt_);
  return {};
}

void Statement::reset() { sqlite3_reset(stmt_); }
void Statement::clear_bindings() { sqlite3_clear_bindings(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

ColumnType Statement::column_type(int column) const {
  return static_cast<ColumnType>(sqlite3_column_type(stmt_, column));
}

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string_view Statement::column_text(int column) const {
  // The text is asked for before its length: this call may convert the value, and the byte count
  // must describe the converted form.
  const auto* p = sqlite3_column_text(stmt_, column);
  const int n = sqlite3_column_bytes(stmt_, column);
  if (p == nullptr) return {};
  return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)};
}

std::optional<std::string_view> Statement::text_column(int column) const {
  // The connection is used by one thread at a time, so the row's own value
  // may be read in place.
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  if (sqlite3_value_type(value) != SQLITE_TEXT) return std::nullopt;
  const auto* p = sqlite3_value_text(value);
  if (p == nullptr) return std::string_view{};
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

std::optional<std::int64_t> Statement::integer_column(int column) const {
  sqlite3_value* value = sqlite3_column_value(stmt_, column);
  if (sqlite3_value_type(value) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_value_int64(value);
}

std::span<const std::uint8_t> Statement::column_bytes(int column) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int n = sqlite3_column_bytes(stmt_, column);
  // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both read as an
  // empty span; column_type tells them apart.
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(n)};
}

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "";
}

std::string_view Statement::sql() const {
  const char* s = sqlite3_sql(stmt_);
  return s != nullptr ? s : "";
}

// ---- Connection ----

Connection::Connection(sqlite3* db) : db_(db), kept_(std::make_unique<StatementCache>(kKeptStatements)) {}

// Only the pointer to the cache moves, so the address in a lent statement's home_ stays valid. The
// source is left with neither handle nor cache.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), kept_(std::move(other.kept_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The old connection is closed while its cache still exists, since the ready statements must
    // be finalised through it. Statements lent by that cache must be gone by now: the assignment
    // to kept_ below destroys it.
    close();
    db_ = std::exchange(other.db_, nullptr);
    kept_ = std::move(other.kept_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
  drop_kept();
  if (db_ != nullptr) {
    // The _v2 form lets statements still alive finish the close when they go.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

SqlResult<Connection> Connection::open(const std::string& filename, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(filename.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. The message is read from it
    // first, then it is closed; closing a null handle does nothing.
    SqlFailure f = failure_of(db, rc);
    sqlite3_close_v2(db);
    return tl::unexpected(std::move(f));
  }
  // From here on result codes arrive in extended form, which is why failures mask them down to the
  // primary code.
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

SqlFailure Connection::failure(int rc) const { return failure_of(db_, rc); }

SqlResult<void> Connection::execute_batch(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  SqlFailure f{rc & 0xff, sqlite3_extended_errcode(db_), message != nullptr ? message : sqlite3_errstr(rc),
               sqlite3_system_errno(db_)};
  // SQLite allocated the message, so it is freed here, after SqlFailure has copied it.
  sqlite3_free(message);
  return tl::unexpected(std::move(f));
}

SqlResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return tl::unexpected(failure(rc));
  // SQLite reports success without a statement when the text is empty or holds only comments.
  if (stmt == nullptr) return tl::unexpected(SqlFailure::library("No statement in the SQL text"));
  // `tail` points just past the first statement, so the remainder of the text can be checked for a
  // second one.
  const auto used = static_cast<std::size_t>(tail - sql.data());
  if (!only_trivia(sql.substr(used))) {
    sqlite3_finalize(stmt);
    return tl::unexpected(SqlFailure::library("Multiple statements provided"));
  }
  return Statement(stmt, db_, nullptr, {});
}

SqlResult<Statement> Connection::prepare_kept(std::string_view sql) {
  // A default-constructed or moved-from connection has no cache.
  if (!kept_) return prepare(sql);
  return kept_->take(*this, sql);
}

void Connection::drop_kept() noexcept {
  if (kept_) kept_->clear();
}

std::size_t Connection::kept_statements() const { return kept_ ? kept_->size() : 0; }

// SQLite turns autocommit off between BEGIN and the matching COMMIT or ROLLBACK.
bool Connection::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

// ---- StatementCache ----

KeptStatements::iterator StatementCache::find_ready(std::size_t hash, std::string_view sql) {
  auto [first, last] = by_hash_.equal_range(hash);
  KeptStatements::iterator found = ready_.end();
  for (auto it = first; it != last; ++it) {
    const KeptStatements::iterator entry = it->second;
    // Different texts can share a hash, so the text itself decides; entries lent out stay in the
    // index and are passed over.
    if (entry->in_use || entry->sql != sql) continue;
    // A higher `returned` means given back later: of two free copies numbered 7 and 12, 12 is
    // taken.
    if (found == ready_.end() || entry->returned > found->returned) found = entry;
  }
  return found;
}

SqlResult<Statement> StatementCache::take(Connection& conn, std::string_view sql) {
  // Picks one of 64 slots from the text's address. The shift drops the low three bits, so
  // addresses within the same 8 bytes share a slot; a clash merely overwrites the hint.
  Hashed& hint = hashed_[(reinterpret_cast<std::uintptr_t>(sql.data()) >> 3) % hashed_.size()];
  const bool hinted = hint.data == sql.data() && hint.size == sql.size();
  std::size_t hash = hinted ? hint.hash : std::hash<std::string_view>{}(sql);
  KeptStatements::iterator found = find_ready(hash, sql);
  // A miss under a hinted hash may mean the buffer now holds other text, so the hash is computed
  // from the present text before a new statement is prepared under it.
  if (found == ready_.end() && hinted) {
    hash = std::hash<std::string_view>{}(sql);
    found = find_ready(hash, sql);
  }
  hint = Hashed{sql.data(), sql.size(), hash};
  if (found != ready_.end()) {
    found->in_use = true;
    // Splicing relinks the node without allocating, so `found` and the index's iterator to it stay
    // valid.
    in_use_.splice(in_use_.begin(), ready_, found);
    return Statement(found->stmt, conn.handle(), this, found);
  }
  auto prepared = conn.prepare(sql);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  // Until home_ is set below, `prepared` alone owns the handle. If either allocation throws, the
  // caller still gets a working statement, which is finalised when dropped.
  try {
    in_use_.push_front(KeptStatement{std::string(sql), hash, prepared->stmt_, 0, true});
  } catch (...) {
    return std::move(*prepared);  // not kept: finalised when dropped
  }
  try {
    by_hash_.emplace(hash, in_use_.begin());
  } catch (...) {
    // An entry missing from the index could not be found again, so it is taken out of the list
    // too.
    in_use_.pop_front();
    return std::move(*prepared);
  }
  prepared->home_ = this;
  prepared->kept_ = in_use_.begin();
  return std::move(*prepared);
}

// Removes this very entry from the index, not others with the same hash. It reads entry->hash, so
// it must run before the entry leaves its list.
void StatementCache::forget(KeptStatements::iterator entry) noexcept {
  auto [first, last] = by_hash_.equal_range(entry->hash);
  for (auto it = first; it != last; ++it) {
    if (it->second == entry) {
      by_hash_.erase(it);
      break;
    }
  }
}

void StatementCache::give_back(KeptStatements::iterator entry) noexcept {
  // The reset comes first because SQLite refuses new bindings on a statement in mid-run, and it
  // also ends any read the statement held open.
  sqlite3_reset(entry->stmt);
  sqlite3_clear_bindings(entry->stmt);
  entry->in_use = false;
  entry->returned = ++returned_;
  ready_.splice(ready_.begin(), in_use_, entry);
  // The list runs from latest to earliest return, so the back is the least recently used. With a
  // capacity of 0 the statement just returned is itself finalised.
  while (ready_.size() > capacity_) {
    const KeptStatements::iterator oldest = std::prev(ready_.end());
    forget(oldest);
    sqlite3_finalize(oldest->stmt);
    ready_.pop_back();
  }
}

// Entries in in_use_ stay listed and indexed, because their statements still point at them and
// will come back through give_back.
void StatementCache::clear() noexcept {
  for (auto entry = ready_.begin(); entry != ready_.end(); ++entry) {
    forget(entry);
    sqlite3_finalize(entry->stmt);
  }
  ready_.clear();
}

// ---- helpers ----

SqlResult<std::int64_t> query_int64(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return tl::unexpected(std::move(stmt.error()));
  auto row = stmt->step();
  if (!row) return tl::unexpected(std::move(row.error()));
  if (!*row) return tl::unexpected(SqlFailure::library("Query returned no rows"));
  return stmt->column_int64(0);
}

}  // namespace hub
