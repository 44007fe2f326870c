#pragma once
// UTF-8 handling for the core. The WebAssembly module has no ICU, so the few
// Unicode rules the books need live here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kernel::unicode {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Bytes of the strict UTF-8 sequence that starts at `at`, or 0 when none does.
std::size_t sequence_length(std::string_view bytes, std::size_t at);

// The scalar values of `bytes`; none when `bytes` is not valid UTF-8.
std::optional<std::u32string> decode(std::string_view bytes);

// Appends the UTF-8 form of `scalar`. The caller passes a Unicode scalar value
// (not a surrogate, at most U+10FFFF); anything else is written as U+FFFD.
void append_utf8(std::string& out, char32_t scalar);
std::string encode(std::u32string_view scalars);

// Number of scalar values (not bytes). The text must already be valid UTF-8.
std::size_t count_scalars(std::string_view valid_utf8);

// The Unicode White_Space property: 25 code points.
bool is_white_space(char32_t c);

// Views into the argument with White_Space scalars removed; the text must be
// valid UTF-8.
std::string_view trim_white_space(std::string_view valid_utf8);
std::string_view trim_white_space_end(std::string_view valid_utf8);

// The prefix holding the first `n` scalar values (the whole text when shorter).
std::string_view first_scalars(std::string_view valid_utf8, std::size_t n);

}  // namespace kernel::unicode
