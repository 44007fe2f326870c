// The statements a connection keeps prepared between reads, and the movement
// written with its cost in one insert: both give what the one-use statements
// and the insert-then-update gave.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "hub/query.hpp"
#include "hub/stock.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

using testing::exec;
using testing::TempDir;

std::string shown(const SqlResult<std::int64_t>& r) { return r ? std::to_string(*r) : r.error().message; }

TEST(KeptStatements, FollowTheSchemaAcrossAMigration) {
  TempDir dir;
  auto conn = Connection::open(dir.file("kept.sqlite").string(), kOpenFlags);
  ASSERT_TRUE(conn);
  exec(*conn, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (7)");
  const auto columns = [&] {
    auto list = read_list(*conn, "SELECT * FROM t", {}, [](const Statement& s) -> HubResult<int> {
      return s.column_count();
    });
    return list ? std::to_string(list->at(0)) : debug_text(list.error());
  };
  const auto sum = [&] { return shown(query_row<col::Integer>(*conn, "SELECT SUM(a) FROM t WHERE a > ?1", {0})); };
  EXPECT_EQ(columns(), "1");
  EXPECT_EQ(sum(), "7");
  EXPECT_EQ(conn->kept_statements(), 2u);

  struct Step {
    const char* change;
    std::string columns;
    std::string sum;
  };
  const Step steps[] = {
      {"ALTER TABLE t ADD COLUMN b TEXT", "2", "7"},
      {"INSERT INTO t VALUES (5, 'x')", "2", "12"},
      {"ALTER TABLE t RENAME TO old; CREATE TABLE t (a INTEGER, b TEXT, c TEXT); INSERT INTO t VALUES (1, '', '')",
       "3", "1"},
      {"DROP TABLE t", "Sqlite(\"no such table: t\")", "no such table: t"},
  };
  for (const auto& step : steps) {
    exec(*conn, step.change);
    EXPECT_EQ(columns(), step.columns) << step.change;
    EXPECT_EQ(sum(), step.sum) << step.change;
  }
}

TEST(KeptStatements, StartFromAResetStatementWithNothingBound) {
  TempDir dir;
  auto conn = Connection::open(dir.file("kept.sqlite").string(), kOpenFlags);
  ASSERT_TRUE(conn);
  exec(*conn, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), (3)");
  const std::string sql = "SELECT a FROM t WHERE a >= ?1 ORDER BY a";
  {
    // Left on its first row, the way a single-row read leaves it.
    auto s = conn->prepare_kept(sql);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->bind(1, std::int64_t{2}));
    ASSERT_TRUE(s->step().value());
  }
  {
    auto again = conn->prepare_kept(sql);
    ASSERT_TRUE(again);
    auto row = again->step();  // ?1 is NULL now: no row
    ASSERT_TRUE(row);
    EXPECT_FALSE(*row);
  }
  // No read is left open: another connection can write and checkpoint.
  auto other = Connection::open(dir.file("kept.sqlite").string(), kOpenFlags);
  ASSERT_TRUE(other);
  exec(*other, "INSERT INTO t VALUES (4)");
  EXPECT_EQ(shown(query_row<col::Integer>(*conn, "SELECT COUNT(*) FROM t WHERE a >= ?1", {0})), "4");
}

TEST(KeptStatements, GoHomeAcrossAMoveAndCloseWithTheirConnection) {
  TempDir dir;
  const auto file = dir.file("hub.sqlite");
  {
    auto opened = open_store(file);
    ASSERT_TRUE(opened) << opened.error();
    std::optional<Store> store(std::move(*opened));
    auto held = store->connection().prepare_kept("SELECT COUNT(*) FROM documents");
    ASSERT_TRUE(held);
    Store moved(std::move(*store));
    store.reset();
    held = SqlResult<Statement>(tl::unexpected(SqlFailure::library("dropped")));  // back to the moved store
    EXPECT_EQ(moved.connection().kept_statements(), 1u);
    EXPECT_EQ(shown(query_row<col::Integer>(moved.connection(), "SELECT COUNT(*) FROM documents")), "0");
    exec(moved.connection(), "CREATE TABLE scratch (a)");
  }
  // Every statement was finalised before the close, so the close was a real
  // one: the log was folded into the file and removed.
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
  auto reopened = open_store(file);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(shown(query_row<col::Integer>(reopened->connection(),
                                          "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'scratch'")),
            "1");
}

