/*
 * Parses a text by recursive descent into nodes stored in text order, then reads records out of
 * them. Parser appends a node before its children and afterwards fills in the index just past its
 * subtree, so a Value reaches its first child at the following index and its sibling by one jump.
 * Decoded texts share one string, and their nodes hold only offset and length. The read helpers at
 * the end check that a value is present and of the right kind, which accessors such as text and
 * size do not.
 */
#include "domain/json/reader.hpp"

#include <cstring>

#include "domain/json/lex.hpp"

namespace json {

class Parser {
 public:
  Parser(std::string_view text, Document& doc) : p_(text.data()), end_(text.data() + text.size()), doc_(doc) {}

  bool run() {
    skip_ws();
    // The outermost array or object counts as level 1, since value adds one on opening.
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

  // Hands out an index, not a reference, because adding a child later may move the whole vector.
  std::uint32_t push(Kind k) {
    Node n;
    n.kind = k;
    doc_.nodes_.push_back(n);
    return static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
  }

  // Call it once the children are in. For [1,2] the array is node 0 and the numbers are 1 and 2,
  // so the array's next becomes 3 while its first child's is 2.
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
        // A key becomes an ordinary string node just before its value, which gives the alternation
        // that first and next rely on.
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

  bool number() {
    bool plain = false;
    std::uint64_t v = 0;
    if (!lex::number(p_, end_, plain, v)) return false;
    const std::uint32_t at = push(Kind::number);
    doc_.nodes_[at].number = v;
    // A number such as -5 or 1.5 is accepted but its value is not kept; the flag makes plain_uint
    // answer none.
    doc_.nodes_[at].flag = plain;
    close(at);
    return true;
  }

  bool string() {
    ++p_;  // opening quote
    const std::uint32_t at = push(Kind::string);
    std::string& s = doc_.strings_;
    // Every text is appended to the same string, so its start must be noted before anything is
    // added.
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
        const std::size_t n = lex::utf8_length(p_, end_);
        if (n == 0) return false;
        s.append(p_, n);
        p_ += n;
        continue;
      }
      if (!lex::escape(p_, end_, s)) return false;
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
  // Decoding never lengthens a text, as even a six-byte escape gives at most three bytes, so this
  // one reservation is enough.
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
// In an empty array or object this index is not a child, so check size first.
Value Value::first() const { return Value(doc_, at_ + 1); }
Value Value::next() const { return Value(doc_, doc_->nodes_[at_].next); }

bool record(Value v, const std::string_view* names, std::size_t count, Value* out, std::uint32_t optional_mask) {
  // Clears results of an earlier use, as presence is what marks a field as already seen below.
  for (std::size_t i = 0; i < count; ++i) out[i] = Value();
  if (v.is(Kind::array)) {
    // Position alone names a field here, so optional_mask cannot excuse a missing element.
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
    // After the last member this points past the object and is not read.
    key = val.next();
  }
  for (std::size_t i = 0; i < count; ++i) {
    // The shift needs count to be at most 32, one bit for each field.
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
  // plain_uint looks into the document at once, so an absent value must stop here.
  if (!v.present()) return false;
  const auto n = v.plain_uint();
  if (!n || *n > max) return false;
  out = *n;
  return true;
}

bool read_pair(Value v, std::string& first, std::string& second) {
  if (!v.is(Kind::array) || v.size() != 2) return false;
  const Value a = v.first();
  // first may already be changed when reading second fails.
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
  // A null payload is present, unlike the absent one of a bare word, so both must be let through.
  if (payload.present() && !payload.is(Kind::null)) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    if (words[i] == word) return i;
  }
  return std::nullopt;
}

}  // namespace json
