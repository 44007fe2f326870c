/*
 * Compares the two JSON texts made from one dashboard record with full expected strings, so key
 * order counts as much as the values. The answer text lists its keys in declaration order and
 * carries the cheque rows. The push text sorts its keys and sends an empty cheque array with a
 * count beside it. Both tests start from the same sample record, so a changed sample value has to
 * be changed in both expected texts.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/dashboard_answers.hpp"
#include "tests/records/answer_table.hpp"

namespace {

using namespace desktop::dto;
using records_test::answer;

// Builds a new record on each call, so a test can alter its copy without touching another. The
// figures agree with one another: sales 600.00 less credits 50.00 gives net 550.00.
DashboardDto dashboard() {
  DashboardDto d;
  d.demo = true;
  d.today = "2025-03-04";
  d.currency = "DZD";
  d.sales_count = 3;
  d.sales = "600.00";
  d.credits_count = 1;
  d.credits = "50.00";
  d.net = "550.00";
  d.cash = "300.00";
  d.cheques = "100.00";
  d.transfers = "0.00";
  d.on_account = "200.00";
  // Day sizes are thousandths of the largest day and the sign sits in the flag: 100 / 550 is
  // 181.8, held as 181 with negative set.
  d.days = {{"2025-03-03", "-100.00", 181, true}, {"2025-03-04", "550.00", 1000, false}};
  d.cheques_due = {{"DFA-1", 2, "77", "BNA", "2025-03-05", "100.00", false, false},
                   {"DFA-2", 1, "78", "CPA", "2025-03-06", "20.00", true, true},
                   {"DFA-3", 1, "79", "BEA", "2025-03-10", "30.00", false, false}};
  d.undated = 0;
  d.owed = "1200.00";
  d.owing = 2;
  d.advances = "40.00";
  d.months = {{"2025-03", "550.00", 1000, false}};
  // Shares of the 600.00 sales in thousandths, rounded down: 300 gives 500, 100 gives 166, 0 gives
  // 0 and 200 gives 333. They add up to 999, not 1000.
  d.mix = {500, 166, 0, 333};
  return d;
}

TEST(DashboardAnswers, AnswerKeepsDeclarationOrder) {
  EXPECT_EQ(answer(dashboard()),
            R"({"demo":true,"today":"2025-03-04","currency":"DZD","sales_count":3,"sales":"600.00","credits_count":1,)"
            R"("credits":"50.00","net":"550.00","cash":"300.00","cheques":"100.00","transfers":"0.00",)"
            R"("on_account":"200.00","days":[{"date":"2025-03-03","net":"-100.00","permille":181,"negative":true},)"
            R"({"date":"2025-03-04","net":"550.00","permille":1000,"negative":false}],"cheques_due":[)"
            R"({"document":"DFA-1","line":2,"number":"77","bank":"BNA","due":"2025-03-05","amount":"100.00",)"
            R"("credited":false,"traite":false},{"document":"DFA-2","line":1,"number":"78","bank":"CPA",)"
            R"("due":"2025-03-06","amount":"20.00","credited":true,"traite":true},{"document":"DFA-3","line":1,)"
            R"("number":"79","bank":"BEA","due":"2025-03-10","amount":"30.00","credited":false,"traite":false}],)"
            R"("undated":0,"owed":"1200.00","owing":2,"advances":"40.00",)"
            R"("months":[{"month":"2025-03","net":"550.00","permille":1000,"negative":false}],)"
            R"("mix":{"cash":500,"cheques":166,"transfers":0,"on_account":333}})");
}

TEST(DashboardAnswers, PushBodySortsKeysAndCountsTheCheques) {
  struct Case {
    const char* name;
    std::size_t cheques;
    const char* count;
  } cases[] = {{"three cheques due", 3, "3"}, {"no cheque due", 0, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DashboardDto d = dashboard();
    // The sample has three rows, so 3 keeps them and 0 empties the list. The expected array is
    // empty in both cases; the count alone tells them apart.
    d.cheques_due.resize(c.cheques);
    auto text = dashboard_push_text(d);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text,
              std::string(R"({"advances":"40.00","cash":"300.00","cheques":"100.00","cheques_due":[],)") +
                  R"("cheques_due_count":)" + c.count +
                  R"(,"credits":"50.00","credits_count":1,"currency":"DZD",)"
                  R"("days":[{"date":"2025-03-03","negative":true,"net":"-100.00","permille":181},)"
                  R"({"date":"2025-03-04","negative":false,"net":"550.00","permille":1000}],"demo":true,)"
                  R"("mix":{"cash":500,"cheques":166,"on_account":333,"transfers":0},)"
                  R"("months":[{"month":"2025-03","negative":false,"net":"550.00","permille":1000}],)"
                  R"("net":"550.00","on_account":"200.00","owed":"1200.00","owing":2,"sales":"600.00","sales_count":3,)"
                  R"("today":"2025-03-04","transfers":"0.00","undated":0})");
  }

  // The tree itself keeps the rows; only the text sent replaces them.
  auto tree = write_dashboard_push(dashboard());
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->at("cheques_due").size(), 3u);
  EXPECT_FALSE(tree->contains("cheques_due_count"));

  // A lone 0xC3 starts a two-byte UTF-8 character that never ends, so the record cannot be written
  // as JSON text and the error is the short word json.
  DashboardDto bad = dashboard();
  bad.today = "\xc3";
  EXPECT_EQ(dashboard_push_text(bad).error(), "json");
}

}  // namespace
