#include "domain/json/writer.hpp"

#include <array>
#include <cstring>

#include "domain/kernel/hex.hpp"
#include "domain/kernel/unicode.hpp"

namespace json {
namespace {

// The bytes written as they are: printable ASCII but '"' and '\\', and with
// `high` every byte from 0x80 on.
constexpr std::array<bool, 256> plain_bytes(bool high) {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x100; ++c) plain[c] = c != '"' && c != '\\' && (high || c < 0x80);
  return plain;
}
constexpr std::array<bool, 256> kPlainWithHigh = plain_bytes(true);
constexpr std::array<bool, 256> kPlainAscii = plain_bytes(false);

// True when none of the 8 bytes needs more than copying into a JSON string:
// no byte at or above 0x80, below 0x20, '"' or '\\'.
bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHighs;
  return ((w & kHighs) | below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) == 0;
}

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      out += "\\u00";
      kernel::hex::append(out, c);
  }
}

}  // namespace

std::size_t plain_prefix(std::string_view text) {
  std::size_t plain = 0;
  for (std::uint64_t w; plain + 8 <= text.size(); plain += 8) {
    std::memcpy(&w, text.data() + plain, 8);
    if (!plain_word(w)) break;
  }
  while (plain < text.size() && kPlainAscii[static_cast<unsigned char>(text[plain])]) ++plain;
  return plain;
}

namespace {

// A JSON string writing `plain` bytes as they are; any other byte from 0x80
// on starts a UTF-8 sequence, or an ill-formed part written as U+FFFD.
template <const std::array<bool, 256>& plain>
void append_with(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not written yet
  std::size_t i = plain_prefix(text);
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (plain[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const kernel::unicode::Read r = kernel::unicode::read_at(text, i);
      if (!r.valid) {
        out.append(text.data() + run, i - run);
        out += "\xEF\xBF\xBD";
        run = i + r.length;
      }
      i += r.length;
      continue;
    }
    out.append(text.data() + run, i - run);
    append_escape(out, c);
    run = ++i;
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

}  // namespace

void append_string(std::string& out, std::string_view text, BadUtf8 bad) {
  if (bad == BadUtf8::copy) {
    append_with<kPlainWithHigh>(out, text);
  } else {
    append_with<kPlainAscii>(out, text);
  }
}

void append_uint(std::string& out, std::uint64_t v) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out.push_back(buf[--n]);
}

void append_bool(std::string& out, bool v) { out += v ? "true" : "false"; }

}  // namespace json
