/*
 * Checks the cost of one base unit worked out from the price of a level and the level's size in
 * thousandths, along with the errors for bad sizes, negative prices and results beyond 64 bits.
 */
#include "domain/inventory/unit_cost.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using inventory::UnitCostError;
using kernel::money::Currency;
using kernel::money::Money;

namespace {

TEST(UnitCost, Table) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const Currency dzd = *Currency::make("DZD", 2);
  struct Row {
    const char* name;
    std::int64_t price, per;
    std::optional<UnitCostError> error;
    std::int64_t cost;
  };
  // The result is in ten-thousandths of a minor unit: price x 10,000,000 / per, so 25500 x
  // 10,000,000 / 12000 = 21,250,000. Halves round up, as 1 over 20,000,000 gives 0.5 and then 1.
  // With both at kMax the product passes 64 bits but the quotient, 10,000,000, fits.
  const Row rows[] = {
      {"carton of 12 at 255.00", 25500, 12000, std::nullopt, 21'250'000},
      {"base unit at 12.50", 1250, 1000, std::nullopt, 12'500'000},
      {"free goods", 0, 12000, std::nullopt, 0},
      {"a third rounds down", 1, 3000, std::nullopt, 3333},
      {"two thirds round up", 2, 3000, std::nullopt, 6667},
      {"exact half rounds up", 1, 20'000'000, std::nullopt, 1},
      {"below half rounds down", 1, 20'000'001, std::nullopt, 0},
      {"half a base unit per level", 100, 500, std::nullopt, 2'000'000},
      {"per of zero", 100, 0, UnitCostError::per, 0},
      {"negative per", 100, -1000, UnitCostError::per, 0},
      {"negative price", -1, 1000, UnitCostError::negative, 0},
      {"largest price at a big level", kMax, kMax, std::nullopt, 10'000'000},
      {"largest price at the base unit", kMax, 1000, UnitCostError::overflow, 0},
  };
  for (const auto& r : rows) {
    const auto got = inventory::unit_cost(Money{r.price, dzd}, r.per);
    if (r.error) {
      ASSERT_FALSE(got) << r.name;
      EXPECT_EQ(got.error(), *r.error) << r.name;
    } else {
      ASSERT_TRUE(got) << r.name;
      EXPECT_EQ(got->minor, r.cost) << r.name;
      EXPECT_EQ(got->currency, dzd) << r.name;
    }
  }
}

}  // namespace
