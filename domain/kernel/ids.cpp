#include "domain/kernel/ids.hpp"

#include "domain/kernel/hex.hpp"

namespace kernel {
namespace {

bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

bool is_uuid7(const UuidBytes& b) { return (b[6] >> 4) == 7 && b[8] >= 0x80 && b[8] <= 0xBF; }

std::optional<UuidBytes> read_uuid_digits(std::string_view text, bool hyphens, bool any_case) {
  if (text.size() != (hyphens ? kUuidTextSize : 32u)) return std::nullopt;
  UuidBytes out{};
  std::size_t k = 0;
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphens && is_hyphen_position(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int v = any_case ? hex::value_any_case(text[i]) : hex::value(text[i]);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out[k++] = static_cast<std::uint8_t>(high << 4 | v);
      high = -1;
    }
  }
  return out;
}

std::optional<UuidBytes> parse_uuid7(std::string_view text) {
  auto bytes = read_uuid_digits(text, true, false);
  if (!bytes || !is_uuid7(*bytes)) return std::nullopt;
  return bytes;
}

UuidBytes uuid7_with_hash(const UuidBytes& time, std::uint64_t hash) {
  const auto h = [hash](int i) { return static_cast<std::uint8_t>(hash >> (56 - 8 * i)); };
  UuidBytes id{};
  for (std::size_t i = 0; i < 6; ++i) id[i] = time[i];
  id[6] = static_cast<std::uint8_t>(0x70 | (h(0) & 0x0F));
  id[7] = h(1);
  id[8] = static_cast<std::uint8_t>(0x80 | (h(2) & 0x3F));
  for (int i = 1; i < 8; ++i) id[static_cast<std::size_t>(8 + i)] = h(i);
  return id;
}

std::string_view write_uuid_text(const UuidBytes& b, char (&out)[kUuidTextSize]) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[at++] = '-';
    hex::put(out + at, b[i]);
    at += 2;
  }
  return {out, kUuidTextSize};
}

std::string uuid_text(const UuidBytes& b) {
  char text[kUuidTextSize];
  return std::string(write_uuid_text(b, text));
}

}  // namespace kernel
