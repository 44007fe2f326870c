/*
 * Cleans typed texts and reads the settings' currency for the bodies that share these helpers; a
 * text that is not valid UTF-8 comes back unchanged instead of failing.
 */
#include "desktop/commands/form_text.hpp"

#include "domain/kernel/unicode.hpp"

namespace desktop {

std::string trim(std::string_view text) {
  if (!kernel::unicode::is_valid_utf8(text)) return std::string(text);
  return std::string(kernel::unicode::trim_white_space(text));
}

std::string collapse_spaces(std::string_view text) {
  auto scalars = kernel::unicode::decode(text);
  if (!scalars) return std::string(text);
  std::string out;
  bool gap = false;
  for (char32_t c : *scalars) {
    if (kernel::unicode::is_white_space(c)) {
      // A gap is only noted here and written before the next word, so blanks at either end vanish:
      // "  a   b " becomes "a b".
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    kernel::unicode::append_utf8(out, c);
  }
  return out;
}

std::optional<kernel::money::Currency> settings_currency(const HubConfig& settings) {
  auto currency = kernel::money::Currency::make(settings.currency, settings.exponent);
  if (!currency) return std::nullopt;
  return *currency;
}

}  // namespace desktop
