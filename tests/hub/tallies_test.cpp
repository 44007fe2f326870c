// The store's running tallies give the answers SQLite's own sums give, however
// the rows arrive: through this connection, inside a transaction that rolls
// back, through another connection, or as values the tally cannot hold.
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hub/cash.hpp"
#include "hub/partners.hpp"
#include "hub/receivables.hpp"
#include "hub/stock.hpp"
#include "hub/tallies.hpp"
#include "hub/warehouses.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

using testing::exec;

const std::string kP1 = "019b0000-0000-7000-8000-0000000000a1";
const std::string kP2 = "019b0000-0000-7000-8000-0000000000a2";
const std::string kW1 = "019b0000-0000-7000-8000-0000000000b1";
const std::string kW2 = "019b0000-0000-7000-8000-0000000000b2";

std::string text_of(const HubResult<std::int64_t>& r) {
  return r ? std::to_string(*r) : "error " + debug_text(r.error());
}

std::string grid_text(const HubResult<std::vector<warehouses::StockCell>>& grid) {
  if (!grid) return "error " + debug_text(grid.error());
  std::string out;
  for (const auto& cell : *grid) {
    out += cell.product.to_string() + "/" + cell.warehouse.to_string() + "=" + std::to_string(cell.qty_milli) + " ";
  }
  return out;
}

class Tallies : public testing::FreshBooks {
 protected:
  int rows = 0;

  void move(const std::string& product, const std::string& warehouse, const std::string& qty) {
    move_on(conn(), product, warehouse, qty);
  }
  void move_on(Connection& c, const std::string& product, const std::string& warehouse, const std::string& qty) {
    ++rows;
    exec(c, "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES ('m" +
                std::to_string(rows) + "', " + product + ", " + warehouse + ", 'count', " + qty + ", 's', 0)");
  }

  // Every answer of the tally, then the same questions asked inside a read
  // transaction, where the reader leaves the sums to SQLite.
  std::string answers() {
    std::string out;
    OnHandReader reader(*store);
    for (const auto& p : {kP1, kP2}) {
      for (const auto& w : {kW1, kW2}) out += text_of(reader.in(p, w)) + " ";
      out += "| " + text_of(reader.everywhere(p)) + " | ";
    }
    return out + grid_text(warehouses::stock_grid(*store));
  }
  std::string sqlite_answers() {
    exec(conn(), "BEGIN");
    std::string out = answers();
    exec(conn(), "COMMIT");
    return out;
  }
  void expect_same(const char* step) {
    const std::string tally = answers();
    EXPECT_EQ(tally, sqlite_answers()) << step;
    EXPECT_EQ(answers(), tally) << step << " (read twice)";
  }
};

TEST_F(Tallies, OnHandAnswersAsSqliteSums) {
  const std::string p1 = "'" + kP1 + "'", p2 = "'" + kP2 + "'", w1 = "'" + kW1 + "'", w2 = "'" + kW2 + "'";
  expect_same("nothing moved");
  move(p1, w1, "5000");
  move(p1, w2, "3000");
  move(p2, w1, "-1500");
  expect_same("first rows");

  // Rows of a transaction that rolls back are never kept; their rowids come back.
  exec(conn(), "BEGIN IMMEDIATE");
  move(p1, w1, "700");
  EXPECT_EQ(text_of(OnHandReader(*store).in(kP1, kW1)), "5700") << "inside the transaction";
  exec(conn(), "ROLLBACK");
  move(p2, w2, "9");
  expect_same("after a rollback");

  // Another connection's rows.
  {
    Connection other = testing::raw_open(dir.file("hub.sqlite"));
    move_on(other, p1, w1, "100");
  }
  expect_same("another connection");

  // A quantity that is no integer, and a product stored as bytes.
  move(p2, w2, "2.5");
  move("x'" + std::string("00ff") + "'", w1, "4");
  expect_same("odd values");
}

TEST_F(Tallies, OnHandLeavesOverflowToSqlite) {
  const std::string p1 = "'" + kP1 + "'", w1 = "'" + kW1 + "'", w2 = "'" + kW2 + "'";
  const std::string max = std::to_string(std::numeric_limits<std::int64_t>::max());
  struct Step {
    const char* name;
    std::string warehouse;
    std::string qty;
  };
  const Step steps[] = {
      {"at the top", w1, max},
      {"past the top in one warehouse", w1, "1"},
      {"back under it", w1, "-2"},
      {"past the top only over both warehouses", w2, "5"},
  };
  for (const Step& step : steps) {
    move(p1, step.warehouse, step.qty);
    expect_same(step.name);
  }
}

// The start's warming reads a slice at a time and lets the books go between
// slices: whatever is written meanwhile, the sums end as SQLite's.
TEST_F(Tallies, WarmedASliceAtATimeAnswersAsSqliteSums) {
  const std::string p1 = "'" + kP1 + "'", p2 = "'" + kP2 + "'", w1 = "'" + kW1 + "'", w2 = "'" + kW2 + "'";
  for (int n = 0; n < 12; ++n) move(n % 2 ? p1 : p2, n % 3 ? w1 : w2, std::to_string(1000 + n));
  EXPECT_FALSE(store->on_hand_tally().warm(conn(), 4)) << "a slice of 4 rows read all 12";
  struct Step {
    const char* name;
    std::string sql;  // empty: a row written by another connection
  };
  const Step steps[] = {
      {"a new row", "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES"
                    " ('n1', " + p1 + ", " + w2 + ", 'count', -7, 's', 0)"},
      {"a row read gets its cost", "UPDATE stock_movements SET cost_e4 = 5 WHERE id = 'm1'"},
      {"a row not yet read gets its cost", "UPDATE stock_movements SET cost_e4 = 5 WHERE id = 'm11'"},
      {"another connection's row", ""},
      {"a row read changes its quantity", "UPDATE stock_movements SET qty_milli = 1 WHERE id = 'm2'"},
      {"a write rolled back", "BEGIN; INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)"
                              " VALUES ('n2', " + p2 + ", " + w1 + ", 'count', 50, 's', 0); ROLLBACK"},
  };
  for (const Step& step : steps) {
    if (step.sql.empty()) {
      Connection other = testing::raw_open(dir.file("hub.sqlite"));
      move_on(other, p2, w2, "33");
    } else {
      exec(conn(), step.sql);
    }
    store->on_hand_tally().warm(conn(), 4);
  }
  for (int slice = 0; slice < 20 && !store->on_hand_tally().warm(conn(), 4); ++slice) {
  }
  expect_same("warmed in slices");
}

