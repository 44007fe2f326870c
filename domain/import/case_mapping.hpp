#pragma once
// Full Unicode case mapping (one character may become several: "ß" -> "SS"),
// from ICU. This is why the import module is built for the desktop only.

#include <string>
#include <string_view>

namespace import::case_mapping {

// The text must be valid UTF-8. ASCII-only texts take a fast path with the
// same result.
std::string to_upper(std::string_view utf8);
std::string to_lower(std::string_view utf8);

}  // namespace import::case_mapping
