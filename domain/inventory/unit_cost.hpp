#pragma once
// The cost of one base unit of goods bought at a packaging level: what a
// purchase line brings into the weighted average.

#include <cstdint>

#include <tl/expected.hpp>

#include "domain/kernel/money.hpp"

namespace inventory {

enum class UnitCostError : std::uint8_t {
  per = 0,       // level size below one thousandth
  negative = 1,  // price below 0
  overflow = 2,  // cost outside signed 64 bits
};

// `price` is the price of one unit of a level holding `per_milli` thousandths
// of the base unit. Answers the cost of one base unit in ten-thousandths of
// the price's minor unit, in the price's currency: price × 10,000,000 ÷
// per_milli, exact in 128 bits, a remainder of half or more rounding up.
tl::expected<kernel::money::Money, UnitCostError> unit_cost(const kernel::money::Money& price,
                                                            std::int64_t per_milli);

}  // namespace inventory
