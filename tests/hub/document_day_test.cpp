// The reminders' day of a customer's oldest charge still owed answers as the
// whole position does, on random accounts over a year and a half (opening
// balances, payments on account, cheques back, receipts, undated sales, the
// odd negative payment); and an account that owes only its latest sales is
// read no further back than them.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "hub/history.hpp"
#include "tests/hub/reports_support.hpp"
#include "tests/random_seed.hpp"

namespace hub {
namespace {

using testing::v7;

class DocumentDay : public testing::ReportBooks {
 protected:
  // The day as the whole position tells it: its first line still owed (an
  // undated sale's is a column that does not read).
  std::string by_whole_position() {
    auto lines = history::customer_position(books(), "c1");
    if (!lines) return "error";
    for (const auto& line : *lines) {
      if (line.charged - line.paid <= 0) continue;
      const std::string sql = line.id.substr(0, 8) == "opening:"
                                  ? "SELECT coalesce(day, 'error') FROM opening_balances WHERE customer = 'c1'"
                                  : "SELECT coalesce(day, 'error') FROM documents WHERE id = '" + line.id + "'";
      return testing::text_of(conn(), sql);
    }
    return "none";
  }
  // Three sales a day on account for a year and a half, days 20000 to 20539.
  void three_a_day(unsigned& next) {
    for (int day = 0; day < 540; ++day) {
      for (int n = 0; n < 3; ++n) {
        const std::string id = v7(next++);
        sale(id, "V-" + std::to_string(next), 20000 + day, 1000, "c1");
        payment(id, 0, "on_account", 1000);
      }
    }
  }
  std::string answered() {
    auto day = history::document_day(books(), "c1");
    if (!day) return "error";
    return *day ? std::to_string((*day)->number) : "none";
  }
};

TEST_F(DocumentDay, AnswersAsTheWholePositionDoes) {
  const unsigned seed = korvane_test::random_seed();
  std::mt19937 random(seed);
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 0; round < 50; ++round) {
    fresh_books();
    if (pick(0, 3) == 0) opening("c1", pick(0, 1) ? pick(1, 5000) : -pick(1, 5000), 10);
    unsigned next = 1;
    std::int64_t owed = 0;
    const int sales = pick(0, 40);
    for (int n = 0; n < sales; ++n) {
      const std::string id = v7(next++);
      const std::optional<std::int64_t> day =
          pick(0, 30) == 0 ? std::nullopt : std::optional<std::int64_t>(20000 + pick(0, 540));
      sale(id, "V-" + std::to_string(n), day, 10000, pick(0, 5) == 0 ? "c2" : "c1");
      const int on_account = pick(0, 39) == 0 ? -pick(1, 3000) : pick(0, 3) * 1000;
      if (on_account != 0) payment(id, 0, "on_account", on_account);
      owed += on_account;
      if (pick(0, 5) == 0) {
        payment(id, 1, "cheque", 2500, "CH-" + std::to_string(n), "BNA", 30);
        cheque_debit("sale:" + id + ":1", 1, "c1", 2500);
        if (pick(0, 2) == 0) cheque_debit("sale:" + id + ":1", 2, "c1", -2500);
      }
    }
    // Receipts of about what was owed, sometimes all of it exactly, sometimes more.
    const int paid_back = pick(0, 4);
    if (paid_back == 1) receipt(v7(next++), "c1", owed);
    if (paid_back == 2) receipt(v7(next++), "c1", owed + 2500);
    if (paid_back >= 3 && owed > 0) receipt(v7(next++), "c1", pick(0, static_cast<int>(owed / 1000)) * 1000);
    EXPECT_EQ(answered(), by_whole_position()) << "seed " << seed << " round " << round;
  }
}

// The steps SQLite's virtual machine takes on a connection meanwhile.
std::uint64_t steps_of(Connection& conn, const std::function<void()>& read) {
  std::uint64_t steps = 0;
  sqlite3_progress_handler(
      conn.handle(), 1, [](void* n) { return ++*static_cast<std::uint64_t*>(n), 0; }, &steps);
  read();
  sqlite3_progress_handler(conn.handle(), 0, nullptr, nullptr);
  return steps;
}

TEST_F(DocumentDay, ReadsNoFurtherBackThanWhatIsOwed) {
  // Three sales a day on account for a year and a half, all paid back but
  // those of the last week.
  unsigned next = 1;
  three_a_day(next);
  receipt(v7(next++), "c1", 1000 * 3 * (540 - 7));
  EXPECT_EQ(answered(), std::to_string(20000 + 540 - 7));
  const std::uint64_t owed_only = steps_of(conn(), [&] { answered(); });
  const std::uint64_t whole = steps_of(conn(), [&] { (void)history::customer_position(books(), "c1"); });
  EXPECT_LT(owed_only * 5, whole) << owed_only << " steps for the day, " << whole << " for the whole position";
}

// An account owing since its first sale: the day comes from the running
// sums and the customer's credits, not from the whole position, however long
// the history; a sale after keeps it so.
TEST_F(DocumentDay, OwedSinceTheFirstSaleReadsNoHistory) {
  unsigned next = 1;
  three_a_day(next);
  receipt(v7(next++), "c1", 2500);
  EXPECT_EQ(answered(), "20000");
  EXPECT_EQ(answered(), by_whole_position());
  const std::uint64_t owed = steps_of(conn(), [&] { answered(); });
  const std::uint64_t whole = steps_of(conn(), [&] { (void)history::customer_position(books(), "c1"); });
  EXPECT_LT(owed * 20, whole) << owed << " steps for the day, " << whole << " for the whole position";
  // Paid up to the middle of the second day, then a sale on the last.
  receipt(v7(next++), "c1", 2000);
  const std::string id = v7(next++);
  sale(id, "V-last", 20539, 700, "c1");
  payment(id, 0, "on_account", 700);
  EXPECT_EQ(answered(), "20001");
  EXPECT_EQ(answered(), by_whole_position());
}

}  // namespace
}  // namespace hub
