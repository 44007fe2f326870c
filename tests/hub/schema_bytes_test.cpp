// The schema the migrations leave, to the byte. SQLite keeps each object's
// CREATE text as it was run (white space and "--" comments included, and
// each added column appended to its table's text), and that text is part of
// the books file: books migrated by one build must hold what another build
// writes. The golden file is the text of every object of sqlite_master.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "hub/migrations.hpp"
#include "tests/hub/support.hpp"

namespace {

// user_version, then per object (by type, then name) a header line and its
// SQL text exactly as stored; "(none)" for SQLite's own indexes.
std::string master_text(hub::Connection& conn) {
  std::ostringstream out;
  out << "user_version " << hub::testing::int_of(conn, "PRAGMA user_version") << "\n";
  auto stmt = conn.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  EXPECT_TRUE(stmt);
  if (!stmt) return out.str();
  while (true) {
    auto row = stmt->step();
    EXPECT_TRUE(row);
    if (!row || !*row) break;
    out << "\n-- " << stmt->column_text(0) << " " << stmt->column_text(1) << " on " << stmt->column_text(2) << "\n";
    if (stmt->column_type(3) == hub::ColumnType::Null) {
      out << "(none)\n";
    } else {
      out << stmt->column_text(3) << "\n";
    }
  }
  return out.str();
}

std::string golden() {
  return hub::testing::read_text_file(std::filesystem::path(KORVANE_SOURCE_DIR) / "tests/hub/data/schema-37.sql");
}

}  // namespace

// From an empty file and from books left at every older version alike.
TEST(SchemaBytes, MigrationsLeaveTheGoldenText) {
  const std::string want = golden();
  ASSERT_FALSE(want.empty());
  for (std::int64_t version = 0; version < hub::kSchemaVersion; ++version) {
    hub::testing::TempDir dir;
    const auto path = dir.file("hub.sqlite");
    if (version > 0) hub::testing::build_books(path, version);
    hub::testing::build_books(path, hub::kSchemaVersion);
    auto conn = hub::testing::raw_open(path);
    EXPECT_EQ(master_text(conn), want) << "from version " << version;
  }
}