// The statements run on a connection meanwhile, their parameters written in.
class Expanded {
 public:
  explicit Expanded(sqlite3* db) : db_(db) { sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &Expanded::seen, this); }
  ~Expanded() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  Expanded(const Expanded&) = delete;
  Expanded& operator=(const Expanded&) = delete;
  const std::vector<std::string>& statements() const { return statements_; }

 private:
  static int seen(unsigned, void* self, void* stmt, void*) {
    if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt))) {
      static_cast<Expanded*>(self)->statements_.push_back(sql);
      sqlite3_free(sql);
    }
    return 0;
  }
  sqlite3* db_;
  std::vector<std::string> statements_;
};

// A start's first sale comes while the tally is still far behind the books:
// its few products take the tally's sums so far and SQLite's sum of their
// own movements past them, the tally left to the warming; a reader of many
// brings it up.
TEST_F(Tallies, FewProductsDoNotWaitForATallyFarBehind) {
  exec(conn(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)"
               " INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)"
               " SELECT 'h' || i, CASE i % 2 WHEN 0 THEN '" + kP1 + "' ELSE '" + kP2 + "' END, '" + kW1 +
               "', 'count', i, 's', 0 FROM n");
  const std::string few = sqlite_answers();
  EXPECT_FALSE(store->on_hand_tally().warm(conn(), 1000));
  ASSERT_EQ(store->on_hand_tally().summed_to(), 1000);
  ASSERT_TRUE(store->on_hand_tally().behind(conn(), 4096));
  {
    Expanded traced(conn().handle());
    OnHandReader reader(*store);
    // 2 + 4 + ... + 6000, and 1 + 3 + ... + 5999.
    EXPECT_EQ(text_of(reader.in(kP1, kW1)) + " " + text_of(reader.everywhere(kP2)), "9003000 9000000");
    int past = 0;
    for (const std::string& sql : traced.statements()) {
      if (sql.find("FROM stock_movements WHERE") == std::string::npos) continue;
      EXPECT_NE(sql.find("rowid > 1000"), std::string::npos) << "read more than the movements past the tally: " << sql;
      ++past;
    }
    EXPECT_EQ(past, 2) << "each product's movements past the tally, once";
  }
  EXPECT_EQ(store->on_hand_tally().summed_to(), 1000) << "a reader of two products read on into the history";
  {
    OnHandReader reader(*store);
    for (int n = 0; n < 40; ++n) (void)reader.in(n % 2 ? kP1 : kP2, kW1);
  }
  EXPECT_FALSE(store->on_hand_tally().behind(conn(), 4096)) << "a reader of 40 products left the tally behind";
  expect_same("brought up");
  EXPECT_EQ(answers(), few);
}

// Once up to the books, thousands of rows another program appends are read
// on from the sums, a bounded step for each reader that finds them, until
// the tally is up again; never left to every later reader's own rows past
// the sums.
TEST_F(Tallies, RowsAppendedOnceUpAreReadOnAStepAtATime) {
  move("'" + kP1 + "'", "'" + kW1 + "'", "5");
  ASSERT_TRUE(store->on_hand_tally().refresh(conn()));
  {
    Connection other = testing::raw_open(dir.file("hub.sqlite"));
    exec(other, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)"
                " INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)"
                " SELECT 'h' || i, CASE i % 2 WHEN 0 THEN '" + kP1 + "' ELSE '" + kP2 + "' END, '" + kW1 +
                "', 'count', i, 's', 0 FROM n");
  }
  const std::int64_t top = testing::int_of(conn(), "SELECT max(rowid) FROM stock_movements");
  {
    OnHandReader reader(*store);
    // 5 + 2 + 4 + ... + 10000.
    EXPECT_EQ(text_of(reader.in(kP1, kW1)), "25005005");
  }
  const std::int64_t stepped = store->on_hand_tally().summed_to();
  EXPECT_GT(stepped, 1) << "the first reader read nothing on";
  EXPECT_LT(stepped, top) << "the first reader read every appended row in one";
  for (int n = 0; n < 3 && store->on_hand_tally().summed_to() < top; ++n) {
    OnHandReader reader(*store);
    EXPECT_EQ(text_of(reader.everywhere(kP2)), "25000000");
  }
  EXPECT_EQ(store->on_hand_tally().summed_to(), top) << "a few readers left the tally behind";
  expect_same("read on");
}

