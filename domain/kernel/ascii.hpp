#pragma once
// ASCII case folding, for the texts matched under ASCII's case alone (URL
// schemes and hosts, HTTP header names, the variants' labels told apart):
// every other byte, UTF-8 included, is left as it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace kernel {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Whether the texts are equal once ASCII letters are folded.
constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace kernel
