/*
 * Recognizes numbers and string escapes for both JSON readers. A call moves the caller's pointer
 * as it reads and may leave it partway on failure, so callers give up rather than retry. What
 * follows a token is not judged here; the caller finds a wrong next byte itself.
 */
#include "domain/json/lex.hpp"

#include "domain/kernel/hex.hpp"
#include "domain/kernel/unicode.hpp"

namespace json::lex {

namespace {

bool hex4(const char*& p, const char* end, std::uint32_t& out) {
  if (end - p < 4) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = kernel::hex::value_any_case(p[i]);
    if (h < 0) return false;
    out = out * 16 + static_cast<std::uint32_t>(h);
  }
  p += 4;
  return true;
}

}  // namespace

bool number(const char*& p, const char* end, bool& plain, std::uint64_t& value) {
  const char* start = p;
  plain = true;
  if (p != end && *p == '-') {
    plain = false;
    ++p;
  }
  if (p == end || !digit(*p)) return false;
  // A leading zero ends the integer part: for 012 only the 0 is taken, and the caller then meets
  // the 1.
  if (*p == '0') {
    ++p;
  } else {
    while (p != end && digit(*p)) ++p;
  }
  const char* int_end = p;
  if (p != end && *p == '.') {
    plain = false;
    ++p;
    if (p == end || !digit(*p)) return false;
    while (p != end && digit(*p)) ++p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    plain = false;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !digit(*p)) return false;
    while (p != end && digit(*p)) ++p;
  }
  value = 0;
  if (plain) {
    for (const char* q = start; q != int_end; ++q) {
      const auto d = static_cast<std::uint64_t>(*q - '0');
      // Tests before multiplying, since unsigned overflow would wrap unnoticed. At
      // 18446744073709551616 the value is 1844674407370955161 before the last digit 6, above the
      // limit 1844674407370955160, so plain is cleared and the number still counts as valid.
      if (value > (UINT64_MAX - d) / 10) {
        plain = false;
        break;
      }
      value = value * 10 + d;
    }
  }
  return true;
}

bool escape(const char*& p, const char* end, std::string& out) {
  ++p;  // backslash
  if (p == end) return false;
  const char e = *p++;
  switch (e) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': {
      std::uint32_t u = 0;
      if (!hex4(p, end, u)) return false;
      if (u >= 0xDC00 && u <= 0xDFFF) return false;
      if (u >= 0xD800 && u <= 0xDBFF) {
        std::uint32_t lo = 0;
        if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
        p += 2;
        if (!hex4(p, end, lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      }
      kernel::unicode::append_utf8(out, static_cast<char32_t>(u));
      return true;
    }
    default: return false;
  }
}

}  // namespace json::lex