// What this connection writes to the movements a tally has summed: a write
// that leaves the sums as they were keeps them, any other starts them over,
// and either way the answers stay SQLite's.
TEST_F(Tallies, WritesToSummedMovementsKeepOrRestartTheSums) {
  const std::string p1 = "'" + kP1 + "'", p2 = "'" + kP2 + "'", w1 = "'" + kW1 + "'", w2 = "'" + kW2 + "'";
  const auto row = [&](int rowid, const std::string& product, const std::string& qty) {
    return "INSERT INTO stock_movements (rowid, id, product, warehouse, kind, qty_milli, source, line) VALUES (" +
           std::to_string(rowid) + ", 'r" + std::to_string(rowid) + "', " + product + ", " + w1 + ", 'count', " + qty +
           ", 's', 0)";
  };
  // Rowids 100 apart: a step that keeps the sums leaves one row to read, 100
  // rowids past them; one that starts them over, all of them.
  for (int n = 1; n <= 6; ++n) exec(conn(), row(100 * n, n % 2 ? p1 : p2, std::to_string(100 * n)));
  ASSERT_TRUE(store->on_hand_tally().refresh(conn()));
  struct Step {
    const char* name;
    std::vector<std::string> sql;
    bool over;  // the sums start over
  };
  const Step steps[] = {
      {"a summed row gets its cost", {"UPDATE stock_movements SET cost_e4 = 7, provisional = 0 WHERE rowid = 200"}, false},
      {"a summed row's quantity written again as it was",
       {"UPDATE stock_movements SET qty_milli = qty_milli WHERE rowid = 200"}, false},
      {"a new row", {row(700, p1, "5")}, false},
      {"a new row changed before it is summed",
       {row(800, p2, "5"), "UPDATE stock_movements SET qty_milli = 9 WHERE rowid = 800"}, false},
      {"a summed row changes its quantity", {"UPDATE stock_movements SET qty_milli = 1 WHERE rowid = 200"}, true},
      {"a summed row moves to another warehouse", {"UPDATE stock_movements SET warehouse = " + w2 + " WHERE rowid = 400"},
       true},
      {"a summed row takes another rowid", {"UPDATE stock_movements SET rowid = 900 WHERE rowid = 300"}, true},
      {"a row comes in below the summed ones", {row(150, p2, "3")}, true},
      {"a summed row goes", {"DELETE FROM stock_movements WHERE rowid = 500"}, true},
  };
  for (const Step& step : steps) {
    for (const std::string& sql : step.sql) exec(conn(), sql);
    EXPECT_EQ(store->on_hand_tally().behind(conn(), 150), step.over) << step.name;
    ASSERT_TRUE(store->on_hand_tally().refresh(conn())) << step.name;
    expect_same(step.name);
  }
}

// Another program's commit: the sums read on from where they stood when it
// only appended rows (or wrote what they do not read), and start over when
// it rewrote, removed or slipped in a row below them, as the books' own
// triggers count; with a trigger gone, every such commit starts them over.
TEST_F(Tallies, AnotherProgramsAppendsAreReadOnFromTheSums) {
  const std::string p1 = "'" + kP1 + "'", p2 = "'" + kP2 + "'", w1 = "'" + kW1 + "'";
  for (int n = 0; n < 20; ++n) move(n % 2 ? p1 : p2, w1, std::to_string(100 + n));
  ASSERT_TRUE(store->on_hand_tally().refresh(conn()));
  struct Step {
    const char* name;
    std::string sql;  // run by another program
    bool over;        // the sums start over
  };
  const std::string append = "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)"
                             " VALUES ('x' || (SELECT count(*) FROM stock_movements), " + p1 + ", " + w1 +
                             ", 'count', 7, 's', 0)";
  const Step steps[] = {
      {"a row appended", append, false},
      {"a summed row gets its cost", "UPDATE stock_movements SET cost_e4 = 9 WHERE rowid = 3", false},
      {"a summed row changes its quantity", "UPDATE stock_movements SET qty_milli = 1 WHERE rowid = 4", true},
      {"a row appended again", append, false},
      {"a summed row removed", "DELETE FROM stock_movements WHERE rowid = 5", true},
      {"a row slipped in below the summed ones",
       "INSERT INTO stock_movements (rowid, id, product, warehouse, kind, qty_milli, source, line) VALUES"
       " (5, 'back', " + p2 + ", " + w1 + ", 'count', 3, 's', 0)", true},
      {"a trigger dropped", "DROP TRIGGER tally_marks_stock_movements_rewritten", true},
      {"a row appended without it", append, true},
  };
  for (const Step& step : steps) {
    {
      Connection other = testing::raw_open(dir.file("hub.sqlite"));
      exec(other, step.sql);
    }
    EXPECT_EQ(store->on_hand_tally().behind(conn(), 1), step.over) << step.name;
    {
      Expanded traced(conn().handle());
      ASSERT_TRUE(store->on_hand_tally().refresh(conn())) << step.name;
      bool from_start = false;
      for (const std::string& sql : traced.statements()) {
        from_start = from_start || sql.find("FROM stock_movements WHERE rowid > 0 ") != std::string::npos;
      }
      EXPECT_EQ(from_start, step.over) << step.name;
    }
    expect_same(step.name);
  }
}

