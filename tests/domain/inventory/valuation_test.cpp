/*
 * Checks how a receipt of goods updates a held quantity and its average unit cost in place. Each
 * row builds a fresh valuation, calls receive_cost() and then looks at the returned status and at
 * the valuation itself.
 */
#include "domain/inventory/valuation.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using inventory::CostError;
using inventory::ValuationRow;
using kernel::money::Currency;
using kernel::money::Money;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

Currency dzd() { return *Currency::make("DZD", 2); }

TEST(ReceiveCost, Table) {
  struct Row {
    const char* name;
    std::int64_t held, cost;  // the valuation before
    bool costed;
    std::int64_t qty;
    // Both code and exponent must match the valuation's, so DZD with three decimals is refused
    // too.
    std::optional<Currency> unit_currency;  // none: the valuation's
    std::int64_t unit;
    std::optional<CostError> error;
    std::int64_t new_qty, new_cost;
  };
  // The new cost is weighted by quantity: (10000 x 1000000 + 5000 x 1600000) / 15000 = 1200000.
  // With nothing or less than nothing held, the old cost is dropped and the incoming one taken. A
  // tie goes away from zero: -3 x 1000 / 2000 = -1.5 becomes -2. The row with extreme costs needs
  // sums wider than 64 bits.
  const Row rows[] = {
      {"weighted average", 10000, 1000000, true, 5000, {}, 1600000, {}, 15000, 1200000},
      {"nothing held takes the cost", 0, 777, false, 4000, {}, 1250, {}, 4000, 1250},
      {"sold below zero takes the cost", -2000, 1000000, true, 4000, {}, 900000, {}, 2000, 900000},
      {"half rounds away from zero", 1000, 0, true, 2000, {}, 1, {}, 3000, 1},
      {"below half rounds down", 2000, 0, true, 1000, {}, 1, {}, 3000, 0},
      {"negative old cost rounds away from zero", 1000, -3, true, 1000, {}, 0, {}, 2000, -2},
      {"extreme costs stay exact", kMax - 1, kMax, true, 1, {}, kMax, {}, kMax, kMax},
      {"zero quantity", 1000, 5, true, 0, {}, 5, CostError::quantity, 0, 0},
      {"negative quantity", 1000, 5, true, -1, {}, 5, CostError::quantity, 0, 0},
      {"other currency", 1000, 5, true, 1000, Currency::make("EUR", 2).value(), 5, CostError::currency, 0, 0},
      {"other exponent", 1000, 5, true, 1000, Currency::make("DZD", 3).value(), 5, CostError::currency, 0, 0},
      {"currency before sign", 1000, 5, true, 1000, Currency::make("EUR", 2).value(), -5, CostError::currency, 0, 0},
      {"negative cost", 1000, 5, true, 1000, {}, -1, CostError::negative, 0, 0},
      {"quantity beyond 64 bits", kMax, 5, true, 1, {}, 5, CostError::overflow, 0, 0},
      {"from the lowest quantity", kMin, 5, true, 1, {}, 7, {}, kMin + 1, 7},
  };
  for (const auto& r : rows) {
    ValuationRow row{r.held, r.cost, dzd(), r.costed};
    const auto got = inventory::receive_cost(row, r.qty, Money{r.unit, r.unit_currency.value_or(dzd())});
    if (r.error) {
      ASSERT_FALSE(got) << r.name;
      EXPECT_EQ(got.error(), *r.error) << r.name;
      // A refused receipt must leave the valuation as it was, so the three fields are compared
      // with their starting values.
      EXPECT_EQ(row.qty_milli, r.held) << r.name << ": unchanged on failure";
      EXPECT_EQ(row.cost_e4, r.cost) << r.name;
      EXPECT_EQ(row.costed, r.costed) << r.name;
      continue;
    }
    ASSERT_TRUE(got) << r.name;
    EXPECT_EQ(row.qty_milli, r.new_qty) << r.name;
    EXPECT_EQ(row.cost_e4, r.new_cost) << r.name;
    EXPECT_TRUE(row.costed) << r.name;
  }
}

}  // namespace
