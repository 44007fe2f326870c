#pragma once
// The tax pack the counter prices with. Only demo books carry one; real books
// hold none until a verified pack exists, so the counter refuses their sales.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "records/hub_config.hpp"

namespace desktop {

struct PackRate {
  std::string_view code;  // the VAT class products name
  std::uint32_t bps;
};
inline constexpr std::array<PackRate, 1> kPackRates = {{{"std", 2000}}};

inline constexpr auto kPackClasses = [] {
  std::array<std::string_view, kPackRates.size()> classes{};
  for (std::size_t i = 0; i < kPackRates.size(); ++i) classes[i] = kPackRates[i].code;
  return classes;
}();

// The VAT classes of the books' pack, in the pack's order; none on books
// without a pack.
inline std::optional<std::span<const std::string_view>> pack_vat_classes(const HubConfig& settings) {
  if (!settings.demo) return std::nullopt;
  return std::span<const std::string_view>(kPackClasses);
}

}  // namespace desktop
