// The installation id and the carry-over of demo books into fresh real books.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "hub/carry_over.hpp"
#include "hub/settings.hpp"
#include "hub/staff.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

using testing::content_dump;
using testing::exec;
using testing::int_of;
using testing::TempDir;
using testing::text_of;

// The ids share one prefix and differ in their last group: 1 for the staff member, 101 for the
// product, 201 for the partner, so a row in a failure message can be told by its ending.
constexpr const char* kOwner = "0190f5c2-7b1e-7a3c-8d4e-000000000001";
constexpr const char* kProduct = "0190f5c2-7b1e-7a3c-8d4e-000000000101";
constexpr const char* kPartner = "0190f5c2-7b1e-7a3c-8d4e-000000000201";
// Clock values are offsets from this instant in milliseconds: the demo stands at kNow + 5000, and
// the real books are set below it (kNow) or above it (kNow + 90'000) to cover both ways the
// comparison can go.
constexpr std::int64_t kNow = 1'700'000'000'000;

// Turning a result into text lets EXPECT_EQ print the error itself when a call that should give
// "ok" fails, and lets the refusal table hold its expected errors as plain strings.
std::string outcome(const HubResult<void>& r) { return r ? "ok" : debug_text(r.error()); }

// Throws instead of using ASSERT_TRUE, because gtest's fatal assertions work only in functions
// that return void. The exception fails the running test.
Store open_books(const std::filesystem::path& path) {
  auto opened = open_store(path);
  if (!opened) throw std::runtime_error(debug_text(opened.error()));
  return std::move(*opened);
}

// Names of the attached databases, in SQLite's order.
std::string attached(Store& store) {
  auto stmt = store.prepare("SELECT group_concat(name, ',') FROM pragma_database_list");
  if (!stmt || !stmt->step()) return "error";
  return std::string(stmt->column_text(0));
}

// Every row of `table` with every column, in rowid order.
std::string rows_of(Store& store, const std::string& table) {
  // A table name cannot be bound as a parameter, so it is joined into the SQL; callers pass only
  // literals. The rowid sets the order but is not printed unless a column of the table stands for
  // it.
  auto stmt = store.prepare("SELECT * FROM " + table + " ORDER BY rowid");
  if (!stmt) return "error";
  std::string out;
  while (true) {
    auto row = stmt->step();
    if (!row) return "error";
    if (!*row) return out;
    for (int i = 0; i < stmt->column_count(); ++i) {
      // The type is part of the text: NULL is bare, text is quoted and a blob is its bytes in
      // decimal, so x'0A0B' gives "10.11." and NULL differs from the text 'NULL'. A row of 1, NULL
      // and 'a' reads "1|NULL|'a'|".
      switch (stmt->column_type(i)) {
        case ColumnType::Null: out += "NULL"; break;
        case ColumnType::Integer: out += std::to_string(stmt->column_int64(i)); break;
        case ColumnType::Blob:
          for (auto b : stmt->column_bytes(i)) out += std::to_string(b) + ".";
          break;
        default: out += "'" + std::string(stmt->column_text(i)) + "'";
      }
      out += '|';
    }
    out += '\n';
  }
}

// Holds one demo file with something of each kind the carry-over deals with: a staff member,
// settings, a clock and a small catalogue. The tests create the real books themselves, beside it
// in the same directory.
class CarryOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is local to SetUp, so the tests reach the demo only through its path, as
    // carry_over_demo does.
    Store demo = open_books(demo_path());
    std::array<std::uint8_t, staff::kSaltBytes> salt{};
    salt.fill(7);
    ASSERT_EQ(outcome(staff::create(demo, *staff::StaffId::parse(kOwner), "Amina", staff::Role::owner, "2468", salt,
                                    std::nullopt)),
              "ok");
    ASSERT_EQ(outcome(save_setting(demo, "company", R"({"name":"Démo SARL"})")), "ok");
    // This counter goes along only with the catalogue: the tests expect it absent when the flag is
    // false and "42" when it is true.
    ASSERT_EQ(outcome(save_setting(demo, "in_store_barcode_next", "42")), "ok");
    ASSERT_TRUE(advance_clock(demo, kNow + 5000));
    exec(demo.connection(),
         std::string("INSERT INTO products VALUES ('") + kProduct + "', 'Lait', 'حليب', 'N', 0);"
         "INSERT INTO product_levels VALUES ('" + kProduct + "', 0, 'u', 1000);"
         "INSERT INTO barcodes VALUES ('6130000000017', '" + kProduct + "', 'u');"
         "INSERT INTO prices VALUES ('" + kProduct + "', 'u', 0, 9000, 'DZD');"
         "INSERT INTO stock_minimums VALUES ('" + kProduct + "', 5000);"
         "INSERT INTO partners (id, kind, name, terms, created_ms) VALUES ('" + kPartner +
         "', 'customer', 'Épicerie', 'cash_only', 1);"
         "INSERT OR REPLACE INTO catalogue_meta VALUES (1, 9);");
    // Kept as text so that a test can compare the real books' id with it after the carry-over
    // without opening the demo again.
    demo_id = *installation_id(demo);
  }

  std::filesystem::path demo_path() const { return dir.file("demo.sqlite"); }
  std::filesystem::path real_path() const { return dir.file("hub.sqlite"); }

  TempDir dir;
  std::string demo_id;
};

