/*
 * Reads JSON values one by one by moving a single pointer through the text. The public readers
 * look at the next byte, then hand over to a helper that steps past the value; object and array in
 * the header drive nested values through callbacks, with open and close counting the depth. A
 * string without escapes comes back as a view of the input, while one with escapes is built in a
 * scratch buffer that the next such string overwrites. The first refusal sets a flag that stops
 * later reads.
 */
#include "domain/json/cursor.hpp"

#include <cstring>

#include "domain/json/lex.hpp"

namespace json {

namespace {

// Bytes that end a plain run of a string: the quote, the backslash, control
// characters and every byte of a multi-byte character.
constexpr bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Built at compile time, so the string loops test a byte with one lookup.
struct PlainTable {
  bool at[256];
  constexpr PlainTable() : at() {
    for (int c = 0; c < 256; ++c) at[c] = plain_byte(static_cast<unsigned char>(c));
  }
};
constexpr PlainTable kPlain;

}  // namespace

std::optional<Kind> Cursor::peek() {
  skip_ws();
  if (failed_ || p_ == end_) return std::nullopt;
  switch (*p_) {
    case '{': return Kind::object;
    case '[': return Kind::array;
    case '"': return Kind::string;
    case 't':
    case 'f': return Kind::boolean;
    case 'n': return Kind::null;
    default: return *p_ == '-' || lex::digit(*p_) ? std::optional(Kind::number) : std::nullopt;
  }
}

bool Cursor::open(char c) {
  if (!take(c)) return fail();
  // The 127th open level passes and the 128th fails; this also bounds the recursion of skip.
  if (++depth_ > kMaxDepth) return fail();
  return true;
}

bool Cursor::close(char c) {
  // A mismatch is no failure here: object and array first try this to see whether they are empty.
  if (!take(c)) return false;
  --depth_;
  return true;
}

bool Cursor::literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return fail();
  p_ += word.size();
  return true;
}

bool Cursor::null() {
  // An empty answer from peek also differs from the kind, so a failed cursor or the end of the
  // text is refused here too.
  if (peek() != Kind::null) return fail();
  return literal("null");
}

bool Cursor::flag(bool& out) {
  if (peek() != Kind::boolean) return fail();
  out = *p_ == 't';
  return literal(out ? "true" : "false");
}

bool Cursor::uint(std::uint64_t max, std::uint64_t& out) {
  if (peek() != Kind::number) return fail();
  bool plain = false;
  std::uint64_t v = 0;
  if (!number_at(plain, v) || !plain || v > max) return fail();
  out = v;
  return true;
}

bool Cursor::text(std::string_view& out) {
  skip_ws();
  if (failed_ || p_ == end_ || *p_ != '"') return fail();
  return string_at(out);
}

bool Cursor::text(std::string& out) {
  std::string_view v;
  if (!text(v)) return false;
  out.assign(v);
  return true;
}

bool Cursor::lasting_text(std::string_view& out) {
  if (!text(out)) return false;
  // Text with escapes lies in scratch_, outside this range, and needs its own copy.
  if (out.data() >= begin_ && out.data() <= end_) return true;  // a view of the text itself
  if (!kept_) kept_ = std::make_unique<std::deque<std::string>>();
  // Adding at the end of a deque leaves earlier strings where they are, so views already handed
  // out stay valid.
  out = kept_->emplace_back(out);
  return true;
}

bool Cursor::key_text(std::string_view& out) { return text(out); }

bool Cursor::skip() {
  const auto k = peek();
  if (!k) return fail();
  switch (*k) {
    case Kind::object: return object([&](std::string_view) { return skip(); });
    case Kind::array: return array([&] { return skip(); });
    case Kind::string: {
      std::string_view s;
      return string_at(s);
    }
    case Kind::number: {
      bool plain = false;
      std::uint64_t v = 0;
      return number_at(plain, v);
    }
    case Kind::boolean: {
      bool b = false;
      return flag(b);
    }
    case Kind::null: return null();
  }
  return fail();
}

bool Cursor::end() {
  skip_ws();
  return !failed_ && p_ == end_;
}

bool Cursor::number_at(bool& plain, std::uint64_t& value) {
  if (!lex::number(p_, end_, plain, value)) return fail();
  return true;
}

bool Cursor::string_at(std::string_view& out) {
  ++p_;  // opening quote
  const char* start = p_;
  // Without escapes the text is a view of the input.
  for (;;) {
    while (p_ != end_ && kPlain.at[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ == end_) return fail();
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      out = std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return true;
    }
    if (c < 0x20) return fail();
    if (c == '\\') break;
    const std::size_t n = lex::utf8_length(p_, end_);
    if (n == 0) return fail();
    p_ += n;
  }
  std::string& s = scratch_;
  // The break left p_ on the first backslash. For ab\nc, ab is copied here and the loop below adds
  // the newline and c.
  s.assign(start, static_cast<std::size_t>(p_ - start));
  for (;;) {
    const char* run = p_;
    while (p_ != end_ && kPlain.at[static_cast<unsigned char>(*p_)]) ++p_;
    s.append(run, static_cast<std::size_t>(p_ - run));
    if (p_ == end_) return fail();
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      break;
    }
    if (c < 0x20) return fail();
    if (c >= 0x80) {
      const std::size_t n = lex::utf8_length(p_, end_);
      if (n == 0) return fail();
      s.append(p_, n);
      p_ += n;
      continue;
    }
    if (!lex::escape(p_, end_, s)) return fail();
  }
  out = s;
  return true;
}

}  // namespace json
