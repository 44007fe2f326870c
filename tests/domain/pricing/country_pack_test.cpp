/*
 * Checks which country packs validate accepts and which single error it reports when several could
 * apply. Each row edits a sound pack from the fixture and names the expected error, or none. A
 * short second test fixes the words used for the tax basis.
 */
#include "domain/pricing/country_pack.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/domain/pricing/pricing_fixture.hpp"

using pricing::CountryPack;
using pricing::PackError;
using namespace pricing_fixture;

TEST(CountryPack, Validate) {
  struct Row {
    const char* name;
    std::function<void(CountryPack&)> change;
    std::optional<PackError> error;
  };
  // The order of checks is part of the result: version is reported before country, and a rate's
  // faults before those of later rates. Limits are tried at the edge: 10000 bps, a rate of 100 %,
  // passes and 10001 does not.
  const Row rows[] = {
      {"sound", [](CountryPack&) {}, std::nullopt},
      {"version 0", [](CountryPack& p) { p.version = 0; }, PackError::version},
      {"version beats country", [](CountryPack& p) { p.version = 0; p.country = "dz"; }, PackError::version},
      {"lower-case country", [](CountryPack& p) { p.country = "dz"; }, PackError::country},
      {"3-letter country", [](CountryPack& p) { p.country = "DZA"; }, PackError::country},
      {"no VAT", [](CountryPack& p) { p.vat.clear(); }, PackError::no_vat},
      {"repeated ignoring case", [](CountryPack& p) { p.vat.push_back({"tva19", 1900}); }, PackError::vat_repeated},
      {"empty code", [](CountryPack& p) { p.vat.push_back({"", 100}); }, PackError::vat_code},
      {"code of 25", [](CountryPack& p) { p.vat.push_back({std::string(25, 'T'), 100}); }, PackError::vat_code},
      {"code with a dot", [](CountryPack& p) { p.vat.push_back({"T.7", 700}); }, PackError::vat_code},
      {"10000 bps", [](CountryPack& p) { p.vat.push_back({"ALL", 10000}); }, std::nullopt},
      {"10001 bps", [](CountryPack& p) { p.vat.push_back({"ALL", 10001}); }, PackError::vat_bps},
      // Rate by rate: an early bad rate wins over a later bad code.
      {"bps before later code", [](CountryPack& p) { p.vat[0].bps = 20000; p.vat.push_back({"", 1}); },
       PackError::vat_bps},
  };
  for (const auto& r : rows) {
    // Built anew for each row, so the row's change is the only difference from a sound pack.
    CountryPack p = algeria();
    r.change(p);
    const auto v = p.validate();
    EXPECT_EQ(v ? std::nullopt : std::optional(v.error()), r.error) << r.name;
  }
}

TEST(CountryPack, TaxBasisWords) {
  EXPECT_EQ(pricing::to_word(pricing::TaxBasis::per_line), "per_line");
  EXPECT_EQ(pricing::tax_basis_from_word("per_rate_total"), pricing::TaxBasis::per_rate_total);
  // A word must match in full; the beginning of a known word gives no value.
  EXPECT_FALSE(pricing::tax_basis_from_word("per_rate"));
}
