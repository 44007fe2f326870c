// A customer's position read from a day on answers, for the sales of that day
// and later, exactly what the whole position answers: random accounts with
// opening balances, payments on account, bounced and cleared cheques and
// receipts, and the odd rows (negative amounts) that make it read everything.
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hub/history.hpp"
#include "tests/hub/reports_support.hpp"
#include "tests/random_seed.hpp"

namespace hub {
namespace {

using testing::v7;

class PositionFrom : public testing::ReportBooks {};

std::string lines_from(const HubResult<std::vector<history::PositionLine>>& lines,
                       const std::map<std::string, std::optional<std::int64_t>>& days, std::int64_t from) {
  if (!lines) return "error " + debug_text(lines.error());
  std::string out;
  for (const auto& line : *lines) {
    auto day = days.find(line.id);
    if (day == days.end() || !day->second || *day->second < from) continue;
    out += line.id.substr(30) + "=" + std::to_string(line.charged) + "/" + std::to_string(line.paid) + " ";
  }
  return out;
}

TEST_F(PositionFrom, AnswersAsTheWholePositionDoes) {
  const unsigned seed = korvane_test::random_seed();
  std::mt19937 random(seed);
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 0; round < 60; ++round) {
    fresh_books();
    std::map<std::string, std::optional<std::int64_t>> days;
    if (pick(0, 2) == 0) opening("c1", pick(0, 1) ? pick(1, 5000) : -pick(1, 5000), 10);
    const int sales = pick(0, 12);
    unsigned next = 1;
    for (int n = 0; n < sales; ++n) {
      const std::string id = v7(next++);
      const std::string customer = pick(0, 4) == 0 ? "c2" : "c1";
      const std::optional<std::int64_t> day = pick(0, 15) == 0 ? std::nullopt : std::optional<std::int64_t>(pick(20, 26));
      days[id] = day;
      sale(id, "V-" + std::to_string(n), day, 10000, customer);
      // One payment in twenty on account is negative: the whole position is then read.
      const int on_account = pick(0, 19) == 0 ? -pick(1, 3000) : pick(0, 3) * 1000;
      int line = 0;
      if (on_account != 0) payment(id, line++, "on_account", on_account);
      if (pick(0, 2) == 0) {
        payment(id, line, "cheque", 2500, "CH-" + std::to_string(n), "BNA", 30);
        const std::string key = "sale:" + id + ":" + std::to_string(line);
        cheque_debit(key, 1, customer, 2500);
        const int after = pick(0, 9);
        if (after < 4) cheque_debit(key, 2, customer, -2500);          // cleared after the bounce
        if (after == 0) cheque_debit(key, 3, customer, -1000);         // a net below zero
      }
    }
    for (int n = pick(0, 3); n > 0; --n) receipt(v7(next++), "c1", pick(0, 6) * 1000);
    auto whole = history::customer_position(books(), "c1");
    for (std::int64_t from = 19; from <= 27; ++from) {
      auto part = history::customer_position_from(books(), "c1", kernel::day::Day{static_cast<std::int32_t>(from)});
      EXPECT_EQ(lines_from(part, days, from), lines_from(whole, days, from))
          << "seed " << seed << " round " << round << " from day " << from;
    }
  }
}

}  // namespace
}  // namespace hub
