#include "hub/store.hpp"

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "hub/migrations.hpp"
#include "hub/tallies.hpp"

namespace hub {

static_assert(kOpenFlags == (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));

// ---- Store ----

Store::Store(Connection conn)
    : conn_(std::make_unique<Connection>(std::move(conn))),
      watch_(std::make_unique<TallyWatch>()),
      on_hand_(std::make_unique<OnHandTally>(*watch_)),
      accounts_(std::make_unique<AccountTally>(*watch_)) {
  install_tally_watch(*conn_, *watch_);
  // Statements kept while migrating were prepared before the authorizer.
  conn_->drop_kept();
}

Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

Store::~Store() { conn_.reset(); }

namespace detail {

bool is_wal(std::string_view answer) {
  if (answer.size() != 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return lower(answer[0]) == 'w' && lower(answer[1]) == 'a' && lower(answer[2]) == 'l';
}

}  // namespace detail

// ---- opening ----

HubResult<Store> open_store(const std::filesystem::path& path) {
  const std::string name = path.string();
  if (name.find('\0') != std::string::npos) {
    return tl::unexpected(map_sql_error(SqlFailure::library("the books path holds a NUL byte")));
  }

  auto conn = Connection::open(name, kOpenFlags);
  if (!conn) return tl::unexpected(map_sql_error(conn.error()));

  if (const int rc = sqlite3_busy_timeout(conn->handle(), kBusyTimeoutMs); rc != SQLITE_OK) {
    return tl::unexpected(map_sql_error(conn->failure(rc)));
  }

  {
    auto mode = conn->prepare("PRAGMA journal_mode = WAL");
    if (!mode) return tl::unexpected(map_sql_error(mode.error()));
    auto row = mode->step();
    if (!row) return tl::unexpected(map_sql_error(row.error()));
    if (!*row) return tl::unexpected(map_sql_error(SqlFailure::library("Query returned no rows")));
    const std::string answer(mode->column_text(0));
    if (!detail::is_wal(answer)) {
      return tl::unexpected(HubError::sqlite("journal mode is " + answer + ", not WAL"));
    }
  }

  return check_schema(std::move(*conn));
}

namespace {

// Indexes that only make reads faster, made when the books open instead of by
// a numbered step, so that a file keeps the schema version stored books and
// the demo carry-over go by. Without them every read answers the same, more
// slowly: a file that cannot take one now (busy, read-only) opens all the same.
//   documents_by_customer_day: a customer's sales from a day on (the sales
//   list's positions on a busy day).
//   stock_by_warehouse: what one warehouse holds (a van's sheet and its
//   count), without a pass over every movement of the books; within one
//   product and warehouse it keeps rowid order, as stock_by_product does,
//   so a sum through either adds the rows in the same order.
//   payments_cheques, customer_receipts_cheques: the cheques and traites
//   alone, by due day (the register, the reminders, the dashboard's cheques
//   due), without a pass over every payment; a sale paid otherwise adds
//   nothing to them. cheque_states_bounced: the cheques back from the bank
//   (the reminders).
//   stock_transfers: a product's transfer movements alone (what its lots
//   leave out), without a pass over everything it sold.
//   outbox_by_state: the sync badge's counts of pending and refused entries,
//   read from the states alone, never the entries and their payloads.
constexpr const char* kReadIndexes =
    "CREATE INDEX IF NOT EXISTS documents_by_customer_day ON documents (customer, day);"
    "CREATE INDEX IF NOT EXISTS stock_by_warehouse ON stock_movements (warehouse, product);"
    "CREATE INDEX IF NOT EXISTS payments_cheques ON payments (method, due_day) WHERE method = 'cheque';"
    "CREATE INDEX IF NOT EXISTS customer_receipts_cheques ON customer_receipts (method, due_day)"
    " WHERE method = 'cheque';"
    "CREATE INDEX IF NOT EXISTS cheque_states_bounced ON cheque_states (cheque) WHERE status = 'bounced';"
    "CREATE INDEX IF NOT EXISTS stock_transfers ON stock_movements (product)"
    " WHERE kind IN ('transfer_in', 'transfer_out');"
    "CREATE INDEX IF NOT EXISTS outbox_by_state ON outbox (state, seq);";

// What another connection did to the rows the running sums read
// (tallies.hpp): a count per table of its rows rewritten (in a column the
// sums read, or their rowid), removed, or put in below the last, kept by
// triggers in whichever program writes. A commit of another program that
// moved none of them only appended rows, and the sums read on from where
// they stood instead of starting over. Made when the books open, as the
// indexes are; books without them are summed again after every commit of
// another program.
// The three triggers that mark `table`'s rows rewritten (`rewritten` says
// when), removed or put in below the last.
std::string marked(std::string_view table, std::string_view rewritten) {
  const std::string mark =
      " BEGIN UPDATE tally_marks SET changes = changes + 1 WHERE name = '" + std::string(table) + "'; END;";
  const std::string name = "tally_marks_" + std::string(table);
  const std::string on = " ON " + std::string(table);
  return "CREATE TRIGGER IF NOT EXISTS " + name + "_rewritten AFTER UPDATE" + on + " WHEN " + std::string(rewritten) +
         mark + "CREATE TRIGGER IF NOT EXISTS " + name + "_removed AFTER DELETE" + on + mark +
         "CREATE TRIGGER IF NOT EXISTS " + name + "_below AFTER INSERT" + on + " WHEN NEW.rowid < (SELECT max(rowid) FROM " +
         std::string(table) + ")" + mark;
}

std::string tally_marks() {
  return "CREATE TABLE IF NOT EXISTS tally_marks (name TEXT PRIMARY KEY, changes INTEGER NOT NULL) WITHOUT ROWID;"
         "INSERT OR IGNORE INTO tally_marks (name, changes) VALUES"
         " ('stock_movements', 0), ('documents', 0), ('payments', 0), ('cheque_debits', 0);" +
         marked("stock_movements",
                "OLD.rowid IS NOT NEW.rowid OR OLD.product IS NOT NEW.product OR OLD.warehouse IS NOT NEW.warehouse"
                " OR OLD.qty_milli IS NOT NEW.qty_milli") +
         marked("documents",
                "OLD.rowid IS NOT NEW.rowid OR OLD.id IS NOT NEW.id OR OLD.kind IS NOT NEW.kind"
                " OR OLD.customer IS NOT NEW.customer OR OLD.currency IS NOT NEW.currency OR OLD.day IS NOT NEW.day"
                " OR OLD.number IS NOT NEW.number") +
         marked("payments",
                "OLD.rowid IS NOT NEW.rowid OR OLD.document IS NOT NEW.document OR OLD.method IS NOT NEW.method"
                " OR OLD.amount_minor IS NOT NEW.amount_minor OR OLD.currency IS NOT NEW.currency"
                " OR OLD.session IS NOT NEW.session") +
         marked("cheque_debits",
                "OLD.rowid IS NOT NEW.rowid OR OLD.cheque IS NOT NEW.cheque OR OLD.customer IS NOT NEW.customer"
                " OR OLD.amount_minor IS NOT NEW.amount_minor");
}

void add_read_indexes(Connection& conn) {
  (void)conn.execute_batch(kReadIndexes);
  // All of them or none: a table without its triggers would miss writes.
  if (!conn.execute_batch("SAVEPOINT tally_marks;")) return;
  if (conn.execute_batch(tally_marks().c_str())) {
    (void)conn.execute_batch("RELEASE tally_marks;");
  } else {
    (void)conn.execute_batch("ROLLBACK TO tally_marks; RELEASE tally_marks;");
  }
}

}  // namespace

HubResult<Store> check_schema(Connection conn) {
  if (auto on = conn.execute_batch("PRAGMA foreign_keys = ON;"); !on) {
    return tl::unexpected(map_sql_error(on.error()));
  }
  auto version = query_int64(conn, "PRAGMA user_version");
  if (!version) return tl::unexpected(map_sql_error(version.error()));

  if (*version > kSchemaVersion) {
    return tl::unexpected(HubError::sqlite("store schema " + std::to_string(*version) +
                                           " is newer than this program (" + std::to_string(kSchemaVersion) + ")"));
  }
  if (*version < kSchemaVersion) {
    if (auto begun = conn.execute_batch("BEGIN IMMEDIATE;"); !begun) {
      return tl::unexpected(map_sql_error(begun.error()));
    }
    if (auto migrated = migrate(conn); !migrated) {
      (void)conn.execute_batch("ROLLBACK;");  // a failed rollback changes nothing for the caller
      return tl::unexpected(std::move(migrated.error()));
    }
    if (auto committed = conn.execute_batch("COMMIT;"); !committed) {
      if (conn.in_transaction()) (void)conn.execute_batch("ROLLBACK;");
      return tl::unexpected(map_sql_error(committed.error()));
    }
  }
  add_read_indexes(conn);
  return Store(std::move(conn));
}

HubResult<Store> open_reader(const std::filesystem::path& path) {
  auto store = open_store(path);
  if (!store) return store;
  if (auto only = store->connection().execute_batch("PRAGMA query_only = ON;"); !only) {
    return tl::unexpected(map_sql_error(only.error()));
  }
  store->on_hand_tally().answer_inside_transactions();
  store->account_tally().answer_inside_transactions();
  return store;
}

// ---- transactions ----

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    rollback_if_open();
    conn_ = std::exchange(other.conn_, nullptr);
  }
  return *this;
}

