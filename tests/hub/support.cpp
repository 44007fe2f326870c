/*
 * Gives the store's tests their folders, books files and comparable text. A file is opened
 * plainly, built by migration steps, or opened through the store by the fixture, and SQL then runs
 * on its connection. The schema listing reads sqlite_master and cuts the stored CREATE TABLE text
 * into columns and constraints, which it checks against SQLite's own column list. The content dump
 * prints rows instead, so two states can be compared as strings.
 */
#include "tests/hub/support.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "hub/error.hpp"
#include "hub/migrations.hpp"

namespace hub::testing {

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X's in place, so the pattern must be a writable
  // string, and it is the real path only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvane-hub-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Connection raw_open(const std::filesystem::path& path) {
  auto conn = Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!conn) throw std::runtime_error("open failed: " + conn.error().message);
  return std::move(*conn);
}

// ASSERT_TRUE returns from the enclosing void function only: after a failure the caller still runs
// on unless it checks.
void exec(Connection& conn, const std::string& sql) {
  auto done = conn.execute_batch(sql.c_str());
  ASSERT_TRUE(done) << sql << ": " << done.error().message;
}

std::int64_t int_of(Connection& conn, const std::string& sql) {
  auto value = query_int64(conn, sql);
  EXPECT_TRUE(value) << sql << ": " << (value ? "" : value.error().message);
  // The failure is already recorded, so -1 only lets the test go on.
  return value ? *value : -1;
}

// Errors and a missing row come back as text, so they show up in the caller's comparison instead
// of failing here.
std::string text_of(Connection& conn, const std::string& sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return "error: " + stmt.error().message;
  auto row = stmt->step();
  if (!row) return "error: " + row.error().message;
  if (!*row) return "no row";
  return std::string(stmt->column_text(0));
}

void build_books(const std::filesystem::path& path, std::int64_t version) {
  Connection conn = raw_open(path);
  // WAL has to be set before BEGIN, as SQLite cannot switch to it inside a transaction. The steps
  // then commit together, and a failed migration returns before the COMMIT.
  exec(conn, "PRAGMA journal_mode = WAL; BEGIN IMMEDIATE;");
  auto done = migrate_to(conn, version);
  ASSERT_TRUE(done) << "building version " << version << ": " << debug_text(done.error());
  exec(conn, "COMMIT;");
}

// A fatal failure here makes gtest skip the test body, so store is filled whenever a test runs.
// Being declared after dir, store is destroyed first, before its folder is removed.
void FreshBooks::SetUp() {
  auto opened = open_store(dir.file("hub.sqlite"));
  ASSERT_TRUE(opened) << debug_text(opened.error());
  store.emplace(std::move(*opened));
}

namespace {

std::string collapse(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      // A gap is only noted here and written before the next visible character, so leading and
      // trailing blanks vanish: "  a \n b " gives "a b".
      space = !out.empty();
    } else {
      if (space) out += ' ';
      space = false;
      out += c;
    }
  }
  return out;
}

struct Piece {
  std::vector<std::string> comments;
  std::string definition;
};

// The definitions of a CREATE TABLE body, split at top-level commas, with the
// "--" comments that stand inside each.
std::vector<Piece> split_body(std::string_view sql) {
  const auto open = sql.find('(');
  const auto close = sql.rfind(')');
  std::vector<Piece> pieces(1);
  int depth = 0;
  char quote = 0;
  for (std::size_t i = open + 1; i < close; ++i) {
    const char c = sql[i];
    // Taken anew for each character, since emplace_back may move the pieces.
    Piece& piece = pieces.back();
    // Inside quotes, commas, brackets and dashes are plain text. A doubled quote closes and
    // reopens at once, so the state stays right.
    if (quote != 0) {
      piece.definition += c;
      if (c == quote) quote = 0;
    } else if (c == '-' && i + 1 < close && sql[i + 1] == '-') {
      const auto eol = sql.find('\n', i);
      const auto end = eol == std::string_view::npos || eol > close ? close : eol;
      piece.comments.push_back(collapse(sql.substr(i, end - i)));
      // The loop's own increment then steps over the newline.
      i = end;
    } else if (c == ',' && depth == 0) {
      pieces.emplace_back();
    } else {
      if (c == '\'' || c == '"') quote = c;
      if (c == '(') ++depth;
      if (c == ')') --depth;
      piece.definition += c;
    }
  }
  for (auto& p : pieces) p.definition = collapse(p.definition);
  return pieces;
}

