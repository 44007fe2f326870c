#include "domain/json/cursor.hpp"

#include <cstring>

namespace json {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void put_utf8(std::string& s, std::uint32_t c) {
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Bytes that end a plain run of a string: the quote, the backslash, control
// characters and every byte of a multi-byte character.
constexpr bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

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
    default: return *p_ == '-' || digit(*p_) ? std::optional(Kind::number) : std::nullopt;
  }
}

bool Cursor::open(char c) {
  if (!take(c)) return fail();
  if (++depth_ > kMaxDepth) return fail();
  return true;
}

bool Cursor::close(char c) {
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
  if (out.data() >= begin_ && out.data() <= end_) return true;  // a view of the text itself
  if (!kept_) kept_ = std::make_unique<std::deque<std::string>>();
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
  const char* start = p_;
  plain = true;
  if (*p_ == '-') {
    plain = false;
    ++p_;
  }
  if (p_ == end_ || !digit(*p_)) return fail();
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ != end_ && digit(*p_)) ++p_;
  }
  const char* int_end = p_;
  if (p_ != end_ && *p_ == '.') {
    plain = false;
    ++p_;
    if (p_ == end_ || !digit(*p_)) return fail();
    while (p_ != end_ && digit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    plain = false;
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !digit(*p_)) return fail();
    while (p_ != end_ && digit(*p_)) ++p_;
  }
  value = 0;
  if (plain) {
    for (const char* q = start; q != int_end; ++q) {
      const auto d = static_cast<std::uint64_t>(*q - '0');
      if (value > (UINT64_MAX - d) / 10) {
        plain = false;
        break;
      }
      value = value * 10 + d;
    }
  }
  return true;
}

bool Cursor::hex4(std::uint32_t& out) {
  if (end_ - p_ < 4) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex(p_[i]);
    if (h < 0) return false;
    out = out * 16 + static_cast<std::uint32_t>(h);
  }
  p_ += 4;
  return true;
}

// Length of the strict UTF-8 sequence starting at p_ (a byte >= 0x80), or 0.
std::size_t Cursor::utf8_length() const {
  const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
  const std::ptrdiff_t left = end_ - p_;
  const unsigned char c = b(0);
  const auto cont = [&](std::ptrdiff_t i) { return i < left && (b(i) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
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
    const std::size_t n = utf8_length();
    if (n == 0) return fail();
    p_ += n;
  }
  std::string& s = scratch_;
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
      const std::size_t n = utf8_length();
      if (n == 0) return fail();
      s.append(p_, n);
      p_ += n;
      continue;
    }
    ++p_;  // backslash
    if (p_ == end_) return fail();
    const char e = *p_++;
    switch (e) {
      case '"': s.push_back('"'); break;
      case '\\': s.push_back('\\'); break;
      case '/': s.push_back('/'); break;
      case 'b': s.push_back('\b'); break;
      case 'f': s.push_back('\f'); break;
      case 'n': s.push_back('\n'); break;
      case 'r': s.push_back('\r'); break;
      case 't': s.push_back('\t'); break;
      case 'u': {
        std::uint32_t u = 0;
        if (!hex4(u)) return fail();
        if (u >= 0xDC00 && u <= 0xDFFF) return fail();
        if (u >= 0xD800 && u <= 0xDBFF) {
          std::uint32_t lo = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail();
          p_ += 2;
          if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return fail();
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        }
        put_utf8(s, u);
        break;
      }
      default: return fail();
    }
  }
  out = s;
  return true;
}

}  // namespace json
