// The sync badge's counts of the outbox, kept on the connection: whatever is
// written while they are counted a slice at a time, or after, they end as
// the table's own counts, and once counted a poll reads no row.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hub/outbox.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub {
namespace {

using testing::exec;
using testing::int_of;

// The counts as the table gives them.
OutboxCounts counted_by_sqlite(Connection& conn) {
  return {static_cast<std::uint64_t>(int_of(conn, "SELECT count(*) FROM outbox WHERE state NOT IN ('acked', 'resolved')")),
          static_cast<std::uint64_t>(int_of(conn, "SELECT count(*) FROM outbox WHERE state LIKE 'rejected:%'"))};
}

std::string shown(const OutboxCounts& counts) {
  return std::to_string(counts.pending) + " pending, " + std::to_string(counts.rejected) + " rejected";
}

void insert_rows(Connection& conn, int from, int to, const std::string& state) {
  exec(conn,
       "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(to) + ") INSERT INTO outbox (id, lane, digest, state) SELECT 'command:' || i, 'sales:A', i, '" +
           state + "' FROM n");
}

// What is written while the count is under way (after the first slice of
// three of ten rows) or done; rows 1 to 3 are counted then, 4 to 10 not yet.
struct Case {
  const char* name;
  std::vector<std::string> writes;
};
const Case kCases[] = {
    {"a row counted changes its state", {"UPDATE outbox SET state = 'rejected:409' WHERE seq = 2"}},
    {"a row not yet counted changes its state", {"UPDATE outbox SET state = 'REJECTED:500' WHERE seq = 6"}},
    {"rows on both sides leave", {"DELETE FROM outbox WHERE seq IN (1, 7)"}},
    {"a row is acknowledged, another resolved", {"UPDATE outbox SET state = 'acked' WHERE seq = 3",
                                                 "UPDATE outbox SET state = 'resolved' WHERE seq = 9"}},
    {"a new row comes, is refused, then leaves",
     {"INSERT INTO outbox (id, lane, digest, state) VALUES ('command:new', 'sales:A', 1, 'pending')",
      "UPDATE outbox SET state = 'rejected:409' WHERE id = 'command:new'",
      "DELETE FROM outbox WHERE id = 'command:new'"}},
    {"a row moves past the count's end", {"UPDATE outbox SET seq = 100 WHERE seq = 5"}},
    {"a row moves into what is counted", {"UPDATE outbox SET seq = 0 WHERE seq = 8"}},
    {"the whole table is emptied", {"DELETE FROM outbox"}},
    {"a write rolled back",
     {"BEGIN", "DELETE FROM outbox WHERE seq = 2", "UPDATE outbox SET state = 'acked' WHERE seq = 6",
      "INSERT INTO outbox (id, lane, digest, state) VALUES ('command:new', 'sales:A', 1, 'pending')", "ROLLBACK"}},
    {"a savepoint rolled back inside a kept write",
     {"BEGIN", "DELETE FROM outbox WHERE seq = 4", "SAVEPOINT s", "DELETE FROM outbox WHERE seq = 2",
      "ROLLBACK TO s", "RELEASE s", "COMMIT"}},
};

// Ten rows: six pending, two refused, one in flight, one acknowledged.
void fill(Connection& conn) {
  insert_rows(conn, 1, 6, "pending");
  insert_rows(conn, 7, 8, "rejected:409");
  insert_rows(conn, 9, 9, "in_flight");
  insert_rows(conn, 10, 10, "acked");
}

class OutboxCountsTest : public testing::FreshBooks {
 protected:
  void SetUp() override {
    FreshBooks::SetUp();
    fill(conn());
  }
};

