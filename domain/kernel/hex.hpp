#pragma once
// Hexadecimal digits, the one table every text form of bytes is written with:
// ids, digests, tokens, JSON's \u escapes (lower case) and percent-encoding
// (upper case).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kernel::hex {

// The digit of a value 0..15; only the low four bits are looked at.
constexpr char digit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }
constexpr char upper_digit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

// The value of a lower-case digit 0-9 a-f; -1 for anything else, upper case included.
constexpr int value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of a digit of either case; -1 for anything else.
constexpr int value_any_case(char c) { return c >= 'A' && c <= 'F' ? c - 'A' + 10 : value(c); }

// The two lower-case digits of `byte` at out[0] and out[1].
constexpr void put(char* out, std::uint8_t byte) {
  out[0] = digit(byte >> 4);
  out[1] = digit(byte);
}

// The two digits of `byte`, high first.
inline void append(std::string& out, std::uint8_t byte) {
  out += digit(byte >> 4);
  out += digit(byte);
}
inline void append_upper(std::string& out, std::uint8_t byte) {
  out += upper_digit(byte >> 4);
  out += upper_digit(byte);
}

// Two lower-case digits for each byte, in order.
inline void append(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t at = out.size();
  out.resize(at + 2 * bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) put(out.data() + at + 2 * i, bytes[i]);
}
inline std::string text(std::span<const std::uint8_t> bytes) {
  std::string out;
  append(out, bytes);
  return out;
}

// The 16 lower-case digits of `value`, most significant first.
inline std::string text64(std::uint64_t value) {
  std::string out(16, '0');
  for (std::size_t i = 16; i-- > 0; value >>= 4) out[i] = digit(static_cast<unsigned>(value));
  return out;
}

}  // namespace kernel::hex
