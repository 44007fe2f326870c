#pragma once
// Small readers the stock and catalogue bodies share: trimming and collapsing
// typed texts, the settings' currency, quantity texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/hub_config.hpp"
#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"

namespace desktop {

// The text without Unicode White_Space at either end; a text that is not
// UTF-8 is returned as it is.
std::string trim(std::string_view text);

// Words split on Unicode White_Space and joined with single blanks.
std::string collapse_spaces(std::string_view text);

// The settings' currency; none when its code or exponent is not one.
std::optional<kernel::money::Currency> settings_currency(const HubConfig& settings);

// "12", "2.5", "-0.001".
inline std::string qty_text(std::int64_t milli) { return kernel::Qty{milli}.to_string(); }

// An amount in minor units written in `currency`.
inline std::string money_text(std::int64_t minor, const kernel::money::Currency& currency) {
  return kernel::money::Money{minor, currency}.to_decimal_string();
}

}  // namespace desktop