// Expects a collapsed definition, and matches capitals only, at the very start: "id TEXT PRIMARY
// KEY" is a column, "PRIMARY KEY (a, b)" a constraint.
bool is_table_constraint(const std::string& definition) {
  for (const char* word : {"PRIMARY KEY", "UNIQUE", "CHECK", "FOREIGN KEY", "CONSTRAINT"}) {
    if (definition.rfind(word, 0) == 0) return true;
  }
  return false;
}

// Reads the first two columns as text, so a query must select at least two.
std::vector<std::pair<std::string, std::string>> rows(Connection& conn, const std::string& sql) {
  std::vector<std::pair<std::string, std::string>> out;
  auto stmt = conn.prepare(sql);
  EXPECT_TRUE(stmt) << sql;
  if (!stmt) return out;
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) break;
    out.emplace_back(std::string(stmt->column_text(0)), std::string(stmt->column_text(1)));
  }
  return out;
}

}  // namespace

std::string schema_listing(Connection& conn) {
  std::ostringstream out;
  out << "user_version " << int_of(conn, "PRAGMA user_version") << "\n";
  for (const auto& [table, sql] :
       rows(conn, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                  "ORDER BY name")) {
    out << "table " << table << "\n";
    std::vector<std::string> names;
    // Held back so that constraints follow the columns wherever they stand in the SQL.
    std::ostringstream constraints;
    for (const Piece& piece : split_body(sql)) {
      std::ostream& to = is_table_constraint(piece.definition) ? constraints : out;
      for (const auto& comment : piece.comments) to << "  " << comment << "\n";
      to << "  " << piece.definition << "\n";
      if (!is_table_constraint(piece.definition)) names.push_back(piece.definition.substr(0, piece.definition.find(' ')));
    }
    out << constraints.str();
    // The split must agree with SQLite's own column list.
    std::vector<std::string> declared;
    for (const auto& [name, type] : rows(conn, "SELECT name, type FROM pragma_table_info('" + table + "')")) {
      declared.push_back(name);
    }
    EXPECT_EQ(names, declared) << "columns of " << table;
    for (const auto& [name, object_sql] :
         rows(conn, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND tbl_name = '" +
                        table + "' ORDER BY name")) {
      out << "  index " << name << ": " << collapse(object_sql) << "\n";
    }
    for (const auto& [name, object_sql] : rows(
             conn, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '" + table +
                       "' ORDER BY name")) {
      out << "  trigger " << name << ": " << collapse(object_sql) << "\n";
    }
  }
  return out.str();
}

std::string content_dump(Connection& conn) {
  std::ostringstream out;
  out << "user_version " << int_of(conn, "PRAGMA user_version") << "\n";
  // Unlike the schema listing, this keeps SQLite's own tables, so a moved sqlite_sequence counter
  // shows as a change.
  for (const auto& [type, name] :
       rows(conn, "SELECT type, name FROM sqlite_master ORDER BY type, name")) {
    out << type << " " << name << "\n";
    if (type != "table") continue;
    auto stmt = conn.prepare("SELECT * FROM \"" + name + "\" ORDER BY rowid");
    if (!stmt) continue;
    while (true) {
      auto row = stmt->step();
      if (!row || !*row) break;
      out << " ";
      for (int c = 0; c < stmt->column_count(); ++c) {
        // Quotes keep types apart: integer 5 prints as 5 and text 5 as '5', a null as NULL and the
        // word as 'NULL'.
        switch (stmt->column_type(c)) {
          case ColumnType::Null: out << " NULL"; break;
          case ColumnType::Integer: out << " " << stmt->column_int64(c); break;
          default: out << " '" << stmt->column_text(c) << "'"; break;
        }
      }
      out << "\n";
    }
  }
  return out.str();
}

std::string file_bytes(const std::filesystem::path& path) { return read_text_file(path); }

std::string read_text_file(const std::filesystem::path& path) {
  // Binary mode keeps line endings as stored. A file that cannot be opened gives an empty string,
  // just as an empty one does.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace hub::testing
