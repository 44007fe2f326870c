/*
 * Supplies fixed inputs for the pricing tests: dinar amounts, numbered product ids, a country pack
 * with three VAT rates and quote lines. The builders return new values, so a test can alter its
 * copy without touching another test.
 */
#pragma once
// Small builders shared by the pricing tests.

#include <string>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "domain/pricing/country_pack.hpp"
#include "domain/pricing/quote.hpp"

namespace pricing_fixture {

inline kernel::money::Currency dzd() { return *kernel::money::Currency::make("DZD", 2); }
inline kernel::money::Money da(std::int64_t minor) { return {minor, dzd()}; }

// Takes 0 to 99: the prefix has 34 characters and two digits complete the 36 of an id, so
// product(7) ends in 07. The parse result is dereferenced unchecked.
inline kernel::ids::ProductId product(int n) {
  std::string text = "018f3a5c-7b2e-7c4d-8e9f-0000000000" + std::string(n < 10 ? "0" : "") + std::to_string(n);
  return *kernel::ids::ProductId::parse(text);
}

inline pricing::CountryPack algeria(pricing::TaxBasis basis = pricing::TaxBasis::per_rate_total,
                                    kernel::money::Rounding line_rounding = kernel::money::Rounding::half_away_from_zero) {
  // Rates are in basis points, so 1900 is 19 %. The order of the rates matters, because quotes
  // list them in pack order.
  return pricing::CountryPack{1,
                              "DZ",
                              dzd(),
                              {{"TVA19", 1900}, {"TVA9", 900}, {"EXO", 0}},
                              basis,
                              kernel::money::Rounding::half_away_from_zero,
                              line_rounding};
}

// A count of 1500 with a unit of 1000 means 1.5 pieces at 10.00.
inline pricing::LineInput line(const char* vat, std::int64_t count_milli, std::int64_t unit_minor,
                               pricing::Discount discount = pricing::Discount::none()) {
  return pricing::LineInput{product(1), "pc", vat, discount, kernel::Qty{count_milli}, da(unit_minor)};
}

}  // namespace pricing_fixture
