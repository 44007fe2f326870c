#pragma once
// Full Unicode case mapping (one character may become several: "ß" -> "SS"),
// the accents taken off a header word, and which characters are letters,
// from ICU.
// This is why the import module is built for the desktop only.

#include <string>
#include <string_view>

namespace import::case_mapping {

// The text must be valid UTF-8. ASCII-only texts take a fast path with the
// same result.
std::string to_upper(std::string_view utf8);
std::string to_lower(std::string_view utf8);

// Lower case without accents: decomposed, its non-spacing marks dropped, then
// lower-cased ("Téléphone" -> "telephone"). Valid UTF-8 only.
std::string fold(std::string_view utf8);

// Whether the character is a letter, of any script.
bool is_letter(char32_t c);

}  // namespace import::case_mapping
