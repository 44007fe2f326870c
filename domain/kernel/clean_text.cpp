#include "domain/kernel/clean_text.hpp"

#include "domain/kernel/unicode.hpp"

namespace kernel {

std::optional<std::string> clean_text(std::string_view text) {
  // A cut by scalar values is only meaningful on valid UTF-8.
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  std::string_view s = unicode::trim_white_space(text);
  if (s.empty()) return std::nullopt;
  s = unicode::trim_white_space_end(unicode::first_scalars(s, kCleanTextMaxScalars));
  return std::string(s);
}

}  // namespace kernel
