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

// From one of the customer's sales on: the lines of its sales recorded from
// it on, in the order the position takes them (day, then recorded), are the
// whole position's lines for those sales; sales of one day come in any order
// of their days, several a day, some undated or of another customer; the
// cheques that came back are read from the running sums when they can be.
TEST_F(PositionFrom, SinceADocumentAnswersAsTheWholePositionDoes) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    fresh_books();
    struct Placed {
      std::string id;
      std::optional<std::int64_t> day;
      std::string customer;
    };
    std::vector<Placed> placed;  // in the order recorded
    if (pick(0, 2) == 0) opening("c1", pick(0, 1) ? pick(1, 5000) : -pick(1, 5000), 10);
    unsigned next = 1;
    for (int n = pick(1, 16); n > 0; --n) {
      const std::string id = v7(next++);
      const std::optional<std::int64_t> day = pick(0, 12) == 0 ? std::nullopt : std::optional<std::int64_t>(pick(20, 22));
      const std::string customer = pick(0, 4) == 0 ? "c2" : "c1";
      placed.push_back({id, day, customer});
      sale(id, "V-" + std::to_string(next), day, 10000, customer);
      const int on_account = pick(0, 19) == 0 ? -pick(1, 3000) : pick(0, 3) * 1000;
      int line = 0;
      if (on_account != 0) payment(id, line++, "on_account", on_account);
      if (pick(0, 2) == 0) {
        payment(id, line, "cheque", 2500, "CH", "BNA", 30);
        const std::string key = "sale:" + id + ":" + std::to_string(line);
        cheque_debit(key, 1, customer, 2500);
        if (pick(0, 3) == 0) cheque_debit(key, 2, customer, -2500);
      }
    }
    for (int n = pick(0, 3); n > 0; --n) receipt(v7(next++), "c1", pick(0, 6) * 1000);
    // Receipt cheques back (keys in either case), and the odd debits the
    // account's figures leave out or read otherwise: on another customer's
    // sale, on a sale recorded after it, on a key that is not ASCII.
    if (pick(0, 1) == 0) cheque_debit((pick(0, 1) ? "receipt:" : "RECEIPT:") + v7(next++) + ":0", 1, "c1", pick(1, 4) * 500);
    if (pick(0, 4) == 0 && !placed.empty()) {
      const Placed& other = placed[static_cast<std::size_t>(pick(0, static_cast<int>(placed.size()) - 1))];
      cheque_debit("sale:" + other.id + ":9", 1, other.customer == "c1" ? "c2" : "c1", 700);
    }
    if (pick(0, 6) == 0) {
      const std::string id = v7(next++);
      cheque_debit("sale:" + id + ":0", 1, "c1", 900);
      sale(id, "V-late", 22, 900, "c1");
      placed.push_back({id, 22, "c1"});
    }
    if (pick(0, 8) == 0) cheque_debit("sale:" + v7(next++) + "é:0", 1, "c1", 300);
    auto whole = history::customer_position(books(), "c1");
    ASSERT_TRUE(whole) << "seed " << seed;
    // The lines of `lines` for the sales at or after place `from` in the
    // position's order.
    const auto after = [&](const std::vector<history::PositionLine>& lines, std::size_t from) {
      std::string out;
      for (const auto& line : lines) {
        std::size_t at = 0;
        while (at < placed.size() && placed[at].id != line.id) ++at;
        if (at == placed.size() || !placed[at].day) continue;
        if (std::pair(*placed[at].day, at) < std::pair(*placed[from].day, from)) continue;
        out += line.id.substr(30) + "=" + std::to_string(line.charged) + "/" + std::to_string(line.paid) + " ";
      }
      return out;
    };
    for (std::size_t from = 0; from < placed.size(); ++from) {
      auto part = history::customer_position_since(books(), "c1", placed[from].id);
      ASSERT_TRUE(part) << "seed " << seed;
      if (placed[from].customer == "c1" && placed[from].day) {
        EXPECT_EQ(after(*part, from), after(*whole, from)) << "seed " << seed << " from sale " << from;
      } else {
        EXPECT_EQ(*part, *whole) << "seed " << seed << " from sale " << from << ", not a dated sale of c1";
      }
    }
  }
}

}  // namespace
}  // namespace hub
