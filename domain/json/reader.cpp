#include "domain/json/reader.hpp"

#include <cstring>

namespace json {

class Parser {
 public:
  Parser(std::string_view text, Document& doc) : p_(text.data()), end_(text.data() + text.size()), doc_(doc) {}

  bool run() {
    skip_ws();
    if (!value(0)) return false;
    skip_ws();
    return p_ == end_;
  }

 private:
  using Node = Document::Node;

  const char* p_;
  const char* end_;
  Document& doc_;

  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  std::uint32_t push(Kind k) {
    Node n;
    n.kind = k;
    doc_.nodes_.push_back(n);
    return static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
  }

  void close(std::uint32_t at) { doc_.nodes_[at].next = static_cast<std::uint32_t>(doc_.nodes_.size()); }

  bool literal(const char* word, std::size_t len) {
    if (static_cast<std::size_t>(end_ - p_) < len || std::memcmp(p_, word, len) != 0) return false;
    p_ += len;
    return true;
  }

  bool value(int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string();
      case 't':
      case 'f': {
        const bool t = *p_ == 't';
        if (!(t ? literal("true", 4) : literal("false", 5))) return false;
        const std::uint32_t at = push(Kind::boolean);
        doc_.nodes_[at].flag = t;
        close(at);
        return true;
      }
      case 'n': {
        if (!literal("null", 4)) return false;
        close(push(Kind::null));
        return true;
      }
      default: return number();
    }
  }

