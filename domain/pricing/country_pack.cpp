/*
 * Maps tax bases to and from their words and checks a country pack, stopping at the first error
 * found.
 */
#include "domain/pricing/country_pack.hpp"

#include "domain/inventory/packaging.hpp"

namespace pricing {

std::string_view to_word(TaxBasis b) { return b == TaxBasis::per_line ? "per_line" : "per_rate_total"; }

std::optional<TaxBasis> tax_basis_from_word(std::string_view word) {
  if (word == "per_rate_total") return TaxBasis::per_rate_total;
  if (word == "per_line") return TaxBasis::per_line;
  return std::nullopt;
}

tl::expected<void, PackError> CountryPack::validate() const {
  if (version == 0) return tl::unexpected(PackError::version);
  if (country.size() != 2 || country[0] < 'A' || country[0] > 'Z' || country[1] < 'A' || country[1] > 'Z')
    return tl::unexpected(PackError::country);
  if (vat.empty()) return tl::unexpected(PackError::no_vat);
  for (std::size_t i = 0; i < vat.size(); ++i) {
    if (!inventory::is_valid_code(vat[i].code)) return tl::unexpected(PackError::vat_code);
    // Compares with earlier entries only, so each pair is met once. Codes differing only in case,
    // such as "a" and "A", count as repeated.
    for (std::size_t j = 0; j < i; ++j)
      if (inventory::equal_ignoring_case(vat[j].code, vat[i].code)) return tl::unexpected(PackError::vat_repeated);
    // 10000 basis points are 100 percent, which is still accepted, as is zero.
    if (vat[i].bps > 10000) return tl::unexpected(PackError::vat_bps);
  }
  return {};
}

}  // namespace pricing
