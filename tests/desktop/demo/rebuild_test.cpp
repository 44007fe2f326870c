// The demo books rebuild on a real data folder: the scenario's counts, a
// journal that verifies, what a second rebuild keeps, and what it refuses.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/commands/staff.hpp"
#include "desktop/demo/rebuild.hpp"
#include "records/settings_file.hpp"
#include "hub/carry_over.hpp"
#include "hub/reports.hpp"
#include "hub/store.hpp"
#include "hub/verify.hpp"
#include "tests/hub/support.hpp"

namespace {

using hub::testing::int_of;
using hub::testing::TempDir;
using hub::testing::text_of;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The log's texts without their time stamps.
std::vector<std::string> log_texts(const std::filesystem::path& data) {
  std::vector<std::string> texts;
  std::istringstream in(read_file(data / "sync.log"));
  // Drops everything up to the first space. A line without a space is kept whole, since npos + 1
  // wraps to 0. A missing log reads as empty text and gives no lines.
  for (std::string line; std::getline(in, line);) texts.push_back(line.substr(line.find(' ') + 1));
  return texts;
}

// Opens its own connection for each query and closes it on return, so it sees what is committed in
// the file and holds nothing open between checks.
std::int64_t count(const std::filesystem::path& data, const std::string& sql) {
  auto conn = hub::testing::raw_open(data / "hub.sqlite");
  return int_of(conn, sql);
}

std::string first_text(const std::filesystem::path& data, const std::string& sql) {
  auto conn = hub::testing::raw_open(data / "hub.sqlite");
  return text_of(conn, sql);
}

// One rebuild on a fresh data folder, shared by the tests that only read it.
class FreshRebuild : public ::testing::Test {
 protected:
  // Runs once for the suite, as a rebuild enters the whole scenario. The outcome is kept, not
  // asserted here, so that each test can report the rebuild's error itself.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    outcome_ = new tl::expected<void, std::string>(desktop::demo::rebuild(dir_->path()));
  }
  static void TearDownTestSuite() {
    delete outcome_;
    delete dir_;
  }
  static const std::filesystem::path& data() { return dir_->path(); }

  // Static because the suite's set-up has no fixture object to store them in, and pointers so that
  // the folder is made and removed at set times, not at program start and exit.
  static TempDir* dir_;
  static tl::expected<void, std::string>* outcome_;
};
TempDir* FreshRebuild::dir_ = nullptr;
tl::expected<void, std::string>* FreshRebuild::outcome_ = nullptr;

TEST_F(FreshRebuild, EntersTheWholeScenario) {
  ASSERT_TRUE(*outcome_) << outcome_->error();
  struct Row {
    const char* what;
    const char* sql;
    std::int64_t expected;
  };
  // These are totals over all steps, so they can be higher than one step's log line: 18 products
  // against the 15 the catalogue step adds, 5 customers against 4. Six closed drawers and one open
  // make the seven days of sales.
  const Row rows[] = {
      {"products", "SELECT count(*) FROM products", 18},
      {"customers", "SELECT count(*) FROM partners WHERE kind = 'customer'", 5},
      {"suppliers", "SELECT count(*) FROM partners WHERE kind = 'supplier'", 4},
      {"staff", "SELECT count(*) FROM staff", 3},
      {"purchases", "SELECT count(*) FROM documents WHERE kind = 'purchase'", 3},
      {"sales", "SELECT count(*) FROM documents WHERE kind = 'sale'", 25},
      {"sales on account",
       "SELECT count(DISTINCT document) FROM payments WHERE method = 'on_account'", 6},
      {"closed drawers", "SELECT count(*) FROM cash_sessions WHERE closed_at_ms IS NOT NULL", 6},
      {"open drawers", "SELECT count(*) FROM cash_sessions WHERE closed_at_ms IS NULL", 1},
      {"customer receipts", "SELECT count(*) FROM customer_receipts", 4},
      {"supplier payments", "SELECT count(*) FROM supplier_payments", 1},
      {"milk lots", "SELECT count(*) FROM lots", 2},
      {"promotions", "SELECT count(*) FROM promotions", 1},
      {"vans", "SELECT count(*) FROM warehouses WHERE kind = 'van'", 1},
      {"expenses", "SELECT count(*) FROM expenses", 1},
      {"minimums", "SELECT count(*) FROM stock_minimums", 4},
      {"crate links", "SELECT count(*) FROM returnable_links", 2},
      {"deliveries", "SELECT count(*) FROM deliveries", 4},
      {"deliveries on the way", "SELECT count(*) FROM deliveries WHERE status = 'on_the_way'", 1},
  };
  for (const auto& row : rows) EXPECT_EQ(count(data(), row.sql), row.expected) << row.what;

  // A purchase's number is stored after its supplier's id.
  EXPECT_EQ(first_text(data(), "SELECT group_concat(n, ' ') FROM (SELECT substr(number, instr(number, ':') + 1) AS n"
                               " FROM documents WHERE kind = 'purchase' ORDER BY n)"),
            "FA-2026-00812 FA-2026-00813 FA-2026-00814");
  // Rows are taken in rowid order, so OFFSET 3 is the fourth product. A change in the order of
  // entry fails here even when the count stays right.
  EXPECT_EQ(first_text(data(), "SELECT name_fr FROM products ORDER BY rowid LIMIT 1 OFFSET 3"),
            "Couscous moyen 1 kg");
}

