/*
 * Turns a packaging-level price into a cost per base unit by one integer division, refusing bad
 * input before it divides and checking the range before it narrows.
 */
#include "domain/inventory/unit_cost.hpp"

#include <limits>

namespace inventory {

__extension__ typedef __int128 i128;

tl::expected<kernel::money::Money, UnitCostError> unit_cost(const kernel::money::Money& price,
                                                            std::int64_t per_milli) {
  if (per_milli < 1) return tl::unexpected(UnitCostError::per);
  if (price.minor < 0) return tl::unexpected(UnitCostError::negative);
  // 10,000 ten-thousandths per minor unit, 1,000 thousandths per base unit.
  const i128 scaled = static_cast<i128>(price.minor) * 10'000'000;
  i128 cost = scaled / per_milli;
  const i128 rest = scaled % per_milli;
  // Ten minor units for 3,000 thousandths give 100,000,000 / 3,000 = 33,333 with 1,000 left; twice
  // that is below 3,000, so the cost stays 33,333.
  if (2 * rest >= per_milli) ++cost;
  if (cost > std::numeric_limits<std::int64_t>::max()) return tl::unexpected(UnitCostError::overflow);
  return kernel::money::Money{static_cast<std::int64_t>(cost), price.currency};
}

}  // namespace inventory
