#pragma once
// The tax pack the counter prices with. Only demo books carry one; real books
// hold none until a verified pack exists, so the counter refuses their sales.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/inventory/stock.hpp"
#include "domain/kernel/money.hpp"
#include "domain/pricing/country_pack.hpp"

namespace desktop {

struct PackRate {
  std::string_view code;  // the VAT class products name
  std::uint32_t bps;
};
inline constexpr std::array<PackRate, 1> kPackRates = {{{"std", 2000}}};

// The VAT classes the counter can price, in the pack's order. A product of
// another class could never be sold: the imports take none, on real books
// as on demo books.
inline constexpr auto kPackClasses = [] {
  std::array<std::string_view, kPackRates.size()> classes{};
  for (std::size_t i = 0; i < kPackRates.size(); ++i) classes[i] = kPackRates[i].code;
  return classes;
}();

// The pack itself in the books' currency: what the counter's snapshot hands
// the page and what the sale posting prices the checkout again with.
inline pricing::CountryPack counter_pack(const kernel::money::Currency& currency) {
  pricing::CountryPack pack{1, "XX", currency, {}, pricing::TaxBasis::per_rate_total,
                            kernel::money::Rounding::half_away_from_zero, kernel::money::Rounding::half_away_from_zero};
  for (const PackRate& rate : kPackRates) pack.vat.push_back(pricing::VatRate{std::string(rate.code), rate.bps});
  return pack;
}

// What the counter does with a line the stock does not cover: it asks for
// an approval the checkout never gives, so the sale waits for the stock.
inline constexpr inventory::Policy kCounterStockPolicy = inventory::Policy::approve;

}  // namespace desktop