TEST(InstallationId, ShapeAndStableAcrossReopen) {
  TempDir dir;
  std::string first;
  {
    // The inner scope ends this store before the second one opens, so the id compared below has to
    // come from the file.
    Store store = open_books(dir.file("hub.sqlite"));
    auto id = installation_id(store);
    ASSERT_TRUE(id);
    EXPECT_TRUE(std::regex_match(*id, std::regex("H-[0-9A-F]{16}"))) << *id;
    first = *id;
  }
  Store again = open_books(dir.file("hub.sqlite"));
  EXPECT_EQ(installation_id(again).value(), first);
  // With its row gone the id is an error; reading it does not make up a new one.
  exec(again.connection(), "DELETE FROM hub_identity");
  EXPECT_EQ(installation_id(again).error(), HubError::sqlite("Query returned no rows"));
}

TEST_F(CarryOverTest, WithoutCatalogueCarriesPeopleIdentityClockAndCompany) {
  Store real = open_books(real_path());
  // The real clock is 5000 ms behind the demo's, so the demo's value has to win here.
  ASSERT_TRUE(advance_clock(real, kNow));
  ASSERT_EQ(outcome(carry_over_demo(real, demo_path(), false)), "ok");

  EXPECT_EQ(installation_id(real).value(), demo_id);
  EXPECT_EQ(int_of(real.connection(), "SELECT high_ms FROM hub_clock"), kNow + 5000);
  EXPECT_EQ(setting(real, "company").value(), std::optional<std::string>(R"({"name":"Démo SARL"})"));
  EXPECT_EQ(setting(real, "in_store_barcode_next").value(), std::nullopt);
  // Logging in with the demo's PIN works only if the salt and the hash came over together, which a
  // count of staff rows would not show.
  auto login = staff::login(real, *staff::StaffId::parse(kOwner), "2468", kNow + 6000);
  ASSERT_TRUE(login);
  EXPECT_EQ(*login, staff::Role::owner);
  EXPECT_EQ(int_of(real.connection(), "SELECT (SELECT COUNT(*) FROM products) + (SELECT COUNT(*) FROM partners)"), 0);
  EXPECT_EQ(attached(real), "main");
}

TEST_F(CarryOverTest, HigherRealClockIsKept) {
  Store real = open_books(real_path());
  ASSERT_TRUE(advance_clock(real, kNow + 90'000));
  ASSERT_EQ(outcome(carry_over_demo(real, demo_path(), false)), "ok");
  EXPECT_EQ(int_of(real.connection(), "SELECT high_ms FROM hub_clock"), kNow + 90'000);
}

TEST_F(CarryOverTest, WithCatalogueTheCatalogueEqualsTheDemos) {
  Store real = open_books(real_path());
  ASSERT_EQ(outcome(carry_over_demo(real, demo_path(), true)), "ok");
  Store demo = open_books(demo_path());
  for (const char* table : {"products", "product_levels", "barcodes", "prices", "stock_minimums", "partners",
                            "catalogue_meta", "staff"}) {
    EXPECT_EQ(rows_of(real, table), rows_of(demo, table)) << table;
  }
  // Two empty tables would compare equal too, so this makes sure that the loop compared real rows.
  EXPECT_NE(rows_of(real, "barcodes"), "");
  EXPECT_EQ(int_of(real.connection(), "SELECT version FROM catalogue_meta"), 9);
  EXPECT_EQ(setting(real, "in_store_barcode_next").value(), std::optional<std::string>("42"));
}

// Each refusal leaves the real books and their attached databases as they were.
TEST_F(CarryOverTest, RefusalsChangeNothing) {
  const std::filesystem::path old_demo = dir.file("old.sqlite");
  testing::build_books(old_demo, 36);
  struct Case {
    const char* name;
    std::string setup;  // SQL run on the real books first
    std::filesystem::path demo;
    std::string expected;
  };
  // Uses the id of the demo's own product, with other names.
  const std::string product = std::string("INSERT INTO products VALUES ('") + kProduct + "', 'x', 'x', 'N', 0);";
  const Case cases[] = {
      {"one product", product, demo_path(), "Conflict"},
      {"one staff member",
       std::string("INSERT INTO staff (id, name, role, salt, hash) VALUES ('") + kOwner + "', 'A', 'owner', x'00', x'00');",
       demo_path(), "Conflict"},
      {"one document", "INSERT INTO documents (id, kind, number, total_minor, currency) VALUES "
                       "('0190f5c2-7b1e-7a3c-8d4e-000000000301', 'sale', 'T-1', 0, 'DZD');",
       demo_path(), "Conflict"},
      {"demo at version 36", "", old_demo, "Corrupt"},
      {"demo path not UTF-8", "", dir.file("d\xff.sqlite"), "Corrupt"},
      {"partner already there", std::string("INSERT INTO partners (id, kind, name, terms, created_ms) VALUES ('") +
                                    kPartner + "', 'supplier', 'Autre', 'cash_only', 1);",
       demo_path(), "Conflict"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory, so the rows one setup inserts are not there for the next
    // case.
    TempDir real_dir;
    Store real = open_books(real_dir.file("hub.sqlite"));
    if (!c.setup.empty()) exec(real.connection(), c.setup);
    // Taken after the setup has run, so the setup's rows belong to the state that must survive the
    // refusal.
    const std::string before = content_dump(real.connection());
    EXPECT_EQ(outcome(carry_over_demo(real, c.demo, true)), c.expected);
    EXPECT_EQ(content_dump(real.connection()), before);
    EXPECT_EQ(attached(real), "main");
    // A transaction left open would keep its changes pending and take in whatever is written next
    // on this connection.
    EXPECT_FALSE(real.connection().in_transaction());
  }
}

}  // namespace
}  // namespace hub
