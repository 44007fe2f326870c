#pragma once
// Small pieces for writing compact JSON by hand. The callers write object
// members in ascending byte order of their keys themselves.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// What append_string does with bytes that are not UTF-8.
enum class BadUtf8 : std::uint8_t {
  copy,     // written as they are: the caller passes UTF-8, or checks it itself
  replace,  // one U+FFFD for each maximal ill-formed part, as the journal writes
};

// The one writer of JSON strings: '"' and '\\' escaped, \b \t \n \f \r, the
// other characters below U+0020 as \u00xx (lower-case hex), everything else
// (DEL, '/', U+2028, U+2029) as it is. The JSON library's dump writes the same
// bytes for a string (with its replacing error handler).
void append_string(std::string& out, std::string_view text, BadUtf8 bad = BadUtf8::copy);

// Bytes at the start of `text` that append_string copies as they are in
// either form: printable ASCII but '"' and '\\'. A text that is all such
// bytes is written as '"' + text + '"'.
std::size_t plain_prefix(std::string_view text);

void append_uint(std::string& out, std::uint64_t v);
void append_bool(std::string& out, bool v);

}  // namespace json
