#pragma once
// A thin RAII layer over the SQLite C API: one connection, its prepared
// statements, and the failure value they report. No ORM: callers write their
// SQL and bind every value as a parameter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <tl/expected.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace hub {

// A failure of the database layer, before it is mapped into a HubError.
struct SqlFailure {
  int code = 0;           // SQLite primary result code; 0 for a failure of this layer itself
  int extended_code = 0;  // SQLite extended result code (1555 primary key, 2067 unique); 0 as above
  std::string message;    // SQLite's message, or this layer's own text
  int system_errno = 0;   // the system's error of the file call that failed (SQLITE_IOERR, SQLITE_CANTOPEN); else 0

  // A failure found by this layer, not by SQLite (no result code).
  static SqlFailure library(std::string text) { return SqlFailure{0, 0, std::move(text), 0}; }
  bool operator==(const SqlFailure&) const = default;
};

template <typename T>
using SqlResult = tl::expected<T, SqlFailure>;

// SQLite storage classes of a column value.
enum class ColumnType { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };

class StatementCache;

// A statement kept by a StatementCache, in use or not. The cache's own; a
// statement taken out points at its entry so that going back allocates nothing.
struct KeptStatement {
  std::string sql;              // the text it was prepared from
  std::size_t hash = 0;         // of `sql`, computed once when it was prepared
  sqlite3_stmt* stmt = nullptr;
  std::uint64_t returned = 0;   // the cache's count of give-backs when it last came back
  bool in_use = false;
};
using KeptStatements = std::list<KeptStatement>;

// A prepared statement. Move-only; finalised when dropped, or handed back to
// the statement cache it came from (see Connection::prepare_kept). A statement
// must not outlive the connection that prepared it.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds by position, ?1 first. SQLite keeps its own copy of texts and bytes;
  // an empty text binds as an empty text, never as NULL.
  SqlResult<void> bind(int index, std::string_view text);
  SqlResult<void> bind(int index, std::int64_t value);
  SqlResult<void> bind_bytes(int index, std::span<const std::uint8_t> bytes);
  SqlResult<void> bind_null(int index);
  int parameter_count() const;

  // One step: true when a row is ready, false when the statement is done.
  SqlResult<bool> step();
  // Runs a statement that returns no rows (or whose rows are not wanted).
  SqlResult<void> run();
  // Makes the statement ready to run again; bindings are kept.
  void reset();
  void clear_bindings();

  // Reads of the current row, by position from 0. They convert nothing; the
  // caller checks column_type first. A text view lives until the next step,
  // reset or read of the same column.
  int column_count() const;
  ColumnType column_type(int column) const;
  std::int64_t column_int64(int column) const;
  std::string_view column_text(int column) const;
  std::span<const std::uint8_t> column_bytes(int column) const;
  std::string column_name(int column) const;
  // The column's type and value in one look at it: none when it holds
  // another type. For scans of large tables.
  std::optional<std::string_view> text_column(int column) const;
  std::optional<std::int64_t> integer_column(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }
  std::string_view sql() const;

 private:
  friend class Connection;
  friend class StatementCache;
  Statement(sqlite3_stmt* stmt, sqlite3* db, StatementCache* home, KeptStatements::iterator kept)
      : stmt_(stmt), db_(db), home_(home), kept_(kept) {}
  SqlFailure failure(int rc) const;
  void release() noexcept;

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  StatementCache* home_ = nullptr;  // the cache that takes the statement back when dropped; null: finalise
  KeptStatements::iterator kept_{};  // its entry in home_, when home_ is set
};

// How many statements a connection keeps prepared for its reads and writes.
inline constexpr std::size_t kKeptStatements = 128;

// One open SQLite connection. Move-only; closed when dropped. Opened without
// SQLite's mutex by the store, so it must be used by one thread at a time.
class Connection {
 public:
  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens `filename` (a path, or a "file:" URI when flags allow) with SQLite's flags.
  static SqlResult<Connection> open(const std::string& filename, int flags);

  // Runs a batch of statements in order, stopping at the first failure.
  SqlResult<void> execute_batch(const char* sql);
  // Prepares exactly one statement; a second statement in `sql` is refused
  // with "Multiple statements provided".
  SqlResult<Statement> prepare(std::string_view sql);
  // The same, from the connection's own cache of kKeptStatements keyed by SQL
  // text (see StatementCache): a statement goes back reset, its bindings
  // cleared, when dropped, and must be dropped before the connection. SQLite
  // prepares a kept statement again by itself when the schema changes.
  SqlResult<Statement> prepare_kept(std::string_view sql);
  // Finalises the kept statements not in use.
  void drop_kept() noexcept;
  std::size_t kept_statements() const;

  // True while a transaction is open on this connection.
  bool in_transaction() const;
  sqlite3* handle() const { return db_; }

  // The failure SQLite reports for result code `rc` on this connection.
  SqlFailure failure(int rc) const;

 private:
  explicit Connection(sqlite3* db);
  void close() noexcept;

  sqlite3* db_ = nullptr;
  // Behind a pointer so that statements taken out keep their way home across a move.
  std::unique_ptr<StatementCache> kept_;
};

// Up to `capacity` prepared statements of one connection, keyed by their SQL
// text; the least recently used is finalised first. A statement taken out is
// not counted among the kept while in use (so one SQL text can be in use
// twice) and goes back, reset and with its bindings cleared, when dropped.
// Statements taken out must be dropped before the cache.
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }

  SqlResult<Statement> take(Connection& conn, std::string_view sql);
  std::size_t size() const { return ready_.size(); }
  std::size_t capacity() const { return capacity_; }
  // Finalises the kept statements; those in use go on and come back as usual.
  void clear() noexcept;

 private:
  friend class Statement;
  void give_back(KeptStatements::iterator entry) noexcept;
  void forget(KeptStatements::iterator entry) noexcept;

  // By the hash of their text, which is passed through as it is.
  struct Unhashed {
    std::size_t operator()(std::size_t hash) const noexcept { return hash; }
  };

  std::size_t capacity_;
  KeptStatements ready_;     // ready to be taken, most recently returned first
  KeptStatements in_use_;  // taken out; an entry moves between the lists, never reallocated
  // Every entry of both lists by the hash of its text, so that a take neither
  // copies the text nor compares it with every kept one. Of several kept
  // statements of one text, the latest returned is taken first.
  std::unordered_multimap<std::size_t, KeptStatements::iterator, Unhashed> by_hash_;
  // The hash last computed for a text at a given address and size: most
  // texts are literals, taken again and again. Only a hint: a text changed
  // in place since is not found under its old hash and is hashed again.
  struct Hashed {
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t hash = 0;
  };
  std::array<Hashed, 64> hashed_{};
  KeptStatements::iterator find_ready(std::size_t hash, std::string_view sql);
  std::uint64_t returned_ = 0;
};

// Reads a one-column, one-row answer ("SELECT EXISTS (...)", "PRAGMA x") as an
// integer; NULL reads as 0. For the store's own checks.
SqlResult<std::int64_t> query_int64(Connection& conn, std::string_view sql);

}  // namespace hub
