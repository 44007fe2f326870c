#pragma once
// Price lists with quantity breaks per product and packaging level.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"

namespace pricing {

struct PriceBreak {
  kernel::Qty min;             // smallest count (in the level) at which this price applies
  kernel::money::Money unit;  // price of one unit of the level
};

struct PriceEntry {
  kernel::ids::ProductId product;
  std::string level;               // level code
  std::vector<PriceBreak> breaks;  // strictly ascending by min, first min above 0
};

enum class PriceListError : std::uint8_t {
  version = 0,           // version 0
  level_code = 1,        // level code empty, too long or with a bad character
  repeated_entry = 2,    // same product and level (ignoring case) twice
  no_break = 3,          // an entry without breaks
  breaks_order = 4,      // minimums not strictly ascending, or the first not above 0
  negative_unit = 5,     // negative unit price
  unit_currency = 6,     // unit price in another currency than the list
};

enum class ResolveError : std::uint8_t {
  no_entry = 0,           // no entry for this product and exact level code
  below_first_break = 1,  // count below the first break's min
  count = 2,              // count not positive
  breaks_order = 3,       // breaks not ascending
};

struct Resolved {
  kernel::money::Money unit;
  kernel::Qty tier_min;  // min of the applied break
  std::size_t tier;      // index of the applied break, from 0
};

struct PriceList {
  std::vector<PriceEntry> entries;
  kernel::ids::PriceListId id;
  std::uint32_t version;  // never 0
  kernel::money::Currency currency;

  tl::expected<void, PriceListError> validate() const;

  // The break with the largest min not above `count`. The break order is
  // checked at every lookup, validated list or not.
  tl::expected<Resolved, ResolveError> resolve(const kernel::ids::ProductId& product, std::string_view level,
                                               kernel::Qty count) const;
};

}  // namespace pricing