// The start's warming reads the stock's history on the books' reader and
// hands the sums back: whatever the books write meanwhile, the books' own
// sums then answer as SQLite does, and they are taken back only when what
// was written leaves the reader's sums as they are.
TEST_F(Tallies, WarmedApartAndHandedBack) {
  const std::string p1 = "'" + kP1 + "'", p2 = "'" + kP2 + "'", w1 = "'" + kW1 + "'", w2 = "'" + kW2 + "'";
  struct Case {
    const char* name;
    std::string sql;  // empty: a row written by another connection
    bool taken;
  };
  const Case cases[] = {
      {"nothing written meanwhile", "SELECT 1", true},
      {"a sale's rows meanwhile", "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)"
                                  " VALUES ('new', " + p1 + ", " + w2 + ", 'sale', -4, 's', 0)", true},
      {"a read row gets its cost", "UPDATE stock_movements SET cost_e4 = 3 WHERE rowid = 3", true},
      {"a read row changes its quantity", "UPDATE stock_movements SET qty_milli = 2 WHERE rowid = 3", false},
      {"another connection's row", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec(conn(), "DELETE FROM stock_movements");
    store->on_hand_tally().forget();
    for (int n = 0; n < 30; ++n) move(n % 2 ? p1 : p2, n % 3 ? w1 : w2, std::to_string(100 + n));
    auto reader = open_reader(dir.file("hub.sqlite"));
    ASSERT_TRUE(reader) << debug_text(reader.error());
    const std::int64_t top = testing::int_of(conn(), "SELECT max(rowid) FROM stock_movements");
    bool wrote = false;
    const auto meanwhile = [&] {
      if (wrote) return false;
      wrote = true;
      if (c.sql.empty()) {
        Connection other = testing::raw_open(dir.file("hub.sqlite"));
        move_on(other, p2, w2, "33");
      } else {
        exec(conn(), c.sql);
      }
      return false;
    };
    const bool taken = warm_apart(*store, *reader, &Store::on_hand_tally, 7, [](auto&& f) { f(); }, meanwhile);
    EXPECT_EQ(taken, c.taken);
    if (taken) {
      EXPECT_EQ(store->on_hand_tally().summed_to(), top) << "the books read the history themselves";
    }
    expect_same(c.name);
  }
}

class AccountTallies : public testing::FreshBooks {
 protected:
  int rows = 0;
  std::string row() { return std::to_string(++rows); }

  void customer(const std::string& id) {
    ASSERT_TRUE(partners::set_terms(*store,
                                    {partners::Unlimited{}, id, "Client " + id.substr(34), "", "", "", "", "", "",
                                     partners::PartnerKind::customer, true},
                                    0));
  }
  void sale_on(Connection& c, const std::string& customer, std::int64_t amount, const std::string& currency,
               const std::string& method = "on_account") {
    const std::string doc = "d" + row();
    exec(c, "INSERT INTO documents (id, kind, number, total_minor, currency, customer, day) VALUES ('" + doc +
                "', 'sale', 'N-" + doc + "', " + std::to_string(amount) + ", '" + currency + "', '" + customer +
                "', " + std::to_string(20000 + rows) + ")");
    exec(c, "INSERT INTO payments (document, line, method, amount_minor, currency) VALUES ('" + doc + "', 0, '" +
                method + "', " + std::to_string(amount) + ", '" + currency + "')");
  }
  void sale(const std::string& customer, std::int64_t amount, const std::string& currency = "DZD",
            const std::string& method = "on_account") {
    sale_on(conn(), customer, amount, currency, method);
  }
  void receipt(const std::string& customer, std::int64_t amount, const std::string& currency = "DZD") {
    exec(conn(), "INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method) VALUES ('r" + row() +
                     "', '" + customer + "', 20001, " + std::to_string(amount) + ", '" + currency + "', 'cash')");
  }

  // The closing balance against the statement's last line and the balance
  // list, for each customer; "currency" for an account in two currencies.
  std::string balances(const std::vector<std::string>& customers) {
    std::string out;
    auto list = receivables::balance_map(*store);
    for (const auto& id : customers) {
      auto pid = *partners::PartnerId::parse(id);
      auto closing = receivables::closing_balance(*store, pid);
      auto lines = receivables::statement(*store, pid);
      const std::string closing_text = text_of(closing);
      const std::string statement_text = lines ? std::to_string(closing_of(*lines)) : "error " + debug_text(lines.error());
      EXPECT_EQ(closing_text, statement_text) << id;
      std::string listed = "none";
      if (list) {
        if (auto found = list->find(id); found != list->end()) {
          listed = found->second.first + " " + std::to_string(found->second.second);
        }
      }
      out += id.substr(34) + ": " + closing_text + " / " + listed + "; ";
    }
    return out;
  }
};

TEST_F(AccountTallies, BalancesAsTheStatementReadsThem) {
  const std::string c1 = "019b0000-0000-7000-8000-0000000000c1";
  const std::string c2 = "019b0000-0000-7000-8000-0000000000c2";
  const std::string quiet = "019b0000-0000-7000-8000-0000000000c3";
  customer(c1);
  customer(c2);
  customer(quiet);
  const std::vector<std::string> all = {c1, c2, quiet};
  EXPECT_EQ(balances(all), "c1: 0 / none; c2: 0 / none; c3: 0 / none; ");

  sale(c1, 10000);
  sale(c1, 2500);
  sale(c2, 700);
  sale(c2, 999, "DZD", "cash");
  receipt(c1, 4000);
  EXPECT_EQ(balances(all), "c1: 8500 / DZD 8500; c2: 700 / DZD 700; c3: 0 / none; ");

  // Inside a transaction the rows past the tally count, and a rollback drops them.
  exec(conn(), "BEGIN IMMEDIATE");
  sale(c1, 50);
  EXPECT_EQ(text_of(receivables::closing_balance(*store, *partners::PartnerId::parse(c1))), "8550");
  exec(conn(), "ROLLBACK");
  EXPECT_EQ(balances(all), "c1: 8500 / DZD 8500; c2: 700 / DZD 700; c3: 0 / none; ");

  {
    Connection other = testing::raw_open(dir.file("hub.sqlite"));
    sale_on(other, c2, 300, "DZD");
  }
  EXPECT_EQ(balances(all), "c1: 8500 / DZD 8500; c2: 1000 / DZD 1000; c3: 0 / none; ");

  // A second currency on one account; amounts near the top of 64 bits.
  sale(c2, 5, "EUR");
  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(text_of(receivables::closing_balance(*store, *partners::PartnerId::parse(c2))),
            "error " + debug_text(HubError(HubErrorKind::MixedCurrency)));
  for (std::int64_t amount : {top - 8500, std::int64_t{1}}) {
    sale(c1, amount);
    balances({c1});  // the closing balance is the statement's, overflow or not
  }
}

// The same slices for the accounts: the sums end as a whole read of them
// after a restart gives them.
TEST_F(AccountTallies, WarmedASliceAtATimeAnswersAsAWholeRead) {
  const std::string c1 = "019b0000-0000-7000-8000-0000000000c1";
  const std::string c2 = "019b0000-0000-7000-8000-0000000000c2";
  customer(c1);
  customer(c2);
  const std::vector<std::string> all = {c1, c2};
  for (int n = 0; n < 10; ++n) sale(n % 2 ? c1 : c2, 100 * (n + 1), "DZD", n % 3 ? "on_account" : "cash");
  exec(conn(), "INSERT INTO cheque_debits (cheque, seq, number, customer, amount_minor, currency, day)"
               " VALUES ('sale:d2:0', 1, 'CH1', '" + c1 + "', 500, 'DZD', 20010)");
  EXPECT_FALSE(store->account_tally().warm(conn(), 3)) << "a slice of 3 rows read all 10";
  const std::vector<std::string> writes = {
      "",  // a sale
      "UPDATE documents SET correction = 1 WHERE id = 'd9'",
      "INSERT INTO cheque_debits (cheque, seq, number, customer, amount_minor, currency, day)"
      " VALUES ('sale:d4:0', 1, 'CH2', '" + c1 + "', 40, 'DZD', 20011)",
      "UPDATE payments SET amount_minor = 250 WHERE document = 'd3'",
      "",
  };
  for (const std::string& sql : writes) {
    if (sql.empty()) {
      sale(c2, 77);
    } else {
      exec(conn(), sql);
    }
    store->account_tally().warm(conn(), 3);
  }
  for (int slice = 0; slice < 20 && !store->account_tally().warm(conn(), 3); ++slice) {
  }
  const std::string warmed = balances(all);
  store.reset();
  auto reopened = open_store(dir.file("hub.sqlite"));
  ASSERT_TRUE(reopened) << reopened.error();
  store.emplace(std::move(*reopened));
  EXPECT_EQ(warmed, balances(all));
}

// Far behind the books (the start's warming), a customer's figures are the
// tally's sums so far and that customer's rows past them, read through its
// documents, never the books' rows past the tally; inside a transaction too.
TEST_F(AccountTallies, FarBehindACustomerCostsItsOwnRows) {
  const std::string c1 = "019b0000-0000-7000-8000-0000000000c1";
  const std::string c2 = "019b0000-0000-7000-8000-0000000000c2";
  customer(c1);
  customer(c2);
  const std::vector<std::string> all = {c1, c2};
  for (int n = 0; n < 3; ++n) sale(c1, 10);
  exec(conn(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)"
               " INSERT INTO documents (id, kind, number, total_minor, currency, customer, day)"
               " SELECT 'h' || i, 'sale', 'H-' || i, 5, 'DZD', CASE i % 100 WHEN 0 THEN '" + c1 + "' ELSE '" + c2 +
               "' END, 20000 FROM n;"
               "INSERT INTO payments (document, line, method, amount_minor, currency)"
               " SELECT id, 0, 'on_account', 5, 'DZD' FROM documents WHERE id LIKE 'h%'");
  sale(c1, 1000);
  EXPECT_FALSE(store->account_tally().warm(conn(), 2)) << "two rows of each table read them all";
  const auto sums = [&](std::string_view id) {
    const auto sum = store->account_tally().of(conn(), id);
    if (!sum) return std::string("none");
    std::string out = std::to_string(static_cast<std::int64_t>(sum->debit)) + " in";
    std::vector<std::string> codes = sum->currencies;
    std::sort(codes.begin(), codes.end());
    for (const auto& code : codes) out += " " + code;
    return out + ", " + std::to_string(sum->sales.size()) + " sales";
  };
  std::vector<std::string> statements;
  {
    Expanded traced(conn().handle());
    // c1: 30 + 60 × 5 + 1000; its 3 + 60 + 1 sales.
    EXPECT_EQ(sums(c1), "1330 in DZD, 64 sales");
    exec(conn(), "BEGIN IMMEDIATE");
    sale(c1, 1);
    EXPECT_EQ(sums(c1), "1331 in DZD, 65 sales") << "inside a transaction";
    exec(conn(), "ROLLBACK");
    statements = traced.statements();
  }
  for (const std::string& sql : statements) {
    EXPECT_EQ(sql.find("rowid <= "), std::string::npos) << "read the books' rows past the tally: " << sql;
    if (sql.find("MAX(rowid)") != std::string::npos) continue;  // the tops, one row each
    if (sql.find("FROM documents") != std::string::npos || sql.find("FROM payments") != std::string::npos) {
      EXPECT_NE(sql.find("customer = '" + c1 + "'"), std::string::npos) << "read past the tally for no customer: " << sql;
    }
  }
  EXPECT_EQ(sums(c1), "1330 in DZD, 64 sales");
  for (int slice = 0; slice < 100 && !store->account_tally().warm(conn(), 1000); ++slice) {
  }
  EXPECT_EQ(sums(c1), "1330 in DZD, 64 sales") << "warmed";
  EXPECT_EQ(balances(all), "c1: 1330 / DZD 1330; c2: 29700 / DZD 29700; ");
}

// The same for the accounts: once up to the books, another program's
// thousands of sales are read on a bounded step at a time, and a few reads
// later a customer's figures come from the sums alone.
TEST_F(AccountTallies, RowsAppendedOnceUpAreReadOnAStepAtATime) {
  const std::string c1 = "019b0000-0000-7000-8000-0000000000c1";
  const std::string c2 = "019b0000-0000-7000-8000-0000000000c2";
  customer(c1);
  customer(c2);
  sale(c1, 10);
  ASSERT_TRUE(store->account_tally().of(conn(), c1));
  {
    Connection other = testing::raw_open(dir.file("hub.sqlite"));
    exec(other, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)"
                " INSERT INTO documents (id, kind, number, total_minor, currency, customer, day)"
                " SELECT 'h' || i, 'sale', 'H-' || i, 5, 'DZD', CASE i % 100 WHEN 0 THEN '" + c1 + "' ELSE '" + c2 +
                "' END, 20000 FROM n;"
                "INSERT INTO payments (document, line, method, amount_minor, currency)"
                " SELECT id, 0, 'on_account', 5, 'DZD' FROM documents WHERE id LIKE 'h%'");
  }
  const auto own_rows = [&] {
    Expanded traced(conn().handle());
    const auto sum = store->account_tally().of(conn(), c1);
    EXPECT_TRUE(sum && sum->debit == 510 && sum->sales.size() == 101) << "c1: 10 + 100 × 5 in 101 sales";
    int read = 0;
    for (const std::string& sql : traced.statements()) read += sql.find("customer = '" + c1 + "'") != std::string::npos;
    return read;
  };
  EXPECT_GT(own_rows(), 0) << "the first read, still far behind, took the customer's own rows";
  int reads = 1;
  while (reads < 5 && own_rows() > 0) ++reads;
  EXPECT_LT(reads, 5) << "a few reads left the tally behind";
  EXPECT_EQ(balances({c1, c2}), "c1: 510 / DZD 510; c2: 49500 / DZD 49500; ");
}

