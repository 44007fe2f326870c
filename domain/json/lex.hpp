#pragma once
// The lexical pieces both readers share: numbers, strict UTF-8 and string
// escapes. Each steps `p` forward over what it reads, never past `end`.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/kernel/unicode.hpp"

namespace json::lex {

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// Steps over a JSON number; false when none stands at `p`. `plain` is set for
// a non-negative integer without fraction or exponent that fits 64 bits, whose
// value is then in `value`.
bool number(const char*& p, const char* end, bool& plain, std::uint64_t& value);

// Length of the strict UTF-8 sequence starting at `p` (a byte >= 0x80), or 0.
inline std::size_t utf8_length(const char* p, const char* end) {
  return kernel::unicode::sequence_length(std::string_view(p, static_cast<std::size_t>(end - p)), 0);
}

// Steps over one escape, `p` at its backslash, and appends what it stands for
// to `out`; false when it is malformed (a lone surrogate included).
bool escape(const char*& p, const char* end, std::string& out);

}  // namespace json::lex