// Taken by their text: the same text in use twice, taken back, and texts
// pushed out by newer ones; every take hands out a live statement of the text
// asked for, and the cache never holds more than its capacity.
TEST(KeptStatements, AreFoundByTheirTextThroughReuseAndEviction) {
  TempDir dir;
  auto conn = Connection::open(dir.file("kept.sqlite").string(), kOpenFlags);
  ASSERT_TRUE(conn);
  StatementCache cache(3);
  const std::string texts[] = {"SELECT 1", "SELECT 2", "SELECT 3", "SELECT 4", "SELECT 5"};
  const auto take = [&](const std::string& sql) {
    auto s = cache.take(*conn, sql);
    EXPECT_TRUE(s) << sql;
    if (s) {
      EXPECT_EQ(std::string(sqlite3_sql(s->handle())), sql);
    }
    return s;
  };
  {
    auto a = take(texts[0]);
    auto b = take(texts[0]);  // in use twice: a second statement
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->handle(), b->handle());
  }
  EXPECT_EQ(cache.size(), 2u);
  // Each round takes every text once, oldest first, so each pushes one out.
  for (int round = 0; round < 3; ++round) {
    for (const std::string& sql : texts) {
      auto s = take(sql);
      ASSERT_TRUE(s);
      auto row = s->step();
      ASSERT_TRUE(row && *row) << sql;
      EXPECT_EQ("SELECT " + std::to_string(s->column_int64(0)), sql);
    }
    EXPECT_EQ(cache.size(), 3u) << round;
  }
  for (const std::string& sql : {texts[4], texts[3], texts[2]}) (void)take(sql);  // the three kept, found again
  EXPECT_EQ(cache.size(), 3u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(take(texts[0]));
}

// Found by the text itself, wherever it lies: one buffer holding two texts in
// turn, one text in two buffers, and a statement in use while the cache is
// cleared, which comes back and is taken again.
TEST(KeptStatements, AreFoundByTextNotByWhereTheTextLies) {
  TempDir dir;
  auto conn = Connection::open(dir.file("kept.sqlite").string(), kOpenFlags);
  ASSERT_TRUE(conn);
  StatementCache cache(4);
  const auto value = [&](std::string_view sql) -> std::string {
    auto s = cache.take(*conn, sql);
    if (!s) return s.error().message;
    auto row = s->step();
    if (!row || !*row) return "no row";
    return std::to_string(s->column_int64(0));
  };
  char buffer[] = "SELECT 11";
  EXPECT_EQ(value(buffer), "11");
  buffer[8] = '2';
  EXPECT_EQ(value(buffer), "12");
  buffer[8] = '1';
  EXPECT_EQ(value(buffer), "11");
  EXPECT_EQ(cache.size(), 2u);

  const std::string one = "SELECT 12";
  const std::string two = one;
  sqlite3_stmt* first = nullptr;
  {
    auto a = cache.take(*conn, one);
    ASSERT_TRUE(a);
    first = a->handle();
  }
  {
    auto b = cache.take(*conn, two);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->handle(), first);
    cache.clear();  // b is in use: it survives and comes back
    EXPECT_EQ(cache.size(), 0u);
  }
  EXPECT_EQ(cache.size(), 1u);
  {
    auto c = cache.take(*conn, one);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->handle(), first);
  }
  EXPECT_EQ(value(std::string_view("SELECT 123", 9)), "12");  // a view shorter than its buffer
}

// ---- movements written with their cost ----

IdBytes id(unsigned n) {
  char text[40];
  std::snprintf(text, sizeof text, "0190f5c2-7b1e-7a3c-8d4e-%012x", n);
  return kernel::Id<void>::parse(text).value().bytes();
}