// The drawer's expected cash from the sums kept of its session's payments
// answers as the payments read again do, however they come; once kept, the
// drawer reads none of them again.
TEST_F(AccountTallies, DrawerSumsAsTheSessionsPaymentsReadAgain) {
  exec(conn(), "INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency)"
               " VALUES ('s1', 'Caisse', 'u', 0, 5000, 'DZD'), ('s2', 'Autre', 'u', 0, 0, 'DZD')");
  const auto paid = [&](Connection& c, const std::string& method, const std::string& amount, const char* session,
                        bool with_document = true) {
    const std::string doc = "d" + row();
    if (with_document) {
      exec(c, "INSERT INTO documents (id, kind, number, total_minor, currency, day) VALUES ('" + doc + "', 'sale', 'N-" +
                  doc + "', 1, 'DZD', 20000)");
    }
    exec(c, "INSERT INTO payments (document, line, method, amount_minor, currency, session) VALUES ('" + doc + "', 0, '" +
                method + "', " + amount + ", 'DZD', '" + session + "')");
  };
  const auto both = [&]() {
    auto kept = cash::expected_cash(*store, "s1");
    auto read = cash::expected_cash(conn(), "s1");
    const auto shown = [](const HubResult<std::int64_t>& r) { return r ? std::to_string(*r) : "error " + debug_text(r.error()); };
    return shown(kept) + " / " + shown(read);
  };
  struct Step {
    const char* name;
    std::function<void()> write;
    std::string want;  // kept / read again
  };
  const std::string max = std::to_string(std::numeric_limits<std::int64_t>::max());
  const Step steps[] = {
      {"no payment", [] {}, "5000 / 5000"},
      {"cash, card, a cheque and on account",
       [&] {
         paid(conn(), "cash", "1200", "s1");
         paid(conn(), "card", "300", "s1");
         paid(conn(), "cheque", "400", "s1");
         paid(conn(), "on_account", "500", "s1");
         paid(conn(), "cash", "99", "s2");
       },
       "6200 / 6200"},
      {"a payment whose document is missing", [&] { paid(conn(), "cash", "7", "s1", false); }, "6207 / 6207"},
      {"another connection's payment",
       [&] {
         Connection other = testing::raw_open(dir.file("hub.sqlite"));
         paid(other, "cash", "10", "s1");
       },
       "6217 / 6217"},
      {"a payment rolled back",
       [&] {
         exec(conn(), "BEGIN");
         paid(conn(), "cash", "1000", "s1");
         exec(conn(), "ROLLBACK");
       },
       "6217 / 6217"},
      {"a cheque's sum past 64 bits on the way", [&] { paid(conn(), "cheque", max, "s1"); }, "error Overflow / error Overflow"},
      {"and back", [&] { paid(conn(), "cheque", "-" + max, "s1"); }, "error Overflow / error Overflow"},
  };
  for (const Step& step : steps) {
    step.write();
    EXPECT_EQ(both(), step.want) << step.name;
  }
  exec(conn(), "DELETE FROM payments WHERE amount_minor > 1000000 OR amount_minor < -1000000");
  EXPECT_EQ(both(), "6217 / 6217") << "the payments past 64 bits gone";
  {
    Expanded traced(conn().handle());
    EXPECT_EQ(both().substr(0, 4), "6217");
    int payments = 0;
    for (const std::string& sql : traced.statements()) payments += sql.find("FROM payments WHERE session") != std::string::npos;
    EXPECT_EQ(payments, 1) << "the kept sums read the session's payments again, as only the other read does";
  }
  paid(conn(), "voucher", "5", "s1");
  EXPECT_EQ(both(), "error Corrupt / error Corrupt") << "a method the drawer does not know";
}

