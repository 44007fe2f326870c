#include "domain/kernel/ids.hpp"

namespace kernel::detail {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case refused too
}

bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

bool is_uuid7(const std::array<std::uint8_t, 16>& b) {
  return (b[6] >> 4) == 7 && b[8] >= 0x80 && b[8] <= 0xBF;
}

bool parse_uuid7(std::string_view text, std::array<std::uint8_t, 16>& out) {
  if (text.size() != 36) return false;
  std::size_t k = 0;
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_hyphen_position(i)) {
      if (text[i] != '-') return false;
      continue;
    }
    const int v = hex_value(text[i]);
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      out[k++] = static_cast<std::uint8_t>(high << 4 | v);
      high = -1;
    }
  }
  return is_uuid7(out);
}

void write_uuid_text(const std::array<std::uint8_t, 16>& b, char (&out)[kUuidTextSize]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t k = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[k++] = '-';
    out[k++] = kHex[b[i] >> 4];
    out[k++] = kHex[b[i] & 0xF];
  }
}

std::string uuid_text(const std::array<std::uint8_t, 16>& b) {
  char text[kUuidTextSize];
  write_uuid_text(b, text);
  return std::string(text, sizeof text);
}

}  // namespace kernel::detail
