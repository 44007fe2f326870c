#pragma once
// The two JSON trees the record readers work on, and the pieces of reader
// messages that describe a value.
//
// Arguments arrive as an nlohmann::json object (keys held once, in ascending
// byte order). Files and relay replies are read from text into a TextNode
// tree that keeps key order, repeated keys and byte offsets, so messages can
// name a position and a repeated key can be refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace desktop::dto {

// Deepest nesting of arrays and objects a JSON text may have.
inline constexpr std::size_t max_json_depth = 128;

enum class Node : std::uint8_t { null, boolean, unsigned_int, signed_int, floating, string, array, object };

// One value read from text. Offsets are byte offsets into the text.
struct TextNode {
  Node kind = Node::null;
  bool flag = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string text;                    // string value
  std::vector<TextNode> items;         // array elements
  std::vector<std::pair<std::string, TextNode>> members;  // object members, text order, repeats kept
  std::vector<std::size_t> key_ends;   // offset just after each member's key
  std::size_t start = 0;               // offset of the value's first byte
  std::size_t end = 0;                 // offset just after the value
};

// Parses a whole JSON text (nothing but white space after the value, no
// byte-order mark, at most max_json_depth levels). The error is the message
// with " at line L column C" added.
tl::expected<TextNode, std::string> parse_text(std::string_view text);

// Parses a command's argument text into a tree, with the same limits.
tl::expected<nlohmann::json, std::string> parse_arguments(std::string_view text);

// " at line L column C" for a byte offset: L counts from 1, C is the number of
// bytes of line L before the offset.
std::string position_suffix(std::string_view text, std::size_t offset);

// "floating point `12.5`": shortest digits that read back, fixed notation,
// ".0" added to whole values.
std::string float_text(double value);

// The records' one quoting of a text inside the quotes of a diagnostic, as
// "string \"...\"" and the import problems' text: quote, backslash, line
// feed, carriage return, tab and NUL escaped with a backslash (\0), other
// control characters (C0, DEL, C1) as \u{hex}; every other byte as it is.
std::string debug_escaped(std::string_view text);

// The found-value words of "invalid type" messages.
std::string describe(const nlohmann::json& value);
std::string describe(const TextNode& value);

// Names inside "expected ..." after an unknown field or variant:
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(const std::string_view* names, std::size_t count);

}  // namespace desktop::dto