// The same for the accounts' sums: another program's sale is read on from
// where they stood; its change of a summed payment starts them over.
TEST_F(AccountTallies, AnotherProgramsSalesAreReadOnFromTheSums) {
  const std::string c1 = "019b0000-0000-7000-8000-0000000000c1";
  customer(c1);
  const std::vector<std::string> all = {c1};
  for (int n = 0; n < 5; ++n) sale(c1, 100);
  EXPECT_EQ(balances(all), "c1: 500 / DZD 500; ");
  const auto read_from = [&](const std::function<void(Connection&)>& write) {
    {
      Connection other = testing::raw_open(dir.file("hub.sqlite"));
      write(other);
    }
    Expanded traced(conn().handle());
    const std::string out = balances(all);
    for (const std::string& sql : traced.statements()) {
      if (sql.find("FROM documents WHERE rowid > ") != std::string::npos) {
        return out + " read from " + sql.substr(sql.find("rowid > ") + 8, sql.find(" AND") - sql.find("rowid > ") - 8);
      }
    }
    return out + " read nothing";
  };
  EXPECT_EQ(read_from([&](Connection& other) { sale_on(other, c1, 40, "DZD"); }), "c1: 540 / DZD 540;  read from 5");
  EXPECT_EQ(read_from([&](Connection& other) { exec(other, "UPDATE payments SET amount_minor = 1 WHERE document = 'd1'"); }),
            "c1: 441 / DZD 441;  read from 0");
}

