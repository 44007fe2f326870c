/*
 * Runs the store against real SQLite files in temporary folders and pins what callers see of it:
 * opening, transactions, schema constraints and statement reuse. Most tests get a store from
 * `open_ok`, send SQL through `run`, which turns an SQLite failure into a hub error, and compare
 * the error's debug text with the expected string. The raw helper connections stand beside the
 * store where a test must prepare, lock or inspect a file without `open_store`. Many expected
 * strings are SQLite's own messages, so a change to a constraint's text in the schema shows up
 * here.
 */
#include "hub/store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "tests/hub/support.hpp"

using hub::HubError;
using hub::testing::TempDir;

namespace {

// Throws instead of using ASSERT, because the gtest ASSERT macros work only in functions that
// return void. The store is moved out of the result, so the caller becomes its owner and closing
// follows the caller's scope.
hub::Store open_ok(const std::filesystem::path& path) {
  auto store = hub::open_store(path);
  if (!store) throw std::runtime_error("open failed: " + hub::debug_text(store.error()));
  return std::move(*store);
}

// Runs `sql` on the store and maps a failure the way every store module does.
hub::HubResult<void> run(hub::Store& store, const std::string& sql) {
  // The string may hold several statements separated by semicolons; one failure among them makes
  // the whole call an error.
  auto done = store.connection().execute_batch(sql.c_str());
  if (!done) return tl::unexpected(hub::map_sql_error(done.error()));
  return {};
}

std::string outcome(const hub::HubResult<void>& r) { return r ? "ok" : hub::debug_text(r.error()); }

}  // namespace

