#pragma once
// UTF-8 handling for the core. The WebAssembly module has no ICU, so the few
// Unicode rules the books need live here.

#include <cstddef>
#include <cstdint>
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

// How bytes that are not UTF-8 are read as U+FFFD.
enum class Replace : std::uint8_t {
  // One U+FFFD for each maximal part of an ill-formed sequence: the longest
  // start of a well-formed sequence, or one byte. Every reader of texts that
  // reach a file, an answer or the journal reads them so.
  maximal_part,
  // One U+FFFD for each byte that starts no well-formed sequence: the printed
  // ticket measures a bad text so.
  each_byte,
};

// One character read from bytes that may not be UTF-8.
struct Read {
  char32_t scalar;     // U+FFFD when not `valid`
  std::size_t length;  // bytes taken, at least 1
  bool valid;          // the bytes are a well-formed sequence
};

// The character at `at` (before the end of `bytes`): the scalar of the
// well-formed sequence there, or U+FFFD for the bytes `replace` gives it.
Read read_at(std::string_view bytes, std::size_t at, Replace replace = Replace::maximal_part);

// `bytes` with every ill-formed part written as U+FFFD (maximal_part); valid
// UTF-8 comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

// The scalar values of `bytes`, ill-formed parts read as `replace` says.
std::u32string decode_replacing(std::string_view bytes, Replace replace);

// Appends the UTF-8 form of `scalar`. The caller passes a Unicode scalar value
// (not a surrogate, at most U+10FFFF); anything else is written as U+FFFD.
void append_utf8(std::string& out, char32_t scalar);
std::string encode(std::u32string_view scalars);

// Number of scalar values (not bytes) of valid UTF-8. Other bytes still get a
// count: each byte that does not continue a sequence (is not 10xxxxxx) counts
// one, so a stray continuation byte counts none and a cut-short sequence one.
std::size_t count_scalars(std::string_view text);

// The Unicode White_Space property: 25 code points.
bool is_white_space(char32_t c);

// A control character: U+0000..U+001F or U+007F..U+009F.
bool is_control(char32_t c);

// A control character, a bidirectional embedding, override or isolate
// (U+202A..U+202E, U+2066..U+2069), a zero-width or direction mark
// (U+200B..U+200F, the Arabic letter mark U+061C), the word joiner and the
// invisible operators (U+2060..U+2064), the soft hyphen U+00AD or the
// byte-order mark U+FEFF: what a text copied from elsewhere carries unseen.
bool is_hidden(char32_t c);

// Views into the argument with White_Space scalars removed; the text must be
// valid UTF-8.
std::string_view trim_white_space(std::string_view valid_utf8);
std::string_view trim_white_space_end(std::string_view valid_utf8);

// The prefix holding the first `n` scalar values (the whole text when shorter).
std::string_view first_scalars(std::string_view valid_utf8, std::size_t n);

}  // namespace kernel::unicode
