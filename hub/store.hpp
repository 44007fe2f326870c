#pragma once
// The open books: hub::Store, how it is opened and brought to the current
// schema, and the one transaction rule every write follows:
//
//   auto tx = hub::begin_immediate(store);        // HubError on failure
//   if (!tx) return tl::unexpected(tx.error());
//   ... checks, reads and writes on store.connection() ...
//   if (auto done = hub::commit(std::move(*tx)); !done)
//     return tl::unexpected(hub::map_sql_error(done.error()));
//
// Any other way out drops the guard, which rolls the transaction back.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "hub/error.hpp"
#include "hub/sqlite.hpp"

namespace hub {

// The schema version of this program's books (SQLite's user_version).
inline constexpr std::int64_t kSchemaVersion = 37;

// Open flags: read-write, create, URI names, no per-connection mutex (0x8046).
inline constexpr int kOpenFlags = 0x8046;
inline constexpr int kBusyTimeoutMs = 5000;

// The open books at schema version 37. Owns its connection alone; the
// connection closes when the store is dropped. Move-only. Not thread-safe:
// the caller serialises every use (the books mutex of the shared state).
class OnHandTally;
class AccountTally;
struct TallyWatch;

class Store {
 public:
  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  Connection& connection() { return *conn_; }

  // A statement for one use, finalised when dropped. Statements kept between
  // uses are the connection's (Connection::prepare_kept).
  SqlResult<Statement> prepare(std::string_view sql) { return conn_->prepare(sql); }

  // The in-memory sums of stock movements (tallies.hpp), for reads only.
  OnHandTally& on_hand_tally() { return *on_hand_; }
  // The in-memory sums of sales on account per customer (tallies.hpp).
  AccountTally& account_tally() { return *accounts_; }
  // What this connection wrote to the tallied tables (tallies.hpp).
  TallyWatch& watch() { return *watch_; }

 private:
  friend HubResult<Store> check_schema(Connection conn);
  explicit Store(Connection conn);

  // Behind pointers so that a moved store keeps statements' back-references valid.
  std::unique_ptr<Connection> conn_;
  std::unique_ptr<TallyWatch> watch_;
  std::unique_ptr<OnHandTally> on_hand_;
  std::unique_ptr<AccountTally> accounts_;
};

// Opens or creates the books file at `path`: flags above, 5-second busy
// timeout, WAL (a file that will not switch is refused), foreign keys on, and
// an older file migrated to version 37 in one transaction. A failed open
// leaves the file as it was. The caller holds the only reference to the store.
HubResult<Store> open_store(const std::filesystem::path& path);

// A second connection to books another Store holds open, for reads only
// (PRAGMA query_only): the lists read on it inside a read transaction of
// their own (read_beside in tallies.hpp) without holding the books. Its
// running sums also read and answer inside that transaction, whose rows are
// all committed. The books must be at version 37 already.
HubResult<Store> open_reader(const std::filesystem::path& path);

// Used by open_store: switches foreign keys on, checks user_version and
// migrates an older file; returns the connection inside a Store, or closes it.
HubResult<Store> check_schema(Connection conn);

// The guard of one immediate transaction. Dropped while the transaction is
// still open, it rolls it back (a failure of the rollback is ignored). It
// refers to the store's connection and must be dropped before the store.
class Transaction {
 public:
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { rollback_if_open(); }

 private:
  friend HubResult<Transaction> begin_immediate(Store& store);
  friend SqlResult<void> commit(Transaction guard);
  explicit Transaction(Connection* conn) : conn_(conn) {}
  void rollback_if_open() noexcept;

  Connection* conn_ = nullptr;  // null once committed or moved from
};

// The guard of one deferred transaction that only reads: one state of the
// file for every read inside it. Dropped before commit(), it rolls back (a
// failure of the rollback is ignored).
class ReadTransaction {
 public:
  static HubResult<ReadTransaction> begin(Connection& conn);
  ReadTransaction(ReadTransaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ReadTransaction& operator=(ReadTransaction&&) = delete;
  ~ReadTransaction();

  HubResult<void> commit();

 private:
  explicit ReadTransaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;  // null once committed or moved from
};

// Runs "BEGIN IMMEDIATE": the write lock is taken at once, waiting up to the
// busy timeout for another connection. Never called inside another
// transaction on the same connection.
HubResult<Transaction> begin_immediate(Store& store);

// Runs "COMMIT" and drops the guard; when the commit fails the transaction is
// still open and the drop rolls it back. The caller maps the failure with
// map_sql_error.
SqlResult<void> commit(Transaction guard);

// Column checks of the migration: does `payments` have `session`, does
// `documents` have `correction`.
SqlResult<bool> has_payments_session(Connection& conn);
SqlResult<bool> has_documents_correction(Connection& conn);

namespace detail {
// The journal-mode answer that open_store accepts: "wal" in any letter case.
bool is_wal(std::string_view answer);
}  // namespace detail

}  // namespace hub