TEST_F(FreshRebuild, LeavesAJournalThatVerifies) {
  ASSERT_TRUE(*outcome_) << outcome_->error();
  auto books = hub::open_store(data() / "hub.sqlite");
  ASSERT_TRUE(books);
  auto checked = hub::journal::verify(*books);
  ASSERT_TRUE(checked) << hub::debug_text(checked.error());
  EXPECT_TRUE(checked->intact()) << "broken at " << checked->broken_at.value_or(-1) << ", altered "
                                 << checked->altered.size() << ", missing " << checked->missing.size();
  // An intact journal says nothing of how much was written to it. The scenario has 25 sales alone,
  // so the journal must be longer than that.
  EXPECT_GT(checked->lines, 25u);
}

// Every product, the starter catalogue's with its opening stock too, is
// valued for what the books hold: the Stock screen flags no cost unknown and
// no gap between the ledger and the valuation, and the next purchase of a
// starter averages with a quantity that is there.
TEST_F(FreshRebuild, ValuesTheStockItHolds) {
  ASSERT_TRUE(*outcome_) << outcome_->error();
  auto books = hub::open_store(data() / "hub.sqlite");
  ASSERT_TRUE(books);
  auto stock = hub::stock_valuation(*books);
  ASSERT_TRUE(stock) << hub::debug_text(stock.error());
  // The same 18 as the products count, so no product is left out of the report and the loop below
  // cannot pass on an empty list.
  ASSERT_EQ(stock->rows.size(), 18u);
  for (const auto& row : stock->rows) {
    EXPECT_FALSE(row.provisional) << row.name_fr << ": cost unknown";
    EXPECT_FALSE(row.mismatch) << row.name_fr << ": the valuation differs from the movements";
  }
  // Counts the products whose valued quantity differs from the sum of their movements. The left
  // join and the coalesce keep a product without a valuation in the check: with no movements it is
  // 0 against 0 and agrees, with a stock in hand it is counted as a gap.
  EXPECT_EQ(count(data(), "SELECT count(*) FROM products p LEFT JOIN valuation v ON v.product = p.id"
                          " WHERE coalesce(v.qty_milli, 0) <> (SELECT coalesce(sum(qty_milli), 0) FROM stock_movements"
                          " WHERE product = p.id)"),
            0);
  // The quantity is read from the movements, since sales change it, while the cost is fixed: 40.00
  // is 4,000 hundredths, and times 10,000 that is 40,000,000.
  EXPECT_EQ(first_text(data(), "SELECT qty_milli || ' ' || cost_e4 FROM valuation"
                               " WHERE product = '019ad000-0000-7000-8000-000000000001'"),
            std::to_string(count(data(), "SELECT sum(qty_milli) FROM stock_movements"
                                         " WHERE product = '019ad000-0000-7000-8000-000000000001'")) +
                " 40000000")
      << "the starter water at its opening cost, 40.00 a bottle";
}

TEST_F(FreshRebuild, ReportsEachStepWithoutPins) {
  ASSERT_TRUE(*outcome_) << outcome_->error();
  // Compared whole and in order, so a step added, dropped or moved in the rebuild needs its line
  // changed here. A fresh folder has no books to set aside, so no such line is expected.
  const std::vector<std::string> expected{
      "demo: catalogue: 15 products added",
      "demo: partners: 4 customers, 3 suppliers",
      "demo: purchases: 3 supplier invoices",
      "demo: returnables: a crate on 2 products sold by the pack",
      "demo: sales: 25 over 7 days (6 on account); today's drawer left open",
      "demo: payments: one customer payment, one supplier payment",
      "demo: minimums: on 4 products, 2 of them running low",
      "demo: deliveries: 4 for today, 2 drivers",
      "demo: scenes: a customer over their limit, a cheque due today, a traite",
      "demo: scenes: milk lots (one expiring in 12 days), a free-units promotion",
      "demo: scenes: Yacine's van loaded, fuel paid from the drawer",
  };
  EXPECT_EQ(log_texts(data()), expected);
  const std::string log = read_file(data() / "sync.log");
  // The same PINs that MakesTheDemoStaffWithTheirPins signs in with, so they are the ones a
  // careless log line would show.
  for (const char* pin : {"5371", "4609", "9604"}) EXPECT_EQ(log.find(pin), std::string::npos) << pin;
}

