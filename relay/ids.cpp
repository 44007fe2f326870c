#include "relay/ids.hpp"

namespace relay {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 32 digits lower-cased, when `text` is them alone (hyphens: false) or
// them in the 8-4-4-4-12 layout (hyphens: true).
std::optional<std::string> digits(std::string_view text, bool hyphens) {
  if (text.size() != (hyphens ? 36u : 32u)) return std::nullopt;
  std::string out;
  out.reserve(32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphens && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int v = hex_digit(text[i]);
    if (v < 0) return std::nullopt;
    out += "0123456789abcdef"[v];
  }
  return out;
}

}  // namespace

std::optional<std::string> canonical_uuid(std::string_view text) {
  std::optional<std::string> hex;
  if (text.size() == 32) {
    hex = digits(text, false);
  } else if (text.size() == 36) {
    hex = digits(text, true);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    hex = digits(text.substr(1, 36), true);
  } else if (text.size() == kUrnPrefix.size() + 36 && text.substr(0, kUrnPrefix.size()) == kUrnPrefix) {
    hex = digits(text.substr(kUrnPrefix.size()), true);
  }
  if (!hex) return std::nullopt;
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < hex->size(); ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    out += (*hex)[i];
  }
  return out;
}

}  // namespace relay
