#pragma once
// The weighted-average unit cost of a product: what one costed receipt does
// to the quantity held and its average cost.

#include <cstdint>

#include <tl/expected.hpp>

#include "domain/kernel/money.hpp"

namespace inventory {

// The valuation of one product across all warehouses.
struct ValuationRow {
  std::int64_t qty_milli = 0;  // quantity held, thousandths of the base unit; may be negative
  std::int64_t cost_e4 = 0;    // average cost of one base unit, ten-thousandths of the minor unit
  kernel::money::Currency currency;
  bool costed = false;  // a costed incoming movement has set the cost at least once
};

enum class CostError : std::uint8_t {
  quantity = 0,  // incoming quantity below 1
  negative = 1,  // unit cost below 0
  currency = 2,  // cost in another currency code or exponent than the valuation's
  overflow = 3,  // new quantity or new cost outside signed 64 bits
};

// Receives `qty_milli` at `unit` (its minor amount in ten-thousandths of the
// minor unit per base unit). Over stock held (quantity above 0) the new cost
// is the weighted average, computed in 128 bits and rounded half away from
// zero; over nothing held or stock sold below zero it is `unit` itself. On
// success the row is costed; on failure it is left unchanged.
tl::expected<void, CostError> receive_cost(ValuationRow& row, std::int64_t qty_milli,
                                           const kernel::money::Money& unit);

}  // namespace inventory