TEST_F(FreshRebuild, MakesTheDemoStaffWithTheirPins) {
  ASSERT_TRUE(*outcome_) << outcome_->error();
  auto books = hub::open_store(data() / "hub.sqlite");
  ASSERT_TRUE(books);
  auto members = desktop::staff(*books);
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 3u);
  // Matched by position with the roles below: the staff list must come back as owner, manager,
  // cashier.
  const char* pins[] = {"5371", "4609", "9604"};
  const char* roles[] = {"owner", "manager", "cashier"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*members)[i].role, roles[i]);
    auto login = desktop::staff_login(*books, (*members)[i].id, pins[i], 0);
    EXPECT_TRUE(login) << roles[i] << ": " << (login ? "" : login.error());
  }
}

TEST(DemoRebuild, SecondRebuildKeepsStaffAndIdentity) {
  TempDir dir;
  ASSERT_TRUE(desktop::demo::rebuild(dir.path()));
  std::string hub_id;
  std::vector<desktop::dto::StaffDto> before;
  {
    // Opened in a block of its own so that the books are closed again before the second rebuild
    // sets their file aside.
    auto books = hub::open_store(dir.path() / "hub.sqlite");
    ASSERT_TRUE(books);
    hub_id = *hub::installation_id(*books);
    before = *desktop::staff(*books);
  }
  // Leaves the second rebuild an empty log, so that texts[0] below is its first line.
  std::filesystem::remove(dir.path() / "sync.log");

  auto again = desktop::demo::rebuild(dir.path());
  ASSERT_TRUE(again) << again.error();

  auto books = hub::open_store(dir.path() / "hub.sqlite");
  ASSERT_TRUE(books);
  EXPECT_EQ(*hub::installation_id(*books), hub_id);
  auto after = *desktop::staff(*books);
  ASSERT_EQ(after.size(), before.size());
  // Ids are compared, not names: staff made anew under the same names would have other ids and
  // fail here.
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].id, before[i].id);
  EXPECT_TRUE(desktop::staff_login(*books, after[0].id, "5371", 0));
  // Still 25, not 50: the sales are entered into new books and not added to the old ones.
  EXPECT_EQ(count(dir.path(), "SELECT count(*) FROM documents WHERE kind = 'sale'"), 25);

  const auto texts = log_texts(dir.path());
  ASSERT_GE(texts.size(), 3u);
  // Only the start is compared, because the rest of the line varies with the run.
  EXPECT_EQ(texts[0].rfind("demo: set aside: ", 0), 0u) << texts[0];
  EXPECT_NE(std::find(texts.begin(), texts.end(), "demo: identity: kept from the books set aside"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "demo: staff: kept, with their own PINs"), texts.end());
  // The old books stay under their set-aside name, and still open.
  std::size_t set_aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // The prefix is 23 characters long, so the search for a dash starts right after it. A name
    // with a further dash, such as one ending in "-wal", is a companion file and not a set of
    // books; opening the books below may itself add such files.
    if (name.rfind("hub.sqlite.before-seed-", 0) == 0 && name.find('-', 23) == std::string::npos) {
      ++set_aside;
      auto old = hub::open_store(entry.path());
      ASSERT_TRUE(old);
      EXPECT_EQ(*hub::installation_id(*old), hub_id);
    }
  }
  // Only the second rebuild found books in its way, so there is one set.
  EXPECT_EQ(set_aside, 1u);
}

// Gives the same time at each call, so the set-aside name, which carries the clock's milliseconds,
// is known before the rebuild runs.
class FixedClock : public desktop::Clock {
 public:
  explicit FixedClock(std::int64_t ms) : ms_(ms) {}
  std::int64_t now_unix_ms() override { return ms_; }

 private:
  std::int64_t ms_;
};

