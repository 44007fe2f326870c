/*
 * Small conversions without state, shared by the command bodies.
 */
#include "desktop/commands/amounts.hpp"

#include <limits>

#include "domain/kernel/unicode.hpp"

namespace desktop {

tl::expected<kernel::money::Currency, std::string> books_currency(const HubConfig& config) {
  auto currency = kernel::money::Currency::make(config.currency, config.exponent);
  if (!currency) return tl::unexpected(std::string("currency"));
  return *currency;
}

std::string amount_text(std::int64_t minor, const kernel::money::Currency& currency) {
  return kernel::money::Money{minor, currency}.to_decimal_string();
}

std::string_view trimmed(std::string_view text) {
  // Text that is not valid UTF-8 comes back untrimmed, since white space is sought by Unicode
  // character; the caller still has to refuse it.
  if (!kernel::unicode::is_valid_utf8(text)) return text;
  return kernel::unicode::trim_white_space(text);
}

std::int64_t secs_to_ms(std::int64_t secs) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Compared before multiplying, as signed overflow is undefined. The largest value that passes,
  // 9223372036854775, gives 9223372036854775000, which still fits.
  if (secs > kMax / 1000) return kMax;
  if (secs < kMin / 1000) return kMin;
  return secs * 1000;
}

}  // namespace desktop
