#pragma once
// The market's pack: currency, VAT rates, tax basis and rounding rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "domain/kernel/money.hpp"

namespace pricing {

struct VatRate {
  std::string code;   // 1 to 24 of A-Z a-z 0-9 - _
  std::uint32_t bps;  // basis points, 0 to 10000 (1900 = 19 %)
};

// per_rate_total: a rate's VAT is computed once on the sum of its line nets;
// per_line: each line carries its own VAT and the rate's is their sum.
enum class TaxBasis : std::uint8_t { per_rate_total = 0, per_line = 1 };

std::string_view to_word(TaxBasis b);
std::optional<TaxBasis> tax_basis_from_word(std::string_view word);

enum class PackError : std::uint8_t {
  version = 0,       // version 0
  country = 1,       // country not 2 capital letters
  no_vat = 2,        // no VAT rate
  vat_code = 3,      // VAT code empty, over 24 characters or with a bad character
  vat_repeated = 4,  // VAT code repeated ignoring case
  vat_bps = 5,       // VAT rate above 10000 bps
};

struct CountryPack {
  std::uint32_t version;  // never 0
  std::string country;    // 2 ASCII capital letters
  kernel::money::Currency currency;
  std::vector<VatRate> vat;  // display order
  TaxBasis tax_basis;
  kernel::money::Rounding tax_rounding;   // finishes VAT amounts
  kernel::money::Rounding line_rounding;  // finishes price x count and percentage discounts

  tl::expected<void, PackError> validate() const;
};

}  // namespace pricing
