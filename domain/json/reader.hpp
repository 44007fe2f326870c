#pragma once
// A strict JSON reader shared by the desktop build and the WebAssembly module,
// so both read a text the same way. The whole text is parsed into a flat list
// of nodes; the record helpers below then read fields by name (object form) or
// by position (array form).
//
// Refused: anything but one JSON value (white space around it allowed),
// nesting deeper than 127 arrays/objects, bytes that are not strict UTF-8,
// control characters in strings, escapes naming a lone surrogate.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json {

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

inline constexpr int kMaxDepth = 127;

class Document;

// A read-only view of one value of a Document. Cheap to copy; valid as long
// as the Document lives. A default-made Value is "absent" (no node).
class Value {
 public:
  Value() = default;

  bool present() const { return doc_ != nullptr; }
  Kind kind() const;
  bool is(Kind k) const { return present() && kind() == k; }

  bool boolean() const;             // kind boolean
  std::string_view text() const;    // kind string: the decoded UTF-8 text
  // kind number: the value when the number is written as a plain integer
  // without sign, fraction or exponent and fits 64 bits; none otherwise.
  std::optional<std::uint64_t> plain_uint() const;

  // kind array: number of elements; kind object: number of members.
  std::uint32_t size() const;

  // Children of an array (elements) or an object (for an object, key and
  // value alternate: first() is the first key, its next() the first value).
  Value first() const;
  Value next() const;  // the following sibling; callers count with size()

 private:
  friend class Document;
  Value(const Document* doc, std::uint32_t at) : doc_(doc), at_(at) {}
  const Document* doc_ = nullptr;
  std::uint32_t at_ = 0;
};

class Document {
 public:
  // None when the text is not exactly one JSON value under the rules above.
  static std::optional<Document> parse(std::string_view text);

  Value root() const { return Value(this, 0); }

  // Documents hand out Values pointing at themselves: no copies.
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

 private:
  friend class Value;
  friend class Parser;
  Document() = default;

  struct Node {
    std::uint64_t number = 0;  // plain integer value, or text offset into `strings_`
    std::uint32_t size = 0;    // elements / members / text length in bytes
    std::uint32_t next = 0;    // index just past this node's subtree
    Kind kind = Kind::null;
    bool flag = false;         // boolean value; for numbers: `number` holds a plain integer
  };
  std::vector<Node> nodes_;
  std::string strings_;  // decoded texts of strings and keys, back to back
};

// ---- Record helpers. Each returns false when the value does not read. ----

// The fields of a record given as an object (keys are field names; unknown
// keys skipped; a field named twice refused) or as an array (exactly one
// element per field, in declared order). `out[i]` receives field i; a field
// left out of the object form stays absent and is refused unless bit i of
// `optional_mask` is set.
bool record(Value v, const std::string_view* names, std::size_t count, Value* out,
            std::uint32_t optional_mask = 0);

template <std::size_t N>
bool record(Value v, const std::string_view (&names)[N], Value (&out)[N], std::uint32_t optional_mask = 0) {
  static_assert(N <= 32);
  return record(v, names, N, out, optional_mask);
}

bool read_text(Value v, std::string& out);
bool read_flag(Value v, bool& out);
// A plain integer no larger than `max`.
bool read_uint(Value v, std::uint64_t max, std::uint64_t& out);
// An array of exactly two strings.
bool read_pair(Value v, std::string& first, std::string& second);

// An enumeration alternative: the bare word (then `payload` stays absent) or
// an object with exactly one key, the word, and its value as `payload`.
bool read_alternative(Value v, std::string_view& word, Value& payload);

// An enumeration without data: the bare word or {word: null}. The index of
// the word in `words`, or none.
std::optional<std::size_t> read_word(Value v, const std::string_view* words, std::size_t count);

template <std::size_t N>
std::optional<std::size_t> read_word(Value v, const std::string_view (&words)[N]) {
  return read_word(v, words, N);
}

// A list: a JSON array (null is not an empty list), each element read by `each`.
template <class Fn>
bool read_list(Value v, Fn&& each) {
  if (!v.is(Kind::array)) return false;
  Value e = v.first();
  for (std::uint32_t i = 0; i < v.size(); ++i, e = e.next()) {
    if (!each(e)) return false;
  }
  return true;
}

}  // namespace json
