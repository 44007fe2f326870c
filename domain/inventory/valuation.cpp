/*
 * Folds one incoming quantity and its unit cost into a product's running average, writing the row
 * only after every check has passed.
 */
#include "domain/inventory/valuation.hpp"

#include <limits>

namespace inventory {
namespace {

__extension__ typedef __int128 i128;

constexpr i128 kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr i128 kMax64 = std::numeric_limits<std::int64_t>::max();

}  // namespace

tl::expected<void, CostError> receive_cost(ValuationRow& row, std::int64_t qty_milli,
                                           const kernel::money::Money& unit) {
  if (qty_milli < 1) return tl::unexpected(CostError::quantity);
  if (!(unit.currency == row.currency)) return tl::unexpected(CostError::currency);
  if (unit.minor < 0) return tl::unexpected(CostError::negative);
  const i128 held = row.qty_milli;
  const i128 total = held + qty_milli;
  // No lower check is needed: adding a positive quantity to a 64-bit one cannot go below the
  // minimum.
  if (total > kMax64) return tl::unexpected(CostError::overflow);
  std::int64_t cost = unit.minor;
  if (held > 0) {
    // |held * cost_e4| and |qty * unit| are each below 2^126: the sum fits.
    const i128 value = held * row.cost_e4 + static_cast<i128>(qty_milli) * unit.minor;
    i128 quotient = value / total;
    const i128 rest = value % total;
    // Division truncates towards zero, so the rest takes the sign of value. 1,000 at -11 plus
    // 1,000 at 0 gives -11,000 / 2,000 = -5 rest -1,000; twice 1,000 reaches 2,000, so the cost
    // becomes -6.
    const i128 twice = rest < 0 ? -2 * rest : 2 * rest;
    if (twice >= total) quotient += value < 0 ? -1 : 1;
    if (quotient < kMin64 || quotient > kMax64) return tl::unexpected(CostError::overflow);
    cost = static_cast<std::int64_t>(quotient);
  }
  row.qty_milli = static_cast<std::int64_t>(total);
  row.cost_e4 = cost;
  row.costed = true;
  return {};
}

}  // namespace inventory
