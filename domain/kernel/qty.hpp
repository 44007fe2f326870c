#pragma once
// Quantities counted in thousandths of a unit.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kernel {

struct Qty {
  std::int64_t milli = 0;  // thousandths of the base unit: 1000 = one unit

  // Reads a typed quantity: outer White_Space trimmed, optional "-", "," or "."
  // as decimal separator, at most 3 decimals, no grouping. None when the text
  // is not a quantity or its value does not fit.
  static std::optional<Qty> parse(std::string_view text);

  // "-", the whole units, and up to three decimals without trailing zeros
  // ("1.5", "0.001", "-2"). Always reads back to the same value.
  std::string to_string() const;

  friend constexpr auto operator<=>(const Qty&, const Qty&) = default;
};

}  // namespace kernel
