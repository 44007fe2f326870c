#include "domain/kernel/unicode.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace kernel::unicode {
namespace {

// What a lead byte asks of the bytes after it: the sequence's length (0 for
// a byte that leads none) and the range of its second byte, which shuts out
// overlong forms, surrogates and values above U+10FFFF.
struct Lead {
  std::uint8_t length;
  std::uint8_t lo, hi;
};

constexpr std::array<Lead, 256> kLeads = [] {
  std::array<Lead, 256> leads{};
  for (int b = 0xC2; b <= 0xDF; ++b) leads[b] = {2, 0x80, 0xBF};
  for (int b = 0xE0; b <= 0xEF; ++b) leads[b] = {3, 0x80, 0xBF};
  for (int b = 0xF0; b <= 0xF4; ++b) leads[b] = {4, 0x80, 0xBF};
  leads[0xE0].lo = 0xA0;  // no overlongs
  leads[0xED].hi = 0x9F;  // no surrogates
  leads[0xF0].lo = 0x90;  // no overlongs
  leads[0xF4].hi = 0x8F;  // nothing above U+10FFFF
  return leads;
}();

// The second byte's range, and every later byte's.
bool continues(const Lead& lead, std::size_t k, std::uint8_t b) {
  return k == 1 ? (b >= lead.lo && b <= lead.hi) : (b >= 0x80 && b <= 0xBF);
}

// Decodes one scalar at `i`; returns the byte length, or 0 when the bytes
// there are not a well-formed UTF-8 sequence. Inlined into each loop that
// reads texts: left to itself the compiler calls it, and Arabic text then
// validates markedly slower.
[[gnu::always_inline]] inline std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  const Lead lead = kLeads[b0];
  if (lead.length == 0 || s.size() - i < lead.length) return 0;
  char32_t cp = b0 & (0x7F >> lead.length);
  for (std::size_t k = 1; k < lead.length; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if (!continues(lead, k, b)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  out = cp;
  return lead.length;
}

// Where decode_one finds no sequence: the length of the maximal ill-formed
// part at `i`, the bytes that start a well-formed sequence but end too soon
// (at least 1).
std::size_t maximal_part(std::string_view s, std::size_t i) {
  const Lead lead = kLeads[static_cast<std::uint8_t>(s[i])];
  std::size_t k = 1;
  while (k < lead.length && i + k < s.size() && continues(lead, k, static_cast<std::uint8_t>(s[i + k]))) ++k;
  return k;
}

// Length of the sequence whose lead byte is `b0`, in valid UTF-8.
std::size_t lead_length(unsigned char b0) {
  if (b0 < 0x80) return 1;
  if (b0 < 0xE0) return 2;
  if (b0 < 0xF0) return 3;
  return 4;
}

}  // namespace

std::size_t sequence_length(std::string_view bytes, std::size_t at) {
  char32_t c = 0;
  return decode_one(bytes, at, c);
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  char32_t c = 0;
  while (i < bytes.size()) {
    // ASCII, the common case, needs no decoding: 32 bytes, then eight, at a time.
    if (i + 32 <= bytes.size()) {
      std::uint64_t words[4];
      std::memcpy(words, bytes.data() + i, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) == 0) {
        i += sizeof words;
        continue;
      }
    }
    std::uint64_t word = 0;
    if (i + sizeof word <= bytes.size()) {
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = decode_one(bytes, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::optional<std::u32string> decode(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  char32_t c = 0;
  while (i < bytes.size()) {
    const std::size_t n = decode_one(bytes, i, c);
    if (n == 0) return std::nullopt;
    out.push_back(c);
    i += n;
  }
  return out;
}

Read read_at(std::string_view bytes, std::size_t at, Replace replace) {
  char32_t c = 0;
  if (const std::size_t n = decode_one(bytes, at, c)) return {c, n, true};
  return {0xFFFD, replace == Replace::maximal_part ? maximal_part(bytes, at) : 1, false};
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Read r = read_at(bytes, i);
    if (r.valid) {
      out.append(bytes.substr(i, r.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += r.length;
  }
  return out;
}

std::u32string decode_replacing(std::string_view bytes, Replace replace) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Read r = read_at(bytes, i, replace);
    out.push_back(r.scalar);
    i += r.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (char32_t c : scalars) append_utf8(out, c);
  return out;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t n = 0;
  for (char ch : text) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004:
    case 0x2005: case 0x2006: case 0x2007: case 0x2008: case 0x2009:
    case 0x200A: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return false;
  }
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_hidden(char32_t c) {
  return is_control(c) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF || c == 0x00AD || c == 0x061C;
}

std::string_view trim_white_space_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    if (decode_one(s, start, c) != end - start || !is_white_space(c)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = 0;
    const std::size_t n = decode_one(s, i, c);
    if (n == 0 || !is_white_space(c)) break;
    i += n;
  }
  return trim_white_space_end(s.substr(i));
}

std::string_view first_scalars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  while (n > 0 && i < s.size()) {
    i += lead_length(static_cast<unsigned char>(s[i]));
    --n;
  }
  if (i > s.size()) i = s.size();  // only on a truncated sequence
  return s.substr(0, i);
}

}  // namespace kernel::unicode
