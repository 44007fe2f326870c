#pragma once
// The largest amount and the largest quantity the books hold in one posting.
// The store's writers refuse anything past them, whatever path it came by;
// the command bodies, the imports and the cloud postings refuse it first with
// their own words. The front end's build reads its copy of the amount
// ceiling from this file.

#include <cstdint>

#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"

namespace kernel {

// In minor units either side of zero: 10^13, so 100,000,000,000.00 with two
// decimals. A document stays within it as a whole, so the books' sums over
// hundreds of thousands of documents still fit in 64 bits and no later read
// of them can fail.
inline constexpr std::int64_t kAmountCeilingMinor = 10'000'000'000'000;

inline bool within_ceiling(const money::Money& amount) {
  return amount.minor >= -kAmountCeilingMinor && amount.minor <= kAmountCeilingMinor;
}

// In thousandths of a unit either side of zero: 10^11, so 100,000,000 units
// on one line, counted in base units (and a packaging level holds no more).
// A barcode scanned into a count field is far above it, and the stock's sums
// over millions of movements still fit in 64 bits. A line's value (its count
// times its unit price) stays within the amount ceiling as well.
inline constexpr std::int64_t kQtyCeilingMilli = 100'000'000'000;

inline bool within_ceiling(Qty qty) { return qty.milli >= -kQtyCeilingMilli && qty.milli <= kQtyCeilingMilli; }

// `count` units of a level priced `unit_price` each.
inline bool line_within_ceiling(Qty count, const money::Money& unit_price) {
  // A product past 64 bits is far past the ceiling (thousandths of a minor unit).
  std::int64_t value_e3 = 0;
  if (__builtin_mul_overflow(count.milli, unit_price.minor, &value_e3)) return false;
  return value_e3 / 1000 >= -kAmountCeilingMinor && value_e3 / 1000 <= kAmountCeilingMinor;
}

}  // namespace kernel
