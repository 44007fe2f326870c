#pragma once
// Quoting a document: line nets after discounts, VAT per rate, totals.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"
#include "domain/pricing/country_pack.hpp"

namespace pricing {

constexpr std::size_t kMaxQuoteLines = 1000;

struct Discount {
  enum class Kind : std::uint8_t { none = 0, percent = 1, amount = 2 };  // words "none", "percent", "amount"

  Kind kind = Kind::none;
  std::uint32_t bps = 0;                      // percent only: basis points off the gross
  std::optional<kernel::money::Money> amount; // amount only: money off the gross

  static Discount none() { return {}; }
  static Discount percent(std::uint32_t bps) { return {Kind::percent, bps, std::nullopt}; }
  static Discount amount_off(kernel::money::Money m) { return {Kind::amount, 0, m}; }

  friend bool operator==(const Discount&, const Discount&) = default;
};

std::string_view to_word(Discount::Kind k);
std::optional<Discount::Kind> discount_kind_from_word(std::string_view word);

struct LineInput {
  kernel::ids::ProductId product;  // for the caller's own use
  std::string level;               // for the caller's own use
  std::string vat;                 // VAT rate code, matched exactly against the pack
  Discount discount;
  kernel::Qty count;           // in the sold level
  kernel::money::Money unit;  // price of one unit of that level
};

struct Line {
  kernel::money::Money gross;  // unit x count
  Discount discount;
  kernel::money::Money discount_amount;  // what the discount removed
  kernel::money::Money net;              // gross - discount_amount
  std::string vat;
  std::uint32_t bps;
  std::optional<kernel::money::Money> tax;  // the line's own VAT, under per_line only
};

struct RateTotal {
  std::string code;
  std::uint32_t bps;
  kernel::money::Money base;  // sum of the nets of this rate's lines
  kernel::money::Money tax;
};

struct Quote {
  std::vector<Line> lines;       // input order
  std::vector<RateTotal> rates;  // pack order, only rates with lines
  kernel::money::Money net;
  kernel::money::Money tax;
  kernel::money::Money total;  // net + tax
};

enum class QuoteFault : std::uint8_t {
  pack = 0,            // invalid country pack; sub = pack code
  too_many_lines = 1,  // more than 1000 lines
  vat = 2,             // line VAT code not in the pack
  count = 3,           // line count not positive
  negative_unit = 4,
  unit_currency = 5,   // unit price not in the pack currency
  discount = 6,        // percent above 10000 bps; amount in another currency, negative or above the gross
  line_money = 7,      // money failure pricing a line; sub = MoneyError code
  rate_money = 8,      // money failure on a rate's VAT under per_rate_total; sub = MoneyError code
  totals = 9,          // overflow or currency difference summing bases, taxes or totals
};

struct QuoteError {
  QuoteFault code;
  std::uint8_t sub = 0;    // pack code for `pack`, MoneyError code for line_money and rate_money
  std::uint32_t line = 0;  // failing input line, for vat to line_money
  friend bool operator==(const QuoteError&, const QuoteError&) = default;
};

// Prices one line (`index` is carried into the error).
tl::expected<Line, QuoteError> priced(const CountryPack& pack, std::uint32_t index, const LineInput& input);

// Prices all lines and totals them; no partial quote on failure.
tl::expected<Quote, QuoteError> quote(const CountryPack& pack, const std::vector<LineInput>& lines);

// Ascending indices of the lines whose discount exceeds `limit_bps` of their gross.
std::vector<std::size_t> above_limit(const std::vector<Line>& lines, std::uint32_t limit_bps);

}  // namespace pricing