// The accounts' sums warmed on the reader beside the books and handed back,
// whatever the books write meanwhile: the books' own sums then answer as a
// whole read does, and read on from the reader's rows when they were taken.
TEST_F(AccountTallies, WarmedApartAndHandedBack) {
  const std::string c1 = "019b0000-0000-7000-8000-0000000000c1";
  customer(c1);
  const std::vector<std::string> all = {c1};
  struct Case {
    const char* name;
    std::string sql;
    bool taken;
  };
  const Case cases[] = {
      {"a sale meanwhile", "", true},
      {"a read payment changed meanwhile", "UPDATE payments SET amount_minor = 1 WHERE rowid = 2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec(conn(), "DELETE FROM payments; DELETE FROM documents");
    store->account_tally().forget();
    for (int n = 0; n < 20; ++n) sale(c1, 100);
    auto reader = open_reader(dir.file("hub.sqlite"));
    ASSERT_TRUE(reader) << debug_text(reader.error());
    bool wrote = false;
    const auto meanwhile = [&] {
      if (!wrote) c.sql.empty() ? sale(c1, 7) : exec(conn(), c.sql);
      wrote = true;
      return false;
    };
    EXPECT_EQ(warm_apart(*store, *reader, &Store::account_tally, 3, [](auto&& f) { f(); }, meanwhile), c.taken);
    Expanded traced(conn().handle());
    const std::string now = balances(all);
    bool from_start = false;
    for (const std::string& sql : traced.statements()) {
      from_start = from_start || sql.find("FROM documents WHERE rowid > 0 ") != std::string::npos;
    }
    EXPECT_EQ(from_start, !c.taken) << "the books read their accounts again from the start";
    EXPECT_EQ(now, c.taken ? "c1: 2007 / DZD 2007; " : "c1: 1901 / DZD 1901; ");
  }
}

// Updates of documents and payments: a posting marking its own new document
// keeps the sums; a change of a row already summed starts them over; a
// restart with the sums warmed answers the same.
TEST_F(AccountTallies, UpdatesAndRestarts) {
  const std::string c1 = "019b0000-0000-7000-8000-0000000000c1";
  const std::string c2 = "019b0000-0000-7000-8000-0000000000c2";
  customer(c1);
  customer(c2);
  const std::vector<std::string> all = {c1, c2};
  sale(c1, 1000);
  sale(c2, 200);
  EXPECT_EQ(balances(all), "c1: 1000 / DZD 1000; c2: 200 / DZD 200; ");

  struct Step {
    const char* name;
    std::vector<std::string> sql;  // run in one transaction
    std::string want;
  };
  const Step steps[] = {
      {"a new sale marked as a correction in its posting",
       {"INSERT INTO documents (id, kind, number, total_minor, currency, customer, day)"
        " VALUES ('n1', 'sale', 'N-n1', 300, 'DZD', '" + c1 + "', 20100)",
        "INSERT INTO payments (document, line, method, amount_minor, currency) VALUES ('n1', 0, 'on_account', 300, 'DZD')",
        "UPDATE documents SET correction = 1 WHERE id = 'n1'"},
       "c1: 1300 / DZD 1300; c2: 200 / DZD 200; "},
      {"a summed sale moved to another customer", {"UPDATE documents SET customer = '" + c2 + "' WHERE id = 'd1'"},
       "c1: 300 / DZD 300; c2: 1200 / DZD 1200; "},
      {"a summed payment changed", {"UPDATE payments SET amount_minor = 50 WHERE document = 'd2'"},
       "c1: 300 / DZD 300; c2: 1050 / DZD 1050; "},
      {"a change rolled back", {"UPDATE payments SET amount_minor = 7 WHERE document = 'd2'", "ROLLBACK"},
       "c1: 300 / DZD 300; c2: 1050 / DZD 1050; "},
  };
  for (const auto& step : steps) {
    exec(conn(), "BEGIN IMMEDIATE");
    for (const auto& sql : step.sql) exec(conn(), sql);
    // Inside the transaction the reads see its rows.
    if (step.sql.back() != "ROLLBACK") {
      EXPECT_EQ(balances(all), step.want) << step.name << " (inside)";
      exec(conn(), "COMMIT");
    }
    EXPECT_EQ(balances(all), step.want) << step.name;
  }

  store.reset();
  auto reopened = open_store(dir.file("hub.sqlite"));
  ASSERT_TRUE(reopened) << reopened.error();
  store.emplace(std::move(*reopened));
  warm_tallies(*store);
  EXPECT_EQ(balances(all), "c1: 300 / DZD 300; c2: 1050 / DZD 1050; ") << "after a restart";
  sale(c1, 5);
  EXPECT_EQ(balances(all), "c1: 305 / DZD 305; c2: 1050 / DZD 1050; ") << "after a restart and a sale";
}

// The cheque debits the sales list's positions take from the tally, against
// SQLite's sums of the same rows, as debits come: each step's rows, then
// whether the tally answers and, when it does, each customer's figures.
TEST_F(AccountTallies, ChequeDebitsAsSqliteSumsThem) {
  const std::string c1 = "019b0000-0000-7000-8000-0000000000c1";
  const std::string c2 = "019b0000-0000-7000-8000-0000000000c2";
  const auto id = [](int n) { return "019b0000-0000-7000-8000-0000000001" + std::to_string(10 + n); };
  const auto sale_of = [&](int n, const std::string& customer) {
    return "INSERT INTO documents (id, kind, number, total_minor, currency, customer, day) VALUES ('" + id(n) +
           "', 'sale', 'V-" + std::to_string(n) + "', 5000, 'DZD', '" + customer + "', 20000)";
  };
  const auto debit = [](const std::string& key, int seq, const std::string& customer, std::int64_t amount) {
    return "INSERT INTO cheque_debits (cheque, seq, number, customer, amount_minor, currency, day) VALUES ('" + key +
           "', " + std::to_string(seq) + ", 'CH', " + customer + ", " + std::to_string(amount) + ", 'DZD', 20000)";
  };
  const auto q = [](const std::string& text) { return "'" + text + "'"; };
  for (int n = 1; n <= 3; ++n) exec(conn(), sale_of(n, n == 3 ? c2 : c1));
  exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency, customer, day) VALUES ('" + id(4) +
                   "', 'credit_note', 'A-1', -100, 'DZD', '" + c1 + "', 20000)");
  // SQLite's figures: the nets over the key ranges of the customer's sales,
  // whether one is below zero, and the receipts' debits as LIKE finds them.
  const auto by_sqlite = [&](const std::string& customer) {
    const std::string net = "(SELECT SUM(c.amount_minor) FROM cheque_debits c WHERE c.cheque >= 'sale:' || d.id || ':'"
                            " AND c.cheque < 'sale:' || d.id || ';')";
    const std::string sales = "FROM documents d WHERE d.kind = 'sale' AND d.customer = '" + customer + "'";
    return std::to_string(testing::int_of(conn(), "SELECT COALESCE(SUM(" + net + "), 0) " + sales)) + " " +
           std::to_string(testing::int_of(conn(), "SELECT EXISTS (SELECT 1 " + sales + " AND " + net + " < 0)")) + " " +
           std::to_string(testing::int_of(conn(), "SELECT COALESCE(SUM(amount_minor), 0) FROM cheque_debits WHERE customer = '" +
                                                      customer + "' AND cheque LIKE 'receipt:%'"));
  };
  const auto by_tally = [&](const std::string& customer) -> std::string {
    const auto debits = store->account_tally().cheque_debits(conn(), customer);
    if (!debits) return "none";
    return std::to_string(debits->sales) + " " + std::to_string(debits->negative ? 1 : 0) + " " +
           std::to_string(debits->receipts);
  };
  struct Step {
    const char* name;
    std::string sql;
    bool answers;
  };
  const Step steps[] = {
      {"no debit", "SELECT 1", true},
      {"a sale's cheque back", debit("sale:" + id(1) + ":0", 1, q(c1), 2500), true},
      {"and cleared", debit("sale:" + id(1) + ":0", 2, q(c1), -2500), true},
      {"a debit on c1's sale naming c2, and one naming nobody",
       debit("sale:" + id(2) + ":1", 1, q(c2), 700) + ";" + debit("sale:" + id(2) + ":2", 1, "NULL", 40), true},
      {"receipt cheques back, the key in either case",
       debit("receipt:r1:0", 1, q(c1), 300) + ";" + debit("RECEIPT:r2:0", 1, q(c1), 30) + ";" +
           debit("receipt:r3:0", 1, q(c2), 3), true},
      {"a key on a credit note", debit("sale:" + id(4) + ":0", 1, q(c1), 11), true},
      {"a net below zero", debit("sale:" + id(3) + ":0", 1, q(c2), -90), true},
      {"through another connection", "", true},
      {"a key that names no sale yet", debit("sale:" + id(5) + ":0", 1, q(c1), 5), false},
      {"the sale recorded after it", sale_of(5, c1), false},
  };
  for (const auto& step : steps) {
    if (step.sql.empty()) {
      Connection other = testing::raw_open(dir.file("hub.sqlite"));
      exec(other, debit("sale:" + id(3) + ":1", 1, q(c2), 190));
    } else {
      exec(conn(), step.sql);
    }
    for (const auto& customer : {c1, c2}) {
      EXPECT_EQ(by_tally(customer), step.answers ? by_sqlite(customer) : "none") << step.name << ", " << customer;
    }
  }
  // Inside a transaction, and after a change of a debit, SQLite is asked.
  exec(conn(), "BEGIN IMMEDIATE");
  EXPECT_EQ(by_tally(c1), "none");
  exec(conn(), "ROLLBACK");
  exec(conn(), "DELETE FROM cheque_debits WHERE cheque = 'sale:" + id(5) + ":0'");
  for (const auto& customer : {c1, c2}) EXPECT_EQ(by_tally(customer), by_sqlite(customer)) << "after a delete, " << customer;
  exec(conn(), "UPDATE cheque_debits SET amount_minor = 9 WHERE cheque = 'receipt:r1:0'");
  for (const auto& customer : {c1, c2}) EXPECT_EQ(by_tally(customer), by_sqlite(customer)) << "after an update, " << customer;
}

}  // namespace
}  // namespace hub