TEST(OutboxCounts, WritesDuringTheCountAndAfterEndAsTheTableCounts) {
  for (bool midway : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (midway ? ", the count under way" : ", the count done"));
      testing::TempDir dir;
      auto opened = open_store(dir.file("hub.sqlite"));
      ASSERT_TRUE(opened) << debug_text(opened.error());
      std::optional<Store> store(std::move(*opened));
      const auto conn = [&]() -> Connection& { return store->connection(); };
      fill(conn());
      if (midway) {
        auto first = warm_outbox_counts(*store, 3);
        ASSERT_TRUE(first) << debug_text(first.error());
        EXPECT_FALSE(*first) << "three rows of ten counted the whole table";
      } else {
        ASSERT_TRUE(outbox_counts(*store));
      }
      for (const std::string& sql : c.writes) exec(conn(), sql);
      // The rest a row at a time, as the start's warming would with commands between.
      for (int slice = 0; slice < 20; ++slice) {
        auto step = warm_outbox_counts(*store, 1);
        ASSERT_TRUE(step) << debug_text(step.error());
        if (*step) break;
      }
      auto counts = outbox_counts(*store);
      ASSERT_TRUE(counts) << debug_text(counts.error());
      EXPECT_EQ(shown(*counts), shown(counted_by_sqlite(conn())));
    }
  }
}

// The statements run on a connection meanwhile.
class Traced {
 public:
  explicit Traced(sqlite3* db) : db_(db) { sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &Traced::seen, this); }
  ~Traced() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  Traced(const Traced&) = delete;
  Traced& operator=(const Traced&) = delete;
  const std::vector<std::string>& statements() const { return statements_; }

 private:
  static int seen(unsigned, void* self, void* stmt, void*) {
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))) static_cast<Traced*>(self)->statements_.push_back(sql);
    return 0;
  }
  sqlite3* db_;
  std::vector<std::string> statements_;
};

TEST_F(OutboxCountsTest, OnceCountedAPollReadsNoRowAndAnotherConnectionsCommitCountsAgain) {
  ASSERT_EQ(shown(outbox_counts(*store).value()), "9 pending, 2 rejected");
  insert_rows(conn(), 11, 12, "rejected:409");
  {
    Traced traced(conn().handle());
    EXPECT_EQ(shown(outbox_counts(*store).value()), "11 pending, 4 rejected");
    for (const std::string& sql : traced.statements()) {
      EXPECT_EQ(sql.find("FROM outbox"), std::string::npos) << "the poll read the table: " << sql;
    }
  }
  // Another program's write is seen by no trigger of this connection.
  {
    Connection other = testing::raw_open(dir.file("hub.sqlite"));
    exec(other, "DELETE FROM outbox WHERE seq <= 4");
  }
  EXPECT_EQ(shown(outbox_counts(*store).value()), shown(counted_by_sqlite(conn())));
  EXPECT_EQ(shown(outbox_counts(*store).value()), "7 pending, 4 rejected");
}

// The count reads the states' index alone, never an entry and its payload,
// whatever the states hold: refusals in either case, a state stored as
// bytes, entries done.
TEST_F(OutboxCountsTest, CountedFromTheStatesIndexAlone) {
  exec(conn(), "INSERT INTO outbox (id, lane, digest, state, payload) VALUES"
               " ('command:b', 'sales:A', 1, x'00ff', 'x'), ('command:u', 'sales:A', 1, 'REJECTED:500', 'x'),"
               " ('command:r', 'sales:A', 1, 'resolved', 'x'), ('command:e', 'sales:A', 1, 'rejected:', 'x')");
  std::vector<std::string> statements;
  {
    Traced traced(conn().handle());
    for (int slice = 0; slice < 20; ++slice) {
      auto step = warm_outbox_counts(*store, 2);
      ASSERT_TRUE(step) << debug_text(step.error());
      if (*step) break;
    }
    statements = traced.statements();
  }
  EXPECT_EQ(shown(outbox_counts(*store).value()), shown(counted_by_sqlite(conn())));
  EXPECT_EQ(shown(outbox_counts(*store).value()), "12 pending, 4 rejected");
  int counted = 0;
  for (const std::string& sql : statements) {
    if (sql.find("FROM outbox") == std::string::npos) continue;
    ++counted;
    auto plan = conn().prepare("EXPLAIN QUERY PLAN " + sql);
    ASSERT_TRUE(plan) << sql;
    std::string lines;
    while (true) {
      auto row = plan->step();
      ASSERT_TRUE(row) << sql;
      if (!*row) break;
      lines += std::string(plan->column_text(3)) + "; ";
    }
    EXPECT_NE(lines.find("COVERING INDEX outbox_by_state"), std::string::npos) << sql << "\n  planned as " << lines;
  }
  EXPECT_GT(counted, 0) << "the count read nothing of the outbox";
}

}  // namespace
}  // namespace hub
