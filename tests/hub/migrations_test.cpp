/*
 * Checks what hub::open_store does to a database file: a missing file gets the whole schema, an
 * older one is brought to that same schema, and a step that fails leaves the file as it was. Tests
 * that need an older file build one at a chosen version with build_books and change it through a
 * raw connection. That connection goes out of scope before the store opens the file. Results are
 * then read back through a second raw connection or the store's own one. The schema comparisons
 * all use the one text that expected_schema() loads.
 */
#include "hub/migrations.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "hub/store.hpp"
#include "tests/hub/support.hpp"

using hub::testing::TempDir;

namespace {

// The text is read on the first call and kept for the whole run, so the returned reference stays
// valid in every test. Listings are compared with it for equality, so a change to the schema must
// also change the data file.
const std::string& expected_schema() {
  static const std::string text =
      hub::testing::read_text_file(std::filesystem::path(KORVANE_SOURCE_DIR) / "tests/hub/data/schema-37.txt");
  return text;
}

// Opens with the store, then lists the schema through a plain connection.
std::string listing_after_open(const std::filesystem::path& path) {
  {
    // The inner block destroys the store before the raw connection opens, so the listing shows
    // what the opening left in the file.
    auto store = hub::open_store(path);
    // A failed opening comes back as text, because a function that returns a string cannot use
    // ASSERT. The text never equals the schema, so the caller's comparison fails and prints the
    // error.
    if (!store) return "open failed: " + hub::debug_text(store.error());
  }
  auto conn = hub::testing::raw_open(path);
  return hub::testing::schema_listing(conn);
}

}  // namespace

// The path names no file yet, so open_store has to create it. The new books start with an empty
// journal and exactly one identity row.
TEST(Migration, NewFileHasTheWholeSchema) {
  TempDir dir;
  const auto path = dir.file("hub.sqlite");
  EXPECT_EQ(listing_after_open(path), expected_schema());

  auto conn = hub::testing::raw_open(path);
  EXPECT_EQ(hub::testing::int_of(conn, "SELECT count(*) FROM journal"), 0);
  EXPECT_EQ(hub::testing::int_of(conn, "SELECT count(*) FROM hub_identity"), 1);
  const std::string id = hub::testing::text_of(conn, "SELECT hub FROM hub_identity WHERE id = 1");
  // regex_match must cover the whole string, so the id is exactly 18 characters: "H-" and 16
  // upper-case hex digits.
  EXPECT_TRUE(std::regex_match(id, std::regex("H-[0-9A-F]{16}"))) << id;
}

// The indexes that only speed reads up come with the opening, not with a
// step: a file already at this version gains them, its version unchanged.
TEST(Migration, FileOfThisVersionGainsTheReadIndexesWhenOpened) {
  TempDir dir;
  const auto path = dir.file("hub.sqlite");
  hub::testing::build_books(path, 37);
  {
    auto conn = hub::testing::raw_open(path);
    // None of the seven indexes may be there before the opening. Without this check the comparison
    // below would also pass if build_books had made them itself.
    EXPECT_EQ(hub::testing::int_of(conn, "SELECT count(*) FROM sqlite_master WHERE name IN"
                                         " ('documents_by_customer_day', 'stock_by_warehouse', 'payments_cheques',"
                                         " 'customer_receipts_cheques', 'cheque_states_bounced', 'stock_transfers',"
                                         " 'outbox_by_state')"), 0);
  }
  EXPECT_EQ(listing_after_open(path), expected_schema());
}

TEST(Migration, EveryOlderVersionEndsWithTheSameSchema) {
  // Each version gets its own directory and file, so no run sees the result of another. EXPECT_EQ
  // lets the remaining versions run after one has failed.
  for (std::int64_t version : {1, 8, 9, 11, 12, 23, 24, 25, 29, 34, 36}) {
    TempDir dir;
    const auto path = dir.file("hub.sqlite");
    hub::testing::build_books(path, version);
    EXPECT_EQ(listing_after_open(path), expected_schema()) << "from version " << version;
  }
}

