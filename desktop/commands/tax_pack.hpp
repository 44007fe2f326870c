#pragma once
// The tax pack the counter prices with. Only demo books carry one; real books
// hold none until a verified pack exists, so the counter refuses their sales.

#include <array>
#include <cstdint>
#include <string_view>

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

}  // namespace desktop
