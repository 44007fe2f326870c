#pragma once
// The largest amount a posting may carry.

#include <cstdint>

#include "domain/kernel/money.hpp"

namespace desktop {

// In minor units either side of zero: 10^13, so 100,000,000,000.00 with two
// decimals. A document stays within it as a whole, so the books' sums over
// hundreds of thousands of documents still fit in 64 bits and no later read
// of them can fail. Bodies refuse a larger amount with the field's own word.
inline constexpr std::int64_t kAmountCeilingMinor = 10'000'000'000'000;

inline bool within_ceiling(const kernel::money::Money& amount) {
  return amount.minor >= -kAmountCeilingMinor && amount.minor <= kAmountCeilingMinor;
}

}  // namespace desktop
