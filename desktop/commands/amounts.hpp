#pragma once
// What the account and report bodies share: the settings' currency, amounts
// written in it, trimmed form texts and instants in milliseconds.

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "records/hub_config.hpp"
#include "domain/kernel/money.hpp"

namespace desktop {

// The books' currency from the settings: "currency" when its code or
// exponent is not one.
tl::expected<kernel::money::Currency, std::string> books_currency(const HubConfig& config);

// Minor units as an amount text of the currency: "-", the integer part, "."
// and the fraction padded to the exponent.
std::string amount_text(std::int64_t minor, const kernel::money::Currency& currency);

// A form's number or reference text without white space at both ends.
std::string_view trimmed(std::string_view text);

// Unix seconds as Unix milliseconds, saturating.
std::int64_t secs_to_ms(std::int64_t secs);

}  // namespace desktop
