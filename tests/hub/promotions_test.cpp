/*
 * Exercises "buy so many, get so many free" rules from both ends: storing them, and holding a sale
 * to the free goods they grant. The storing tests go through the `save` helper and compare its
 * outcome as text, then read the rows back. The sale tests put rules in with `add_rule` and hand a
 * sale built in memory straight to `promotions::free_goods`, without posting it. Quantities are
 * thousandths of the rule's level, and a rule's first and last days both count. Tables that save
 * rows run in order, since a row accepted by one case is still stored for the next.
 */
#include "hub/promotions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "hub/sales.hpp"
#include "tests/hub/sales_support.hpp"

namespace hub::testing {
namespace {

using promotions::PromotionRow;

constexpr std::int32_t kDay = 20000;

// Success and failure become one string, so a table can state the exact refusal expected and
// thereby which check came first.
std::string shown(const HubResult<void>& r) { return r ? "ok" : debug_text(r.error()); }

// The defaults make a rule for product 1 that nothing refuses on an empty table: buy ten, one
// free, from day 10 with no end, active. Each test spells out only what it varies.
PromotionRow promotion(std::uint64_t id, std::string level = "U", std::int64_t buy = 10000, std::int64_t free = 1000,
                       std::int32_t from = 10, std::optional<std::int32_t> until = std::nullopt, bool active = true) {
  return PromotionRow{*promotions::PromotionId::from_bytes(id_no(id)), product_no(1), std::move(level), buy, free,
                      from, until, active};
}

class Promotions : public SalesBooks {
 protected:
  // `now_ms` is the instant kept as `created_ms` when the row is first stored.
  std::string save(const PromotionRow& row, std::int64_t now_ms = 5) {
    return shown(promotions::save(*store, row, now_ms));
  }
  // A sale of product 1 on kDay with the given priced and free lines; the
  // sold line declares `qty_milli` base thousandths.
  SaleRecord sale(std::int64_t qty_milli, std::vector<counter_sale::PricedLine> lines,
                  std::vector<counter_sale::FreeLine> free) {
    // The total is zero and there are no payments or customer, because the free goods check is run
    // on this record alone and the sale is never posted.
    SaleRecord s{id_no(700), id_no(701), "DEMO1", kernel::day::Day{kDay}, id_no(10), da(0), std::nullopt,
                 {{id_no(702), id_no(1), qty_milli}}, {}, SalePricing{std::move(lines), std::move(free), {}}};
    return s;
  }
  std::string check(const SaleRecord& s) { return shown(promotions::free_goods(conn(), s)); }
};

// The checks run in the order quantities, days, then product and level. Rows with two faults pin
// this down: buying 1500 with an end before the start answers Qty, and the same days with level
// "X" answer Days.
TEST_F(Promotions, SaveRefusesInOrder) {
  struct Case {
    const char* name;
    PromotionRow row;
    const char* want;
  };
  // A bought quantity must be whole, so 1500 is refused, and a free quantity of zero is refused
  // too. Levels match by exact letter case. An end equal to the start is a valid rule of one day.
  const Case cases[] = {
      {"buy one and a half units", promotion(100, "U", 1500), "Promotions(Qty)"},
      {"free zero", promotion(100, "U", 2000, 0), "Promotions(Qty)"},
      {"negative buy", promotion(100, "U", -1000), "Promotions(Qty)"},
      {"quantity checked before days", promotion(100, "U", 1500, 1000, 10, 9), "Promotions(Qty)"},
      {"end before start", promotion(100, "U", 2000, 1000, 10, 9), "Promotions(Days)"},
      {"days checked before the level", promotion(100, "X", 2000, 1000, 10, 9), "Promotions(Days)"},
      {"level differs in letter case", promotion(100, "u"), "Promotions(Product)"},
      {"no such level", promotion(100, "X"), "Promotions(Product)"},
      {"buy two, one free, one day", promotion(100, "U", 2000, 1000, 10, 10), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(save(c.row), c.want) << c.name;

  // An unknown product gets the same refusal as an unknown level. The count of 1 is the last case
  // of the table, so none of the refused rows was stored.
  auto unknown = promotion(101);
  unknown.product = product_no(99);
  EXPECT_EQ(save(unknown), "Promotions(Product)");
  EXPECT_EQ(count_of("promotions"), 1);
}

TEST_F(Promotions, ActiveRulesNeverShareADay) {
  ASSERT_EQ(save(promotion(100, "C", 10000, 1000, 10)), "ok");  // day 10, no end
  // Both ends of a rule count: against a rule starting on day 10, one ending on day 10 overlaps
  // and one ending on day 9 does not. Rows compete only if active and at the same level, and a row
  // is not compared with its own stored form. The last case takes day 10 alone because rule 103
  // still holds days 1 to 9.
  struct Case {
    const char* name;
    PromotionRow row;
    const char* want;
  };
  // In order: each row that passes is stored and stays.
  const Case cases[] = {
      {"ends on the stored start", promotion(101, "C", 2000, 1000, 1, 10), "Promotions(Overlap)"},
      {"open end after it", promotion(101, "C", 2000, 1000, 500), "Promotions(Overlap)"},
      {"inactive over the same days", promotion(102, "C", 2000, 1000, 1, 10, false), "ok"},
      {"ends the day before", promotion(103, "C", 2000, 1000, 1, 9), "ok"},
      {"other level", promotion(104, "U", 2000, 1000, 1, 10), "ok"},
      {"the stored one edited in place", promotion(100, "C", 20000, 2000, 10), "ok"},
      {"switching the inactive one on", promotion(102, "C", 2000, 1000, 1, 10), "Promotions(Overlap)"},
      {"switching the stored one off never fails", promotion(100, "C", 20000, 2000, 5, std::nullopt, false), "ok"},
      {"then the other may go on", promotion(102, "C", 2000, 1000, 10, 10), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(save(c.row), c.want) << c.name;
}

TEST_F(Promotions, ResavingKeepsTheFirstInstantAndListsLatestStartFirst) {
  ASSERT_EQ(save(promotion(0x100, "U", 2000, 1000, 5), 111), "ok");
  ASSERT_EQ(save(promotion(0x200, "C", 2000, 1000, 20), 222), "ok");
  ASSERT_EQ(save(promotion(0x300, "U", 2000, 1000, 5, 6, false), 333), "ok");
  // This is the same id as the first save, so the row is replaced: its quantities, end and active
  // flag change while `created_ms` stays 111, not 999.
  ASSERT_EQ(save(promotion(0x100, "U", 4000, 2000, 5, 7, false), 999), "ok");
  EXPECT_EQ(int_of(conn(), "SELECT created_ms FROM promotions WHERE id = '" + text(0x100) + "'"), 111);

  auto rows = promotions::list(*store);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0], promotion(0x200, "C", 2000, 1000, 20));
  EXPECT_EQ((*rows)[1], promotion(0x300, "U", 2000, 1000, 5, 6, false));  // equal start: greater id first
  EXPECT_EQ((*rows)[2], promotion(0x100, "U", 4000, 2000, 5, 7, false));

  // The rule starting on day 20 applies that day and not on day 19. The other two rows are
  // inactive, so day 19 has none at all.
  auto today = promotions::active_on(*store, 20);
  ASSERT_TRUE(today) << today.error();
  EXPECT_EQ(*today, (std::vector<promotions::PromotionRule>{{product_no(1), "C", 2000, 1000}}));
  EXPECT_TRUE(promotions::active_on(*store, 19).value().empty());
  // No sale was stored under this id, and the answer is an empty list, not an error.
  EXPECT_TRUE(promotions::sale_free(*store, text(701)).value().empty());
}

TEST_F(Promotions, FreeGoodsMustBeExactlyThoseEarned) {
  // The last day of this rule is the day of the sale, so the cases below also show that a rule
  // still applies on its final day.
  add_rule(100, 1, "U", 10000, 1000, kDay - 5, std::to_string(kDay));
  add_rule(101, 1, "C", 10000, 1000, kDay);
  add_rule(102, 2, "U", 1000, 1000, kDay, "NULL", false);      // switched off
  add_rule(103, 2, "U", 1000, 1000, kDay + 1);                 // not yet
  const auto u = [](std::int64_t n) { return priced(1, "U", n, 100, 0); };
  const auto box = [](std::int64_t n) { return priced(1, "C", n, 100, 0); };

  struct Case {
    const char* name;
    SaleRecord sale;
    const char* want;
  };
  // What is earned is the paid quantity at the rule's level divided by the bought quantity,
  // rounded down, times the free quantity: 12000 + 9000 = 21000 gives 2, so 2000 free. The sale
  // must carry exactly that, in one line at that level. Free goods do not count towards the
  // threshold, nor does a box count as 12 units for the "U" rule. With ten boxes paid and one
  // free, the declared quantity is 11 x 12 = 132 units.
  const Case cases[] = {
      {"19 units earn one", sale(20000, {u(19000)}, {free_line(1, "U", 1000)}), "ok"},
      {"19 units carrying two", sale(21000, {u(19000)}, {free_line(1, "U", 2000)}), "Promotions(Free)"},
      {"19 units carrying none", sale(19000, {u(19000)}, {}), "Promotions(Free)"},
      {"lines of one level add up", sale(23000, {u(12000), u(9000)}, {free_line(1, "U", 2000)}), "ok"},
      {"9 units earn nothing", sale(9000, {u(9000)}, {}), "ok"},
      {"free goods earn no more", sale(11000, {u(9000)}, {free_line(1, "U", 1000)}), "Promotions(Free)"},
      {"another level of the rule's product", sale(12000, {box(1000)}, {}), "ok"},
      {"free line at another level", sale(21000, {u(10000)}, {free_line(1, "C", 1000)}), "Promotions(Free)"},
      {"two free lines for one rule", sale(21000, {u(19000)}, {free_line(1, "U", 500), free_line(1, "U", 500)}),
       "Promotions(Free)"},
      {"boxes with the free box declared", sale(132000, {box(10000)}, {free_line(1, "C", 1000)}), "ok"},
      {"no pricing, nothing checked", [] {
         // The record is built by hand because the `sale` helper always attaches a pricing. With
         // one, these 19 units would have to carry a free unit.
         SaleRecord s{id_no(700), id_no(701), "DEMO1", kernel::day::Day{kDay}, id_no(10), da(0), std::nullopt,
                      {{id_no(702), id_no(1), 19000}}, {}, std::nullopt};
         return s;
       }(),
       "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.sale), c.want) << c.name;
}

TEST_F(Promotions, SumsBeyondSixtyFourBitsOverflow) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  add_rule(100, 1, "U", 1000, 1000, kDay);
  // The two paid lines share a level, so their quantities are added, and kMax + 1000 does not fit.
  // The sum must be reported as an overflow, since a wrapped one would earn the wrong free goods.
  EXPECT_EQ(check(sale(1, {priced(1, "U", kMax, 1, 1), priced(1, "U", 1000, 1, 1)}, {})), "Overflow");

  // The quantity is turned into base units at 12 to a "C": 2500 gives 30000, and kMax times 12
  // overflows. A level that does not exist, here "c" in lower case, is a success holding no value,
  // which callers must tell apart from an error.
  auto factor = promotions::level_factor(conn(), text(1), "C", kMax);
  ASSERT_FALSE(factor);
  EXPECT_EQ(debug_text(factor.error()), "Overflow");
  EXPECT_EQ(promotions::level_factor(conn(), text(1), "C", 2500).value(), std::optional<std::int64_t>(30000));
  EXPECT_EQ(promotions::level_factor(conn(), text(1), "c", 2500).value(), std::nullopt);
}

}  // namespace
}  // namespace hub::testing