std::string dump(Connection& conn) {
  auto rows = query_list<col::Text, col::Integer, col::OptInteger, col::OptInteger>(
      conn, "SELECT id, qty_milli, cost_e4, provisional FROM stock_movements ORDER BY rowid");
  auto valuations = query_list<col::Text, col::Integer, col::Integer, col::Text, col::Integer>(
      conn, "SELECT product, qty_milli, cost_e4, currency, costed FROM valuation ORDER BY product");
  if (!rows || !valuations) return "read failed";
  std::string out;
  for (const auto& [mid, qty, cost, provisional] : *rows) {
    out += mid.substr(30) + " " + std::to_string(qty) + " " + (cost ? std::to_string(*cost) : "-") + " " +
           (provisional ? std::to_string(*provisional) : "-") + "\n";
  }
  for (const auto& [product, qty, cost, currency, costed] : *valuations) {
    out += product.substr(30) + " " + std::to_string(qty) + " " + std::to_string(cost) + " " + currency + " " +
           std::to_string(costed) + "\n";
  }
  return out;
}

TEST(CostedMovements, WriteWhatInsertThenUpdateWrote) {
  const auto dzd = *kernel::money::Currency::make("DZD", 2);
  const auto eur = *kernel::money::Currency::make("EUR", 2);
  struct Step {
    const char* name;
    unsigned movement;
    unsigned product;
    MovementKind kind;
    std::int64_t qty;
    std::optional<std::int64_t> unit_cost;
    kernel::money::Currency currency;
    std::string outcome;
  };
  const Step steps[] = {
      {"sale before any receipt", 1, 0xa1, MovementKind::sale, -2000, std::nullopt, dzd, "ok"},
      {"costed receipt", 2, 0xa1, MovementKind::receipt, 10000, 1500, dzd, "ok"},
      {"sale within stock", 3, 0xa1, MovementKind::sale, -3000, std::nullopt, dzd, "ok"},
      {"sale beyond stock", 4, 0xa1, MovementKind::sale, -9000, std::nullopt, dzd, "ok"},
      {"receipt without a cost", 5, 0xa1, MovementKind::receipt, 1000, std::nullopt, dzd, "Total"},
      {"another currency", 6, 0xa1, MovementKind::sale, -1000, std::nullopt, eur, "Total"},
      {"an id already used, another currency", 3, 0xa1, MovementKind::sale, -1000, std::nullopt, eur, "Conflict"},
      {"wrong sign, another currency", 7, 0xa1, MovementKind::sale, 1000, std::nullopt, eur, "Movement(Direction)"},
      {"second product", 8, 0xa2, MovementKind::receipt, 4000, 900, eur, "ok"},
      {"second product sold", 9, 0xa2, MovementKind::sale, -1000, std::nullopt, eur, "ok"},
  };
  TempDir dir;
  auto split = open_store(dir.file("split.sqlite"));
  auto joined = open_store(dir.file("joined.sqlite"));
  ASSERT_TRUE(split && joined);
  for (const auto& step : steps) {
    const MovementRecord m{id(step.movement), id(step.product), id(0xb1), step.kind, step.qty, id(0xc1), 0, {}};
    std::optional<kernel::money::Money> unit;
    if (step.unit_cost) unit = kernel::money::Money{*step.unit_cost, step.currency};
    auto first = insert_movement(*split, m);
    if (first) first = update_valuation_cost(*split, m, step.currency, unit);
    auto second = insert_costed_movement(*joined, m, step.currency, unit);
    const auto text = [](const HubResult<void>& r) { return r ? std::string("ok") : debug_text(r.error()); };
    EXPECT_EQ(text(first), step.outcome) << step.name;
    EXPECT_EQ(text(second), step.outcome) << step.name;
    EXPECT_EQ(dump(joined->connection()), dump(split->connection())) << step.name;
  }
}

}  // namespace
}  // namespace hub
