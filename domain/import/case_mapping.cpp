#include "domain/import/case_mapping.hpp"

#include <unicode/ustring.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace import::case_mapping {
namespace {

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

using Mapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// UTF-8 -> UTF-16 -> mapped with the root locale -> UTF-8. The input is valid
// UTF-8, so ICU can only fail on a broken invariant.
std::string map_with_icu(std::string_view utf8, Mapper mapper) {
  UErrorCode status = U_ZERO_ERROR;
  const auto in_len = static_cast<int32_t>(utf8.size());
  std::vector<UChar> wide(utf8.size() + 1);
  int32_t wide_len = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, utf8.data(), in_len, &status);
  if (U_FAILURE(status)) throw std::logic_error("case mapping: text is not UTF-8");

  // Full mappings rarely grow a text; ICU names the size when they do.
  std::vector<UChar> mapped(static_cast<std::size_t>(wide_len) + 16);
  int32_t mapped_len =
      mapper(mapped.data(), static_cast<int32_t>(mapped.size()), wide.data(), wide_len, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    mapped.resize(static_cast<std::size_t>(mapped_len) + 1);
    mapped_len = mapper(mapped.data(), static_cast<int32_t>(mapped.size()), wide.data(), wide_len, "", &status);
  }
  if (U_FAILURE(status)) throw std::logic_error("case mapping failed");

  std::string out(static_cast<std::size_t>(mapped_len) * 3 + 1, '\0');
  int32_t out_len = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, mapped.data(), mapped_len, &status);
  if (U_FAILURE(status)) throw std::logic_error("case mapping: no UTF-8 form");
  out.resize(static_cast<std::size_t>(out_len));
  return out;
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
  return map_with_icu(utf8, u_strToUpper);
}

std::string to_lower(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return map_with_icu(utf8, u_strToLower);
}

}  // namespace import::case_mapping
