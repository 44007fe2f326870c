/*
 * Maps UTF-8 text to upper case, lower case or accent-free lower case through ICU, which works on
 * UTF-16. A text with non-ASCII bytes goes through utf16_of, then mapped (after decomposed, for
 * fold), then utf8_of; an ASCII text skips ICU and is changed byte by byte. Calls whose output
 * size is not known beforehand go through written, which tries a second time with a larger buffer.
 * An ICU failure throws std::logic_error, so the text has to be checked as UTF-8 before it gets
 * here.
 */
#include "domain/import/case_mapping.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace import::case_mapping {
namespace {

bool is_ascii(std::string_view s) {
  for (char c : s) {
    // Where char is signed, a byte from 0x80 up is negative and would pass for ASCII without the
    // cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The inputs are valid UTF-8, so ICU can only fail on a broken invariant.
std::vector<UChar> utf16_of(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  // A UTF-8 sequence never yields more UTF-16 units than it has bytes, so one call is enough; the
  // extra unit is for the terminator.
  std::vector<UChar> wide(utf8.size() + 1);
  int32_t wide_len = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) throw std::logic_error("case mapping: text is not UTF-8");
  wide.resize(static_cast<std::size_t>(wide_len));
  return wide;
}

std::string utf8_of(const std::vector<UChar>& wide) {
  UErrorCode status = U_ZERO_ERROR;
  // A UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair four for its two units, so
  // this cannot be too short.
  std::string out(wide.size() * 3 + 1, '\0');
  int32_t out_len = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, wide.data(),
              static_cast<int32_t>(wide.size()), &status);
  if (U_FAILURE(status)) throw std::logic_error("case mapping: no UTF-8 form");
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

// The text an ICU call writes into a buffer: a first guess at its size, and
// once more with the size ICU names when the guess was short.
template <class Call>
std::vector<UChar> written(std::size_t guess, const char* what, Call call) {
  UErrorCode status = U_ZERO_ERROR;
  std::vector<UChar> out(guess);
  int32_t out_len = call(out.data(), static_cast<int32_t>(out.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // ICU functions return at once when the status already holds a failure, so it is cleared
    // before the second call.
    status = U_ZERO_ERROR;
    // The length ICU reports leaves out the terminator, hence one more.
    out.resize(static_cast<std::size_t>(out_len) + 1);
    out_len = call(out.data(), static_cast<int32_t>(out.size()), &status);
  }
  if (U_FAILURE(status)) throw std::logic_error(what);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

using Mapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Mapped with the root locale; full mappings rarely grow a text.
std::vector<UChar> mapped(const std::vector<UChar>& wide, Mapper mapper) {
  return written(wide.size() + 16, "case mapping failed", [&](UChar* out, int32_t size, UErrorCode* status) {
    return mapper(out, size, wide.data(), static_cast<int32_t>(wide.size()), "", status);
  });
}

// Canonical decomposition; it seldom grows a text past three times.
std::vector<UChar> decomposed(const std::vector<UChar>& wide) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) throw std::logic_error("case mapping: no decomposition data");
  return written(wide.size() * 3 + 1, "case mapping: decomposition failed",
                 [&](UChar* out, int32_t size, UErrorCode* st) {
                   return unorm2_normalize(nfd, wide.data(), static_cast<int32_t>(wide.size()), out, size, st);
                 });
}

}  // namespace

std::string to_upper(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return utf8_of(mapped(utf16_of(utf8), u_strToUpper));
}

std::string to_lower(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return utf8_of(mapped(utf16_of(utf8), u_strToLower));
}

std::string fold(std::string_view utf8) {
  if (is_ascii(utf8)) return to_lower(utf8);
  const std::vector<UChar> parts = decomposed(utf16_of(utf8));
  std::vector<UChar> bare;
  bare.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size();) {
    const std::size_t start = i;
    UChar32 c = 0;
    // Moves i by one unit, or by two for a surrogate pair, so the range from start to i copies a
    // character whole.
    U16_NEXT(parts.data(), i, parts.size(), c);
    // "é" arrives as "e" and U+0301, and the second is dropped here. A letter without a canonical
    // decomposition, such as "œ", stays as it is.
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    bare.insert(bare.end(), parts.begin() + static_cast<std::ptrdiff_t>(start),
                parts.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return utf8_of(mapped(bare, u_strToLower));
}

bool is_letter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)) != 0; }

}  // namespace import::case_mapping