// `user_version` and the WAL mode are stored in the file, but `foreign_keys` is a setting of each
// connection, so it is read through the store's own connection. The last check shows that creating
// the schema leaves no transaction open.
TEST(OpenStore, NewFileIsCreatedAtVersion37InWalMode) {
  TempDir dir;
  auto store = hub::open_store(dir.file("hub.sqlite"));
  ASSERT_TRUE(store) << store.error();
  auto& conn = store->connection();
  EXPECT_EQ(hub::testing::int_of(conn, "PRAGMA user_version"), 37);
  EXPECT_EQ(hub::testing::text_of(conn, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(hub::testing::int_of(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_FALSE(conn.in_transaction());
}

TEST(OpenStore, CurrentFileOpensWithoutWriting) {
  TempDir dir;
  const auto path = dir.file("hub.sqlite");
  { open_ok(path); }
  // The store opened in the block above is closed by now, which lets SQLite fold the WAL back into
  // the main file. Reading the bytes while it was still open could compare an unsettled file.
  const std::string before = hub::testing::file_bytes(path);
  for (int round = 0; round < 2; ++round) {
    auto store = hub::open_store(path);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(sqlite3_total_changes(store->connection().handle()), 0);
    EXPECT_EQ(hub::testing::int_of(store->connection(), "PRAGMA user_version"), 37);
  }
  // Each round's store is destroyed at the end of the loop body, so this comparison also covers
  // what closing does to the file.
  EXPECT_EQ(hub::testing::file_bytes(path), before);
}

TEST(OpenStore, RefusesFilesItCannotUse) {
  TempDir dir;
  const auto newer = dir.file("newer.sqlite");
  {
    // The block closes this connection before `open_store` touches the file. The table `kept` is
    // there so that the end of the test can tell an untouched file from one that got the schema.
    auto conn = hub::testing::raw_open(newer);
    // 38 is one above the program's 37, the smallest version that must be refused.
    hub::testing::exec(conn, "PRAGMA journal_mode = WAL; CREATE TABLE kept (x); PRAGMA user_version = 38;");
  }
  struct Row {
    std::string name;
    std::filesystem::path path;
    std::string want;
  };
  // An in-memory database cannot use WAL, so it answers "memory" to the request. The NUL row
  // passes the length 5 explicitly: built from the bare literal, the string would stop at "hub"
  // and the NUL would never reach `open_store`.
  const Row rows[] = {
      {"newer schema", newer, "Sqlite(\"store schema 38 is newer than this program (37)\")"},
      {"no WAL", ":memory:", "Sqlite(\"journal mode is memory, not WAL\")"},
      {"missing folder", dir.file("no/such/folder/hub.sqlite"), "Sqlite(\"unable to open database file\")"},
      {"NUL in path", std::string("hub\0x", 5), "Sqlite(\"the books path holds a NUL byte\")"},
  };
  for (const auto& row : rows) {
    auto store = hub::open_store(row.path);
    ASSERT_FALSE(store) << row.name;
    EXPECT_EQ(hub::debug_text(store.error()), row.want) << row.name;
  }
  // Opened raw, since the store refuses this file. Version 38 and a single schema entry, the table
  // `kept`, show that the refusal changed nothing.
  auto conn = hub::testing::raw_open(newer);
  EXPECT_EQ(hub::testing::int_of(conn, "PRAGMA user_version"), 38);
  EXPECT_EQ(hub::testing::int_of(conn, "SELECT count(*) FROM sqlite_master"), 1);
}

// The match ignores case but covers the whole text: a prefix ("wa"), a longer word ("wall") and a
// leading space all fail.
TEST(OpenStore, JournalModeAnswerIsWalInAnyCase) {
  for (const char* yes : {"wal", "WAL", "Wal"}) EXPECT_TRUE(hub::detail::is_wal(yes)) << yes;
  for (const char* no : {"", "wa", "wall", "delete", "memory", " wal"}) EXPECT_FALSE(hub::detail::is_wal(no)) << no;
}

TEST(Transaction, DroppedGuardRollsBackAndCommitKeeps) {
  TempDir dir;
  auto store = open_ok(dir.file("hub.sqlite"));
  {
    auto tx = hub::begin_immediate(store);
    ASSERT_TRUE(tx) << tx.error();
    // Both rows succeed inside the transaction. When the next insert repeats key 'a', SQLite
    // undoes only that statement, so these two rows are still pending until the guard goes.
    ASSERT_TRUE(run(store, "INSERT INTO settings (key, value) VALUES ('a', '1'), ('b', '2')"));
    // An operation that fails after its rows returns early and drops the guard.
    ASSERT_FALSE(run(store, "INSERT INTO settings (key, value) VALUES ('a', 'again')"));
  }
  EXPECT_FALSE(store.connection().in_transaction());
  EXPECT_EQ(hub::testing::int_of(store.connection(), "SELECT count(*) FROM settings"), 0);

  {
    auto tx = hub::begin_immediate(store);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(run(store, "INSERT INTO settings (key, value) VALUES ('c', '3')"));
    // Commit takes the guard by move. The moved-from `tx` is still destroyed at the end of the
    // block and must not undo the work, which the count below confirms.
    auto done = hub::commit(std::move(*tx));
    ASSERT_TRUE(done) << done.error().message;
  }
  // One row, not three: 'c' was committed, while 'a' and 'b' went with the dropped guard.
  EXPECT_EQ(hub::testing::int_of(store.connection(), "SELECT count(*) FROM settings"), 1);
}

TEST(Transaction, FailedCommitIsRolledBack) {
  TempDir dir;
  auto store = open_ok(dir.file("hub.sqlite"));
  // A deferred foreign key is checked only at COMMIT, so the commit itself fails.
  ASSERT_TRUE(run(store, "CREATE TABLE later (product TEXT REFERENCES products (id) DEFERRABLE INITIALLY DEFERRED)"));
  {
    auto tx = hub::begin_immediate(store);
    ASSERT_TRUE(tx);
    // This insert succeeds although no product 'nowhere' exists, because the reference is
    // deferred.
    ASSERT_TRUE(run(store, "INSERT INTO later VALUES ('nowhere')"));
    auto done = hub::commit(std::move(*tx));
    ASSERT_FALSE(done);
    // Commit hands back the raw SQL error, so the test maps it itself, as `run` does for
    // statements.
    EXPECT_EQ(hub::debug_text(hub::map_sql_error(done.error())), "Sqlite(\"FOREIGN KEY constraint failed\")");
  }
  // SQLite leaves the transaction open when COMMIT fails on a deferred key. Without an explicit
  // rollback the connection would still be in a transaction here and the row would still be
  // visible to it.
  EXPECT_FALSE(store.connection().in_transaction());
  EXPECT_EQ(hub::testing::int_of(store.connection(), "SELECT count(*) FROM later"), 0);
}

TEST(Transaction, WaitsForTheBusyTimeoutThenFails) {
  TempDir dir;
  const auto path = dir.file("hub.sqlite");
  auto store = open_ok(path);
  auto other = hub::testing::raw_open(path);
  // The second connection takes the write lock and holds it. SQLite allows one writer at a time,
  // in WAL mode too, so the store's own BEGIN IMMEDIATE has to wait.
  hub::testing::exec(other, "BEGIN IMMEDIATE;");

  // The steady clock cannot jump when the system time is adjusted, so the measured wait is real
  // elapsed time.
  const auto start = std::chrono::steady_clock::now();
  auto tx = hub::begin_immediate(store);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(tx);
  EXPECT_EQ(hub::debug_text(tx.error()), "Sqlite(\"database is locked\")");
  EXPECT_GE(waited, std::chrono::milliseconds(4500));  // it retried instead of failing at once
  hub::testing::exec(other, "ROLLBACK;");
  // With the lock released the same store can begin again, so the timeout did not spoil its
  // connection. The returned guard is a temporary and is dropped at the end of this statement.
  EXPECT_TRUE(hub::begin_immediate(store));
}

TEST(Constraints, ReachTheCallerAsTheirError) {
  TempDir dir;
  auto store = open_ok(dir.file("hub.sqlite"));
  // These rows are written outside the transactions of the loop below, so every case finds them.
  // Parents come before children because foreign keys are enforced: product 'p1' before movement
  // 'm1', and 'm1' before its lot.
  ASSERT_TRUE(run(store,
                  "INSERT INTO documents (id, kind, number, total_minor, currency) VALUES ('s1', 'sale', 'V-1', 100, 'DZD');"
                  "INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES ('p1', 'Lait', 'حليب', 'T19', 0);"
                  "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)"
                  " VALUES ('m1', 'p1', 'w1', 'receipt', 1000, 's1', 0);"
                  "INSERT INTO returnables (id, name_fr, name_ar) VALUES ('r1', 'Casier', 'صندوق');"
                  "INSERT INTO deliveries (id, sale, day, driver, vehicle, address, note, status, command, digest,"
                  " created_ms, updated_ms) VALUES ('d1', 's1', 1, '', '', '', '', 'planned', 'c1', 0, 0, 0);"
                  "INSERT INTO lots (movement, lot, qty_milli, at_ms) VALUES ('m1', 'L1', 1000, 0);"));
  struct Row {
    const char* name;
    const char* sql;
    std::string want;
  };
  // SQLite adds the constraint's own text to this message, and each row appends that text and the
  // closing quote. For example, `check` plus `id = 1")` gives Sqlite("CHECK constraint failed: id
  // = 1").
  const std::string check = "Sqlite(\"CHECK constraint failed: ";
  // Broken uniqueness arrives as Conflict; CHECK, foreign key and journal failures keep SQLite's
  // message. Each case should break one rule only: the second delivery of a command uses a new
  // sale 's3', so the repeated 'c1' is what fails, and the bad status comes with a new sale and
  // command. The journal cases insert a row first, so that UPDATE and DELETE have something to
  // touch.
  const Row rows[] = {
      {"primary key", "INSERT INTO settings VALUES ('k', 'v'); INSERT INTO settings VALUES ('k', 'w')", "Conflict"},
      {"unique number", "INSERT INTO documents (id, kind, number, total_minor, currency) VALUES ('s2', 'sale', 'V-1', 1, 'DZD')",
       "Conflict"},
      {"partner kind", "INSERT INTO partners (id, kind, name, terms, created_ms) VALUES ('x', 'friend', 'n', 'limit', 0)",
       check + "kind IN ('customer', 'supplier')\")"},
      {"partner terms", "INSERT INTO partners (id, kind, name, terms, created_ms) VALUES ('x', 'customer', 'n', 'later', 0)",
       check + "terms IN ('cash_only', 'unlimited', 'limit')\")"},
      {"price of unknown product", "INSERT INTO prices VALUES ('p9', 'u', 1000, 5, 'DZD')",
       "Sqlite(\"FOREIGN KEY constraint failed\")"},
      {"second delivery of a sale", "INSERT INTO deliveries (id, sale, day, driver, vehicle, address, note, status, command,"
       " digest, created_ms, updated_ms) VALUES ('d2', 's1', 1, '', '', '', '', 'planned', 'c2', 0, 0, 0)", "Conflict"},
      {"second delivery of a command", "INSERT INTO documents (id, kind, number, total_minor, currency) VALUES ('s3', 'sale', 'V-3', 1, 'DZD');"
       "INSERT INTO deliveries (id, sale, day, driver, vehicle, address, note, status, command, digest, created_ms,"
       " updated_ms) VALUES ('d3', 's3', 1, '', '', '', '', 'planned', 'c1', 0, 0, 0)", "Conflict"},
      {"delivery status", "INSERT INTO documents (id, kind, number, total_minor, currency) VALUES ('s4', 'sale', 'V-4', 1, 'DZD');"
       "INSERT INTO deliveries (id, sale, day, driver, vehicle, address, note, status, command, digest, created_ms,"
       " updated_ms) VALUES ('d4', 's4', 1, '', '', '', '', 'lost', 'c4', 0, 0, 0)",
       check + "status IN ('planned', 'on_the_way', 'delivered', 'failed', 'cancelled')\")"},
      {"returnable qty 0", "INSERT INTO returnable_moves (id, customer, returnable, qty, day, at_ms) VALUES ('rm', 'c', 'r1', 0, 1, 0)",
       check + "qty <> 0\")"},
      {"refund of 0", "INSERT INTO refunds (credit_note, method, amount_minor, currency, day) VALUES ('s1', 'cash', 0, 'DZD', 1)",
       check + "amount_minor > 0\")"},
      {"cheque debit of 0", "INSERT INTO cheque_debits (cheque, seq, number, amount_minor, currency, day) VALUES ('q', 1, 'n', 0, 'DZD', 1)",
       check + "amount_minor <> 0\")"},
      {"expense of 0", "INSERT INTO expenses (id, day, category, label, amount_minor, currency, method, at_ms, digest)"
       " VALUES ('e', 1, 'c', 'l', 0, 'DZD', 'cash', 0, 0)", check + "amount_minor > 0\")"},
      {"opening balance of 0", "INSERT INTO opening_balances (customer, day, amount_minor, currency, at_ms) VALUES ('c', 1, 0, 'DZD', 0)",
       check + "amount_minor <> 0\")"},
      {"warehouse kind", "INSERT INTO warehouses (id, name, created_ms, kind) VALUES ('w', 'n', 0, 'truck')",
       check + "kind IN ('depot', 'van')\")"},
      {"lot twice", "INSERT INTO lots (movement, lot, qty_milli, at_ms) VALUES ('m1', 'L1', 5, 0)", "Conflict"},
      {"lot of unknown movement", "INSERT INTO lots (movement, lot, qty_milli, at_ms) VALUES ('m9', 'L1', 5, 0)",
       "Sqlite(\"FOREIGN KEY constraint failed\")"},
      {"second clock row", "INSERT INTO hub_clock VALUES (2, 0)", check + "id = 1\")"},
      {"journal update", "INSERT INTO journal (key, payload, prev, hash) VALUES ('k1', '{}', '', 'h'); UPDATE journal SET hash = 'x'",
       "Sqlite(\"the journal is never changed\")"},
      {"journal delete", "INSERT INTO journal (key, payload, prev, hash) VALUES ('k2', '{}', '', 'h'); DELETE FROM journal",
       "Sqlite(\"the journal is never changed\")"},
      {"journal insert", "INSERT INTO journal (key, payload, prev, hash) VALUES ('k3', '{}', '', 'h')", "ok"},
  };
  for (const auto& row : rows) {
    // Each row in its own transaction, rolled back, so rows do not meet.
    auto tx = hub::begin_immediate(store);
    ASSERT_TRUE(tx);
    EXPECT_EQ(outcome(run(store, row.sql)), row.want) << row.name;
  }
}

// Unlike the constraint table above, these rows run without a transaction around them, so each
// successful one stays and the order of the table matters.
TEST(Constraints, PurchaseOnceAndOneOpenSession) {
  TempDir dir;
  auto store = open_ok(dir.file("hub.sqlite"));
  const char* doc = "INSERT INTO documents (id, kind, number, total_minor, currency, supplier, supplier_number) VALUES ";
  struct Row {
    std::string sql;
    std::string want;
  };
  // 'b' repeats supplier 'sup' and invoice 'FA-1' of 'a' and conflicts; 'c' has the same invoice
  // number from another supplier and passes. Session 's2' conflicts because 's1' is still open on
  // drawer 'd'; once the UPDATE closes 's1', 's3' may open on the same drawer.
  const Row rows[] = {
      {std::string(doc) + "('a', 'purchase', 'A-1', 1, 'DZD', 'sup', 'FA-1')", "ok"},
      {std::string(doc) + "('b', 'purchase', 'A-2', 1, 'DZD', 'sup', 'FA-1')", "Conflict"},
      {std::string(doc) + "('c', 'purchase', 'A-3', 1, 'DZD', 'other', 'FA-1')", "ok"},
      {std::string(doc) + "('d', 'sale', 'V-1', 1, 'DZD', 'sup', 'FA-1')", "ok"},  // only purchases are covered
      {std::string(doc) + "('e', 'sale', 'V-2', 1, 'DZD', '', '')", "ok"},
      {std::string(doc) + "('f', 'sale', 'V-3', 1, 'DZD', '', '')", "ok"},
      {"INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency) VALUES ('s1', 'd', 'u', 0, 0, 'DZD')",
       "ok"},
      {"INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency) VALUES ('s2', 'd', 'u', 1, 0, 'DZD')",
       "Conflict"},
      {"UPDATE cash_sessions SET closed_at_ms = 5, closed_by = 'u' WHERE id = 's1'", "ok"},
      {"INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency) VALUES ('s3', 'd', 'u', 6, 0, 'DZD')",
       "ok"},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(run(store, row.sql)), row.want) << row.sql;
}

TEST(StatementCache, TheConnectionKeepsItsStatementsBySqlText) {
  TempDir dir;
  auto store = open_ok(dir.file("hub.sqlite"));
  hub::testing::exec(store.connection(), "INSERT INTO settings (key, value) VALUES ('k', 'v')");
  // Kept only to compare addresses after the statement has gone back to the connection; it is
  // never used to run anything.
  sqlite3_stmt* first = nullptr;
  {
    auto s = store.connection().prepare_kept("SELECT value FROM settings WHERE key = ?1");
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->bind(1, std::string_view("k")));
    first = s->handle();
    // The same text while the first is in use is a second statement.
    auto t = store.connection().prepare_kept("SELECT value FROM settings WHERE key = ?1");
    ASSERT_TRUE(t);
    EXPECT_NE(t->handle(), first);
  }
  // Both statements went back when the block ended. Locals are destroyed in reverse order, so `t`
  // was returned first and `s` last, which decides the handle handed out next.
  EXPECT_EQ(store.connection().kept_statements(), 2u);
  {
    auto again = store.connection().prepare_kept("SELECT value FROM settings WHERE key = ?1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->handle(), first);  // the most recently returned of the two
    EXPECT_EQ(sqlite3_bind_parameter_count(again->handle()), 1);
    EXPECT_EQ(sqlite3_sql(again->handle()), std::string("SELECT value FROM settings WHERE key = ?1"));
    // Bindings were cleared on the way back: ?1 is NULL, so no row ('k' has one).
    auto row = again->step();
    ASSERT_TRUE(row);
    EXPECT_FALSE(*row);
  }
  // Every text is different and each statement is returned at the end of its round, so four more
  // than the limit are offered. The count must stop at the limit instead of growing with each new
  // query.
  for (std::size_t i = 0; i < hub::kKeptStatements + 4; ++i) {
    auto s = store.connection().prepare_kept("SELECT " + std::to_string(i));
    ASSERT_TRUE(s);
  }
  EXPECT_EQ(store.connection().kept_statements(), hub::kKeptStatements);
}

TEST(Statement, OneStatementPerPrepare) {
  TempDir dir;
  auto store = open_ok(dir.file("hub.sqlite"));
  struct Row {
    const char* sql;
    std::string want;
  };
  // Whitespace and comments after the semicolon do not count as a second statement, but real SQL
  // there is refused rather than silently ignored.
  const Row rows[] = {
      {"SELECT 1", "ok"},
      {"SELECT 1;  -- trailing comment\n", "ok"},
      {"SELECT 1; SELECT 2", "Multiple statements provided"},
      {"SELEC 1", "near \"SELEC\": syntax error"},
  };
  for (const auto& row : rows) {
    auto s = store.prepare(row.sql);
    EXPECT_EQ(s ? "ok" : s.error().message, row.want) << row.sql;
  }
}