// SQLite refuses ADD COLUMN for a name the table already has, so a step has to cope with a column
// that is there before its turn. Values stored in such a column must also survive: the correction,
// kind and traite rows write a non-default value first and look for it afterwards.
TEST(Migration, StepsToleratePresentColumns) {
  struct Row {
    std::int64_t version;
    const char* before;  // run on the file at `version`, before the open
    const char* after;   // checked after the open: one integer that must be 1
  };
  // The second row for version 29 adds no column: it stores a warehouse without a kind and expects
  // the default 'depot'. The last row for 34 counts the tables with a traite column and wants
  // four, so having it on payments alone is not enough. SQLite keeps the text of an added column
  // as written, so the newline before CHECK stays in the stored table definition.
  const Row rows[] = {
      {11, "ALTER TABLE payments ADD COLUMN session TEXT;",
       "SELECT count(*) = 1 FROM pragma_table_info('payments') WHERE name = 'session'"},
      {12, "ALTER TABLE documents ADD COLUMN correction INTEGER NOT NULL DEFAULT 0;"
           "INSERT INTO documents (id, kind, number, total_minor, currency, correction) VALUES ('d', 'sale', 'V', 1, 'DZD', 1);",
       "SELECT correction = 1 FROM documents WHERE id = 'd'"},
      {23, "ALTER TABLE refunds ADD COLUMN from_cheque INTEGER NOT NULL DEFAULT 0;",
       "SELECT count(*) = 3 FROM sqlite_master WHERE type = 'table' AND name LIKE 'cheque_%'"},
      {29, "ALTER TABLE warehouses ADD COLUMN kind TEXT NOT NULL DEFAULT 'depot'\nCHECK (kind IN ('depot', 'van'));"
           "INSERT INTO warehouses (id, name, created_ms, kind) VALUES ('v', 'Van 1', 0, 'van');",
       "SELECT kind = 'van' FROM warehouses WHERE id = 'v'"},
      {29, "INSERT INTO warehouses (id, name, created_ms) VALUES ('w', 'Dépôt', 0);",
       "SELECT kind = 'depot' FROM warehouses WHERE id = 'w'"},
      {34, "ALTER TABLE payments ADD COLUMN traite INTEGER NOT NULL DEFAULT 0;"
           "INSERT INTO payments (document, line, method, amount_minor, currency, traite) VALUES ('d', 0, 'cheque', 5, 'DZD', 1);",
       "SELECT traite = 1 FROM payments"},
      {34, "ALTER TABLE payments ADD COLUMN traite INTEGER NOT NULL DEFAULT 0;",
       "SELECT count(*) = 4 FROM sqlite_master m, pragma_table_info(m.name) c WHERE c.name = 'traite'"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    const auto path = dir.file("hub.sqlite");
    hub::testing::build_books(path, row.version);
    {
      auto conn = hub::testing::raw_open(path);
      hub::testing::exec(conn, row.before);
    }
    // The message carries the SQL as well as the version, since 29 and 34 each appear twice.
    EXPECT_EQ(listing_after_open(path), expected_schema()) << "version " << row.version << ": " << row.before;
    auto conn = hub::testing::raw_open(path);
    // A comparison in SQLite yields 1 or 0, so each `after` query answers as one integer.
    EXPECT_EQ(hub::testing::int_of(conn, row.after), 1) << row.after;
  }
}

// Step 9 derives the supplier number of each purchase again from its document number and recounts
// the valuation quantities from the stock movements. The file is built at version 8, so that this
// step still has to run.
TEST(Migration, Step9RenormalisesPurchasesAndRecountsValuation) {
  TempDir dir;
  const auto path = dir.file("hub.sqlite");
  hub::testing::build_books(path, 8);
  {
    auto conn = hub::testing::raw_open(path);
    // Product a has movements in two warehouses: 5000 + 2500 - 1000 = 6500. Product b has the
    // single 7, and c has no movement, so its row stays with 0. The sale v1 also has a colon in
    // its number, to show that only purchases are rewritten.
    hub::testing::exec(conn, R"sql(
      INSERT INTO documents (id, kind, number, total_minor, currency, supplier, supplier_number) VALUES
        ('p1', 'purchase', 'ACH-1:fa 2024/0012', 100, 'DZD', 's1', 'old'),
        ('p2', 'purchase', 'bl-٣٤', 100, 'DZD', 's1', 'old2'),
        ('p3', 'purchase', 'ACH-3:x:y z', 100, 'DZD', 's2', NULL),
        ('p4', 'purchase', 'ACH-4:', 100, 'DZD', 's3', NULL),
        ('v1', 'sale', 'V:keep me', 100, 'DZD', NULL, 'as is');
      INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES
        ('m1', 'a', 'w1', 'receipt', 5000, 'p1', 0),
        ('m2', 'a', 'w2', 'receipt', 2500, 'p1', 1),
        ('m3', 'a', 'w1', 'sale', -1000, 'v1', 0),
        ('m4', 'b', 'w1', 'receipt', 7, 'p2', 0);
      INSERT INTO valuation VALUES ('a', 1, 10, 'DZD', 2, 1), ('b', 99, 10, 'DZD', 2, 1), ('c', 42, 10, 'DZD', 2, 1);
    )sql");
  }
  auto store = hub::open_store(path);
  ASSERT_TRUE(store) << store.error();
  // This reference belongs to the store, so the store has to outlive the queries below.
  auto& conn = store->connection();
  struct Row {
    const char* sql;
    std::string want;
  };
  // For p1 the part after the colon, "fa 2024/0012", is put in upper case and its space and slash
  // become dashes. For p2 the Arabic digits become 34. Nothing follows the colon in p4, which
  // gives an empty text and not NULL.
  const Row rows[] = {
      {"SELECT supplier_number FROM documents WHERE id = 'p1'", "FA-2024-0012"},
      {"SELECT supplier_number FROM documents WHERE id = 'p2'", "BL-34"},  // no colon: the whole number
      {"SELECT supplier_number FROM documents WHERE id = 'p3'", "X-Y-Z"},  // after the first colon only
      {"SELECT supplier_number FROM documents WHERE id = 'p4'", ""},
      {"SELECT supplier_number FROM documents WHERE id = 'v1'", "as is"},
      {"SELECT group_concat(product || '=' || qty_milli, ' ') FROM valuation", "a=6500 b=7 c=0"},
  };
  for (const auto& row : rows) EXPECT_EQ(hub::testing::text_of(conn, row.sql), row.want) << row.sql;
}

// A failure undoes the whole opening, including steps that had already passed. In the first row
// step 5 succeeds before step 6 fails, and the version must still read 4.
TEST(Migration, FailedStepLeavesTheFileAsItWas) {
  struct Row {
    const char* name;
    std::int64_t version;
    const char* before;
    std::string want;
  };
  // In the second row "fa-12" and "FA 12" both normalise to FA-12 for supplier s, which the
  // opening reports as Conflict.
  const Row rows[] = {
      // Steps 5 would pass; step 6 meets a table it creates without IF NOT EXISTS.
      {"object already there", 4, "CREATE TABLE valuation (x);", "Sqlite(\"table valuation already exists\")"},
      // Two purchases of one supplier whose numbers normalise alike.
      {"normalised numbers collide", 8,
       "INSERT INTO documents (id, kind, number, total_minor, currency, supplier, supplier_number) VALUES"
       " ('p1', 'purchase', 'A:fa-12', 1, 'DZD', 's', 'a'), ('p2', 'purchase', 'B:FA 12', 1, 'DZD', 's', 'b');",
       "Conflict"},
  };
  for (const auto& row : rows) {
    TempDir dir;
    const auto path = dir.file("hub.sqlite");
    hub::testing::build_books(path, row.version);
    std::string dump;
    {
      auto conn = hub::testing::raw_open(path);
      hub::testing::exec(conn, row.before);
      dump = hub::testing::content_dump(conn);
    }
    // The bytes are taken once the raw connection has closed and before the store opens, so any
    // later difference comes from the failed opening.
    const std::string bytes = hub::testing::file_bytes(path);
    auto store = hub::open_store(path);
    // The lines below read the error, which exists only if the opening failed, so the test must
    // stop here otherwise.
    ASSERT_FALSE(store) << row.name;
    EXPECT_EQ(hub::debug_text(store.error()), row.want) << row.name;
    // Compared before raw_open touches the file again.
    EXPECT_EQ(hub::testing::file_bytes(path), bytes) << row.name;
    auto conn = hub::testing::raw_open(path);
    EXPECT_EQ(hub::testing::content_dump(conn), dump) << row.name;
    EXPECT_EQ(hub::testing::int_of(conn, "PRAGMA user_version"), row.version) << row.name;
  }
}

// Two new files must get different ids, and opening a file again must not draw a new one.
TEST(Migration, InstallationIdIsRandomAndKept) {
  TempDir dir;
  std::string first;
  std::string second;
  {
    auto a = hub::open_store(dir.file("a.sqlite"));
    auto b = hub::open_store(dir.file("b.sqlite"));
    ASSERT_TRUE(a && b);
    first = hub::testing::text_of(a->connection(), "SELECT hub FROM hub_identity");
    second = hub::testing::text_of(b->connection(), "SELECT hub FROM hub_identity");
  }
  EXPECT_NE(first, second);
  auto again = hub::open_store(dir.file("a.sqlite"));
  ASSERT_TRUE(again);
  EXPECT_EQ(hub::testing::text_of(again->connection(), "SELECT hub FROM hub_identity"), first);

  // A file that already has its identity row keeps it through step 27.
  const auto older = dir.file("older.sqlite");
  hub::testing::build_books(older, 27);
  std::string kept;
  {
    auto conn = hub::testing::raw_open(older);
    // The file was built at 27 and so has its identity row. Setting the version back to 26 makes
    // the opening run step 27 over a row that is already there.
    hub::testing::exec(conn, "PRAGMA user_version = 26;");
    kept = hub::testing::text_of(conn, "SELECT hub FROM hub_identity");
  }
  auto migrated = hub::open_store(older);
  ASSERT_TRUE(migrated);
  EXPECT_EQ(hub::testing::text_of(migrated->connection(), "SELECT hub FROM hub_identity"), kept);
}
