#pragma once
// A pull reader: values are read in text order straight from the text, with
// no tree in between, under the same rules as Document::parse (strict UTF-8,
// no lone surrogate escape, nesting at most kMaxDepth). Big texts such as the
// counter's snapshot are read this way; a tree of every value costs more than
// the reading itself.
//
// A failed call leaves the cursor failed: every later call answers false.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domain/json/reader.hpp"

namespace json {

class Cursor {
 public:
  explicit Cursor(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  bool failed() const { return failed_; }
  // Marks the cursor failed (a value read but refused by the caller): false.
  bool refuse() { return fail(); }
  // Offset of the next byte not read yet.
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

  // The kind of the next value by its first byte; none at the end of the
  // text or on a byte no value starts with.
  std::optional<Kind> peek();

  bool null();
  bool flag(bool& out);
  // A plain integer (no sign, fraction or exponent) no larger than `max`.
  bool uint(std::uint64_t max, std::uint64_t& out);
  // A string, decoded. The view lives until the next string is read.
  bool text(std::string_view& out);
  bool text(std::string& out);
  // A string whose view lasts as long as the text read, or for one that had
  // escapes, as long as the store `take_kept` hands over.
  bool lasting_text(std::string_view& out);
  using Kept = std::unique_ptr<std::deque<std::string>>;
  Kept take_kept() { return std::move(kept_); }
  // Any one value, checked as a Document would check it.
  bool skip();
  // Only white space left.
  bool end();

  // An object: `member(key)` reads the member's value; the key lives until
  // the value's first string. An array: `element()` reads each element.
  template <class Fn>
  bool object(Fn&& member) {
    if (!open('{')) return false;
    if (close('}')) return true;
    for (;;) {
      std::string_view key;
      if (!key_text(key) || !colon() || !member(key)) return fail();
      if (comma()) continue;
      return close('}') || fail();
    }
  }
  template <class Fn>
  bool array(Fn&& element) {
    if (!open('[')) return false;
    if (close(']')) return true;
    for (;;) {
      if (!element()) return fail();
      if (comma()) continue;
      return close(']') || fail();
    }
  }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = 0;
  bool failed_ = false;
  std::string scratch_;  // decoded text of a string with escapes
  Kept kept_;            // decoded texts handed out to last

  bool fail() {
    failed_ = true;
    return false;
  }
  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // The next byte after white space is `c`: taken.
  bool take(char c) {
    skip_ws();
    if (failed_ || p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool open(char c);
  bool close(char c);  // true (and leaves the level) when the next byte is `c`
  bool colon() { return take(':'); }
  bool comma() { return take(','); }
  bool key_text(std::string_view& out);
  bool string_at(std::string_view& out);  // p_ on the opening quote
  bool number_at(bool& plain, std::uint64_t& value);
  bool literal(std::string_view word);
};

// The fields of a record read in text order, under json::record's rules: an
// object (fields by name, unknown keys skipped, a field named twice refused,
// a field left out refused unless bit i of `optional_mask` is set) or an
// array of exactly one element per field, in declared order. `field(i)`
// reads field i's value.
template <std::size_t N, class Fn>
bool record(Cursor& c, const std::string_view (&names)[N], Fn&& field, std::uint32_t optional_mask = 0) {
  static_assert(N > 0 && N < 32);
  const auto kind = c.peek();
  if (kind == Kind::array) {
    std::size_t i = 0;
    return c.array([&] { return i < N && field(i++); }) && (i == N || c.refuse());
  }
  if (kind != Kind::object) return c.refuse();
  std::uint32_t seen = 0;
  const bool read = c.object([&](std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] != key) continue;
      if (seen >> i & 1u) return false;
      seen |= 1u << i;
      return field(i);
    }
    return c.skip();
  });
  constexpr std::uint32_t all = (1u << N) - 1;
  return read && (((seen | optional_mask) & all) == all || c.refuse());
}

}  // namespace json
