#pragma once
// Small pieces for writing compact JSON by hand. The callers write object
// members in ascending byte order of their keys themselves.

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// A JSON string with standard escapes: '"', '\\' and control characters are
// escaped; every other byte is copied as it is (the caller passes UTF-8).
void append_string(std::string& out, std::string_view text);
void append_uint(std::string& out, std::uint64_t v);
void append_bool(std::string& out, bool v);

}  // namespace json
