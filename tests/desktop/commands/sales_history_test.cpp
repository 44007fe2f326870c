// The sales history's cut at 500 rows, which a scenario file cannot show.
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/desktop/commands/hub_fixture.hpp"

namespace korvane_test {
namespace {

// `count` cash sales of today, numbered in the order they were recorded.
void add_sales(Hub& hub, int count) {
  auto state = hub.slot.get();
  ASSERT_TRUE(state);
  std::lock_guard<std::mutex> held(state->books->lock);
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
      ") INSERT INTO documents (id, kind, number, total_minor, currency, day)"
      " SELECT printf('0190f5c2-7b1e-7a3c-8d4e-%012x', i), 'sale', printf('S-%04d', i), 100, 'DZD', 20454 FROM n";
  ASSERT_TRUE(state->books->store.connection().execute_batch(sql.c_str()));
}

TEST(SalesHistory, KeepsTheNewest500AndSaysWhenItCut) {
  struct Case {
    int sales;
    std::size_t rows;
    bool truncated;
  };
  for (const Case& c : {Case{499, 499, false}, Case{500, 500, false}, Case{501, 500, true}, Case{620, 500, true}}) {
    SCOPED_TRACE(c.sales);
    Hub hub;
    ASSERT_TRUE(hub.set_up());
    ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
    add_sales(hub, c.sales);
    const Answer answer = hub.call("hub_sales", R"({"days":1})");
    ASSERT_TRUE(answer.ok) << answer.text;
    const auto list = nlohmann::json::parse(answer.text);
    EXPECT_EQ(list["rows"].size(), c.rows);
    EXPECT_EQ(list["truncated"], c.truncated);
    // Newest first: the last recorded sale leads, the oldest ones drop out.
    EXPECT_EQ(list["rows"][0]["number"], "S-" + std::string(4 - std::to_string(c.sales).size(), '0') +
                                             std::to_string(c.sales));
  }
}

}  // namespace
}  // namespace korvane_test
