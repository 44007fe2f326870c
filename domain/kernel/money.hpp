#pragma once
// Exact amounts of money: a signed count of minor units tagged with a
// currency. Integer-only, 128-bit intermediates, no floating point.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "domain/kernel/qty.hpp"

namespace kernel::money {

// Stable numbered codes; other modules carry them as sub-codes.
enum class MoneyError : std::uint8_t {
  invalid_currency = 0,   // code not 3 letters A-Z, or exponent above 3
  invalid_amount = 1,     // amount text refused
  currency_mismatch = 2,  // the two amounts have different currencies
  overflow = 3,           // result outside signed 64 bits
  inexact = 4,            // `exact` rounding asked and a remainder is left
  zero_denominator = 5,
};

constexpr std::uint8_t code(MoneyError e) { return static_cast<std::uint8_t>(e); }

// How a division that leaves a remainder is finished.
enum class Rounding : std::uint8_t { exact = 0, toward_zero = 1, half_away_from_zero = 2 };

// "exact", "toward_zero", "half_away_from_zero".
std::string_view to_word(Rounding r);
std::optional<Rounding> rounding_from_word(std::string_view word);

class Currency {
 public:
  // The only way to get a currency: `code` exactly 3 bytes A-Z (not trimmed,
  // not upper-cased), exponent 0 to 3. Else `invalid_currency`.
  static tl::expected<Currency, MoneyError> make(std::string_view code, std::uint8_t exponent);

  std::string_view code() const { return {code_.data(), code_.size()}; }
  std::uint8_t exponent() const { return exponent_; }  // decimal digits of the minor unit

  // Equal only when code and exponent both are. Spelled out: it runs on every
  // sum of amounts.
  friend bool operator==(const Currency& a, const Currency& b) {
    return a.code_[0] == b.code_[0] && a.code_[1] == b.code_[1] && a.code_[2] == b.code_[2] &&
           a.exponent_ == b.exponent_;
  }

 private:
  Currency(std::array<char, 3> c, std::uint8_t e) : code_(c), exponent_(e) {}
  std::array<char, 3> code_;
  std::uint8_t exponent_;
};

struct Money {
  std::int64_t minor;  // count of minor units, the whole signed range
  Currency currency;

  // Reads a typed or stored amount in `currency` (the text never names one).
  // Up to 64 scalar values; optional "-"; "," or "." as decimal separator;
  // integer part grouped by threes with U+0020, U+00A0 or U+202F, or not at
  // all; at most `exponent` decimals. Refusals are `invalid_amount`, values
  // outside signed 64 bits `overflow`.
  static tl::expected<Money, MoneyError> parse(std::string_view text, Currency currency);

  // Canonical text: "-", integer part, "." and exactly `exponent` digits
  // (none for exponent 0). No grouping, no currency code.
  std::string to_decimal_string() const;

  // minor * num / den, finished by `rounding`; 128-bit exact.
  tl::expected<Money, MoneyError> mul_ratio(std::int64_t num, std::uint64_t den, Rounding rounding) const;

  // Unit price times a quantity in thousandths: minor * qty / 1000.
  tl::expected<Money, MoneyError> times_qty(Qty qty, Rounding rounding) const;

  tl::expected<Money, MoneyError> add(const Money& other) const;
  tl::expected<Money, MoneyError> subtract(const Money& other) const;

  friend bool operator==(const Money&, const Money&) = default;
};

}  // namespace kernel::money