void Transaction::rollback_if_open() noexcept {
  if (conn_ != nullptr && conn_->in_transaction()) {
    (void)conn_->execute_batch("ROLLBACK");
  }
  conn_ = nullptr;
}

HubResult<ReadTransaction> ReadTransaction::begin(Connection& conn) {
  if (auto begun = conn.execute_batch("BEGIN"); !begun) return tl::unexpected(map_sql_error(begun.error()));
  return ReadTransaction(conn);
}

ReadTransaction::~ReadTransaction() {
  if (conn_ != nullptr && conn_->in_transaction()) (void)conn_->execute_batch("ROLLBACK");
}

HubResult<void> ReadTransaction::commit() {
  if (auto done = conn_->execute_batch("COMMIT"); !done) return tl::unexpected(map_sql_error(done.error()));
  conn_ = nullptr;
  return {};
}

namespace {

// BEGIN and COMMIT as kept statements: every posting runs both, and
// sqlite3_exec would parse them again each time.
SqlResult<void> run_kept(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare_kept(sql);
  if (!stmt) return tl::unexpected(std::move(stmt.error()));
  return stmt->run();
}

}  // namespace

HubResult<Transaction> begin_immediate(Store& store) {
  Connection& conn = store.connection();
  if (auto begun = run_kept(conn, "BEGIN IMMEDIATE"); !begun) {
    return tl::unexpected(map_sql_error(begun.error()));
  }
  return Transaction(&conn);
}

SqlResult<void> commit(Transaction guard) {
  if (guard.conn_ == nullptr) return tl::unexpected(SqlFailure::library("the transaction is no longer open"));
  auto done = run_kept(*guard.conn_, "COMMIT");
  if (done) guard.conn_ = nullptr;
  return done;  // on failure the guard's drop rolls back
}

// ---- column checks of the migration ----

namespace {

SqlResult<bool> exists(Connection& conn, std::string_view sql) {
  auto answer = query_int64(conn, sql);
  if (!answer) return tl::unexpected(std::move(answer.error()));
  return *answer != 0;
}

}  // namespace

SqlResult<bool> has_payments_session(Connection& conn) {
  return exists(conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('payments') WHERE name = 'session')");
}

SqlResult<bool> has_documents_correction(Connection& conn) {
  return exists(conn, "SELECT EXISTS (SELECT 1 FROM pragma_table_info('documents') WHERE name = 'correction')");
}

}  // namespace hub