// The log cannot follow its books (the set-aside name is taken by a folder):
// the books go back in place whole, and the rebuild stops before new books.
TEST(DemoRebuild, SetAsideThatFailsPartWayPutsTheBooksBack) {
  TempDir dir;
  ASSERT_TRUE(desktop::demo::rebuild(dir.path()));
  const auto books = dir.path() / "hub.sqlite";
  auto conn = hub::testing::raw_open(books);
  // With automatic checkpoints off, the new table and its row stay in the write-ahead log. The
  // connection stays open to the end of the test, because closing the last one would fold the log
  // into the main file and delete it.
  hub::testing::exec(conn, "PRAGMA wal_autocheckpoint = 0; CREATE TABLE kept (x); INSERT INTO kept VALUES (42);");
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "hub.sqlite-wal"));
  // Byte copies of both files as they are just before the rebuild, to compare with what is put
  // back.
  std::filesystem::copy_file(dir.path() / "hub.sqlite-wal", dir.path() / "wal-copy");
  std::filesystem::copy_file(books, dir.path() / "main-copy");
  std::filesystem::remove(dir.path() / "sync.log");

  // The name the log would be moved to: the clock's value below with "-wal" after it. A file
  // cannot be renamed over a directory, and the entry inside keeps the directory from being
  // removed as an empty one. On Linux this is error 21, the text expected below.
  const auto blocked = dir.path() / "hub.sqlite.before-seed-1772406000123-wal";
  std::filesystem::create_directories(blocked / "held");
  FixedClock clock(1772406000123);
  auto stopped = desktop::demo::rebuild(dir.path(), {clock, desktop::system_random(), {}});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Is a directory (os error 21)");

  EXPECT_FALSE(std::filesystem::exists(dir.path() / "hub.sqlite.before-seed-1772406000123"));
  EXPECT_EQ(read_file(books), read_file(dir.path() / "main-copy"));
  // The log matters as much as the main file: the row 42 is only in it, so books put back without
  // it would open but lack that row.
  EXPECT_EQ(read_file(dir.path() / "hub.sqlite-wal"), read_file(dir.path() / "wal-copy"));
  // The log was removed above, so its absence shows that the rebuild stopped without writing a
  // line.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "sync.log"));
  // Read through the connection opened before the rebuild, which must still see its table after
  // the files moved away and back.
  EXPECT_EQ(int_of(conn, "SELECT x FROM kept"), 42);
}

TEST(DemoRebuild, RefusesRealBooksAndTouchesNothing) {
  TempDir dir;
  auto config = desktop::default_hub_config("019ad000-0000-7000-8000-0000000000aa");
  // The settings alone mark this hub as real. The books file holds plain text that SQLite would
  // not take as a database, so the refusal expected below has to come before an attempt to open
  // it.
  config.demo = false;
  ASSERT_TRUE(desktop::save_hub_config(dir.path() / "hub-config.json", config));
  { std::ofstream(dir.path() / "hub.sqlite") << "real books"; }

  auto refused = desktop::demo::rebuild(dir.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "this hub is not a demo hub: nothing done");
  EXPECT_EQ(read_file(dir.path() / "hub.sqlite"), "real books");
  // The refusal goes to the caller only; even a log line would be a change to a real hub's folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "sync.log"));
}

TEST(DemoRebuild, DayTexts) {
  struct Row {
    std::int64_t ms;
    std::int64_t offset;
    const char* expected;
  };
  // 2026-03-01 22:59:59 UTC is still that day at UTC+1; one second later it is the 2nd.
  const Row rows[] = {
      {1772405999000, 0, "2026-03-01"},
      {1772406000000, 0, "2026-03-02"},
      {1772406000000, -3, "2026-02-27"},
      {1772406000000, 30, "2026-04-01"},
      {0, 0, "1970-01-01"},
  };
  // The offset counts whole days and is applied to the day at UTC+1. From 2 March, -3 crosses into
  // February, which has 28 days in 2026, and gives the 27th; +30 crosses the end of March and
  // gives 1 April.
  for (const auto& row : rows) {
    auto text = desktop::demo::day_of_ms(row.ms, row.offset);
    ASSERT_TRUE(text) << row.ms;
    EXPECT_EQ(*text, row.expected) << row.ms << " + " << row.offset;
  }
  // Takes seconds, not milliseconds: this is the instant of the first row, one second before
  // midnight at UTC+1.
  EXPECT_EQ(desktop::demo::day_text(1772405999), "2026-03-01");
  // An offset of 2^31 days is one past the largest signed 32-bit number. Such offsets, in either
  // direction, give the error "day" and not a wrapped date.
  EXPECT_EQ(desktop::demo::day_of_ms(0, std::int64_t{1} << 31).error(), "day");
  EXPECT_EQ(desktop::demo::day_of_ms(0, -(std::int64_t{1} << 40)).error(), "day");
}

}  // namespace
