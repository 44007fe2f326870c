#include "hub/normalise.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "domain/kernel/unicode.hpp"

namespace hub {

namespace {

// The Arabic-Indic (U+0660-0669) and extended Arabic-Indic (U+06F0-06F9)
// digits as ASCII; every other character unchanged.
UChar32 ascii_digit(UChar32 c) {
  if (c >= 0x0660 && c <= 0x0669) return '0' + (c - 0x0660);
  if (c >= 0x06F0 && c <= 0x06F9) return '0' + (c - 0x06F0);
  return c;
}

// Unicode alphabetic or numeric (general category Nd, Nl or No).
bool letter_or_digit(UChar32 c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

void append_utf8(std::string& out, UChar32 c) { kernel::unicode::append_utf8(out, static_cast<char32_t>(c)); }

// Appends the full upper-case mapping of `c` (root locale, no language rules).
void append_upper(std::string& out, UChar32 c) {
  if (c < 0x80) {
    out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    return;
  }
  UChar src[2];
  std::int32_t src_length = 0;
  UBool unused = false;
  U16_APPEND(src, src_length, 2, c, unused);
  (void)unused;
  UChar dst[8];  // the longest full upper-case mapping is three UTF-16 units
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t n = u_strToUpper(dst, 8, src, src_length, "", &status);
  if (U_FAILURE(status) || n > 8) {
    append_utf8(out, c);
    return;
  }
  for (std::int32_t i = 0; i < n;) {
    UChar32 u = 0;
    U16_NEXT(dst, i, n, u);
    append_utf8(out, u);
  }
}

// Calls `each` with every character of `text`; bytes that are not UTF-8 read as U+FFFD.
template <typename F>
void for_each_char(std::string_view text, F&& each) {
  for (std::size_t i = 0; i < text.size();) {
    const kernel::unicode::Read r = kernel::unicode::read_at(text, i);
    each(static_cast<UChar32>(r.scalar));
    i += r.length;
  }
}

}  // namespace

std::string normalise_supplier_number(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool group_open = false;  // the current group has at least one character
  for_each_char(text, [&](UChar32 c) {
    c = ascii_digit(c);
    if (!letter_or_digit(c)) {
      group_open = false;
      return;
    }
    if (!group_open && !out.empty()) out += '-';
    group_open = true;
    append_upper(out, c);
  });
  return out;
}

std::string normalise_supplier_code(std::string_view text) {
  std::u32string chars;
  for_each_char(text, [&](UChar32 c) { chars.push_back(static_cast<char32_t>(c)); });
  std::size_t first = 0;
  std::size_t last = chars.size();
  while (first < last && kernel::unicode::is_white_space(chars[first])) ++first;
  while (last > first && kernel::unicode::is_white_space(chars[last - 1])) --last;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = first; i < last; ++i) append_upper(out, ascii_digit(static_cast<UChar32>(chars[i])));
  return out;
}

}  // namespace hub