  bool object(int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    const std::uint32_t at = push(Kind::object);
    std::uint32_t members = 0;
    skip_ws();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
    } else {
      for (;;) {
        skip_ws();
        if (p_ == end_ || *p_ != '"' || !string()) return false;
        skip_ws();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skip_ws();
        if (!value(depth)) return false;
        ++members;
        skip_ws();
        if (p_ == end_) return false;
        if (*p_ == ',') {
          ++p_;
          continue;
        }
        if (*p_ != '}') return false;
        ++p_;
        break;
      }
    }
    doc_.nodes_[at].size = members;
    close(at);
    return true;
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;
    const std::uint32_t at = push(Kind::array);
    std::uint32_t elements = 0;
    skip_ws();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
    } else {
      for (;;) {
        skip_ws();
        if (!value(depth)) return false;
        ++elements;
        skip_ws();
        if (p_ == end_) return false;
        if (*p_ == ',') {
          ++p_;
          continue;
        }
        if (*p_ != ']') return false;
        ++p_;
        break;
      }
    }
    doc_.nodes_[at].size = elements;
    close(at);
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number() {
    const char* start = p_;
    bool plain = true;
    if (p_ != end_ && *p_ == '-') {
      plain = false;
      ++p_;
    }
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    const char* int_end = p_;
    if (p_ != end_ && *p_ == '.') {
      plain = false;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      plain = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    const std::uint32_t at = push(Kind::number);
    if (plain) {
      std::uint64_t v = 0;
      for (const char* q = start; q != int_end; ++q) {
        const auto d = static_cast<std::uint64_t>(*q - '0');
        if (v > (UINT64_MAX - d) / 10) {
          plain = false;
          break;
        }
        v = v * 10 + d;
      }
      doc_.nodes_[at].number = v;
    }
    doc_.nodes_[at].flag = plain;
    close(at);
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(std::uint32_t& out) {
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

  void put_utf8(std::uint32_t c) {
    std::string& s = doc_.strings_;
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

  // Length of the strict UTF-8 sequence starting at p_ (a byte >= 0x80), or 0.
  std::size_t utf8_length() const {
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

  bool string() {
    ++p_;  // opening quote
    const std::uint32_t at = push(Kind::string);
    std::string& s = doc_.strings_;
    const std::size_t offset = s.size();
    for (;;) {
      const char* run = p_;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      s.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        break;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t n = utf8_length();
        if (n == 0) return false;
        s.append(p_, n);
        p_ += n;
        continue;
      }
      // Escape.
      ++p_;
      if (p_ == end_) return false;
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
          if (!hex4(u)) return false;
          if (u >= 0xDC00 && u <= 0xDFFF) return false;
          if (u >= 0xD800 && u <= 0xDBFF) {
            std::uint32_t lo = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(u);
          break;
        }
        default: return false;
      }
    }
    Node& n = doc_.nodes_[at];
    n.number = offset;
    n.size = static_cast<std::uint32_t>(s.size() - offset);
    close(at);
    return true;
  }
};

std::optional<Document> Document::parse(std::string_view text) {
  if (text.size() >= UINT32_MAX) return std::nullopt;  // offsets are 32-bit
  Document doc;
  doc.nodes_.reserve(text.size() / 8 + 4);
  doc.strings_.reserve(text.size());
  Parser p(text, doc);
  if (!p.run()) return std::nullopt;
  return doc;
}

Kind Value::kind() const { return doc_->nodes_[at_].kind; }
bool Value::boolean() const { return doc_->nodes_[at_].flag; }

std::string_view Value::text() const {
  const auto& n = doc_->nodes_[at_];
  return std::string_view(doc_->strings_).substr(static_cast<std::size_t>(n.number), n.size);
}

std::optional<std::uint64_t> Value::plain_uint() const {
  const auto& n = doc_->nodes_[at_];
  if (n.kind != Kind::number || !n.flag) return std::nullopt;
  return n.number;
}

std::uint32_t Value::size() const { return doc_->nodes_[at_].size; }
Value Value::first() const { return Value(doc_, at_ + 1); }
Value Value::next() const { return Value(doc_, doc_->nodes_[at_].next); }

bool record(Value v, const std::string_view* names, std::size_t count, Value* out, std::uint32_t optional_mask) {
  for (std::size_t i = 0; i < count; ++i) out[i] = Value();
  if (v.is(Kind::array)) {
    if (v.size() != count) return false;
    Value e = v.first();
    for (std::size_t i = 0; i < count; ++i, e = e.next()) out[i] = e;
    return true;
  }
  if (!v.is(Kind::object)) return false;
  Value key = v.first();
  for (std::uint32_t m = 0; m < v.size(); ++m) {
    const Value val = key.next();
    const std::string_view k = key.text();
    for (std::size_t i = 0; i < count; ++i) {
      if (names[i] == k) {
        if (out[i].present()) return false;  // named twice
        out[i] = val;
        break;
      }
    }
    key = val.next();
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!out[i].present() && !(optional_mask >> i & 1u)) return false;
  }
  return true;
}

bool read_text(Value v, std::string& out) {
  if (!v.is(Kind::string)) return false;
  out.assign(v.text());
  return true;
}

bool read_flag(Value v, bool& out) {
  if (!v.is(Kind::boolean)) return false;
  out = v.boolean();
  return true;
}

bool read_uint(Value v, std::uint64_t max, std::uint64_t& out) {
  if (!v.present()) return false;
  const auto n = v.plain_uint();
  if (!n || *n > max) return false;
  out = *n;
  return true;
}

bool read_pair(Value v, std::string& first, std::string& second) {
  if (!v.is(Kind::array) || v.size() != 2) return false;
  const Value a = v.first();
  return read_text(a, first) && read_text(a.next(), second);
}

bool read_alternative(Value v, std::string_view& word, Value& payload) {
  payload = Value();
  if (v.is(Kind::string)) {
    word = v.text();
    return true;
  }
  if (!v.is(Kind::object) || v.size() != 1) return false;
  const Value key = v.first();
  word = key.text();
  payload = key.next();
  return true;
}

std::optional<std::size_t> read_word(Value v, const std::string_view* words, std::size_t count) {
  std::string_view word;
  Value payload;
  if (!read_alternative(v, word, payload)) return std::nullopt;
  if (payload.present() && !payload.is(Kind::null)) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    if (words[i] == word) return i;
  }
  return std::nullopt;
}

}  // namespace json
