/*
 * Parses JSON text into one of two trees with nlohmann's SAX parser, and words the parts of
 * messages that describe a value or a position. run() hands the parser iterators that note in a
 * shared Cursor how far the lexer has read, and the builders' callbacks read that cursor at once
 * to place a value or an error. Each builder keeps a stack of open containers and puts a new value
 * into the top one. The first callback that returns false ends the parse, and the error text in
 * the builder becomes the result.
 */
#include "records/json_value.hpp"

#include <charconv>
#include <iterator>

#include "domain/kernel/hex.hpp"

namespace desktop::dto {
namespace {

// Where the parser stands in the text. The lexer reads one byte past a
// number, so a number ends one byte before `consumed` unless it ran to the end.
struct Cursor {
  std::size_t consumed = 0;
};

// A byte iterator that tells the cursor how far the lexer has read.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, const char* base, Cursor* cursor) : at_(at), base_(base), cursor_(cursor) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    // Copies share one cursor, so the count follows whichever copy moved last. A
    // default-constructed iterator has no cursor and must not be advanced.
    cursor_->consumed = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
  bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_ = nullptr;
  const char* base_ = nullptr;
  Cursor* cursor_ = nullptr;
};

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Our own wording for the parser's syntax faults.
std::string syntax_message(const std::string& what) {
  // The first match wins, so order matters: "while parsing object" is also part of "while parsing
  // object key" and "while parsing object separator" and must be tested after both. At the end of
  // input that distinction is dropped: the text "{" gives "EOF while parsing an object".
  auto has = [&](std::string_view part) { return what.find(part) != std::string::npos; };
  if (has("unexpected end of input")) {
    if (has("while parsing object")) return "EOF while parsing an object";
    if (has("while parsing array")) return "EOF while parsing a list";
    return "EOF while parsing a value";
  }
  if (has("; expected end of input")) return "trailing characters";
  if (has("missing closing quote")) return "EOF while parsing a string";
  if (has("control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
  if (has("ill-formed UTF-8")) return "invalid unicode code point";
  if (has("surrogate")) return "lone leading surrogate in hex escape";
  if (has("after backslash") || has("4 hex digits")) return "invalid escape";
  if (has("while parsing object key")) return "key must be a string";
  if (has("invalid number")) return "invalid number";
  if (has("invalid literal")) return "expected ident";
  if (has("while parsing object separator")) return "expected `:`";
  if (has("while parsing object")) return "expected `,` or `}`";
  if (has("while parsing array")) return "expected `,` or `]`";
  return "expected value";
}

// Shared by both tree builders: depth limit and syntax errors.
struct SaxBase {
  std::string_view text;
  Cursor* cursor = nullptr;
  std::size_t depth = 0;
  std::string error;

  bool enter() {
    // The count goes up before the test, so level 128 passes and level 129 stops the parse.
    if (++depth > max_json_depth) {
      error = "recursion limit exceeded" + position_suffix(text, cursor->consumed);
      return false;
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string& /*last_token*/, const nlohmann::detail::exception& ex) {
    // The lexer's count can run past the text when it fails at the end: position 6 in a text of 5
    // bytes becomes offset 5.
    std::size_t offset = position < text.size() ? position : text.size();
    error = syntax_message(ex.what()) + position_suffix(text, offset);
    return false;
  }
  std::size_t number_end() const {
    // In "[12,3]" the cursor stands at 4 once the comma after 12 is read; byte 3 is no number
    // byte, so the end is 3. In the text "12" it stands at 2 on a digit and nothing is taken off.
    // Valid JSON has no number byte directly after a number, so the test cannot mislead there.
    std::size_t at = cursor->consumed;
    if (at > 0 && !is_number_byte(text[at - 1])) --at;
    return at;
  }
};

class TextBuilder : public SaxBase {
 public:
  TextNode root;

  bool null() { return put(TextNode{}, cursor->consumed); }
  bool boolean(bool v) {
    TextNode n;
    n.kind = Node::boolean;
    n.flag = v;
    return put(std::move(n), cursor->consumed);
  }
  // The parser sends whole numbers with a minus sign here and the others to number_unsigned: -7 is
  // signed_int, 7 is unsigned_int. One too large for 64 bits arrives as a float.
  bool number_integer(std::int64_t v) {
    TextNode n;
    n.kind = Node::signed_int;
    n.signed_value = v;
    return put(std::move(n), number_end());
  }
  bool number_unsigned(std::uint64_t v) {
    TextNode n;
    n.kind = Node::unsigned_int;
    n.unsigned_value = v;
    return put(std::move(n), number_end());
  }
  bool number_float(double v, const std::string&) {
    TextNode n;
    n.kind = Node::floating;
    n.float_value = v;
    return put(std::move(n), number_end());
  }
  bool string(std::string& v) {
    TextNode n;
    n.kind = Node::string;
    n.text = std::move(v);
    return put(std::move(n), cursor->consumed);
  }
  // The SAX interface requires this callback, but JSON text has no binary values.
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Node::object); }
  bool start_array(std::size_t) { return open(Node::array); }
  bool key(std::string& k) {
    TextNode* top = stack_.back();
    // The member is added with a null value at once; slot() then hands out that last member for
    // the value that follows. key_ends grows in step, so index i means the same member in both
    // lists.
    top->members.emplace_back(std::move(k), TextNode{});
    top->key_ends.push_back(cursor->consumed);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

 private:
  // Pointers into the parents' vectors stay valid because only the innermost open container grows;
  // a parent gets its next element after the child has been popped.
  std::vector<TextNode*> stack_;

  // Call it once per value: for an array, each call appends a new element.
  TextNode* slot() {
    if (stack_.empty()) return &root;
    TextNode* top = stack_.back();
    if (top->kind == Node::array) {
      top->items.emplace_back();
      return &top->items.back();
    }
    return &top->members.back().second;
  }
  bool put(TextNode n, std::size_t end) {
    n.end = end;
    n.start = end;  // scalars are placed by their end
    *slot() = std::move(n);
    return true;
  }
  bool open(Node kind) {
    if (!enter()) return false;
    TextNode* n = slot();
    n->kind = kind;
    // The callback runs right after the bracket is read: in {"a":[1]} the cursor stands at 6 for
    // the inner bracket, so its start is 5.
    n->start = cursor->consumed - 1;
    stack_.push_back(n);
    return true;
  }
  bool close() {
    // The cursor is just past the closing bracket even after a number, whose lookahead already
    // read that bracket; taking it again does not move the count.
    stack_.back()->end = cursor->consumed;
    stack_.pop_back();
    --depth;
    return true;
  }
};

class ArgumentBuilder : public SaxBase {
 public:
  nlohmann::json root;

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(std::int64_t v) { return put(v); }
  bool number_unsigned(std::uint64_t v) { return put(v); }
  bool number_float(double v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(nlohmann::json::object()); }
  bool start_array(std::size_t) { return open(nlohmann::json::array()); }
  bool key(std::string& k) {
    // One key is enough for all levels: open() uses the outer key to make its slot before a nested
    // key can replace it.
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

 private:
  std::vector<nlohmann::json*> stack_;
  std::string pending_key_;

  nlohmann::json* slot() {
    if (stack_.empty()) return &root;
    nlohmann::json* top = stack_.back();
    if (top->is_array()) {
      // The null is a placeholder that put() or open() overwrites through the returned pointer.
      top->push_back(nullptr);
      return &top->back();
    }
    // A repeated key keeps its last value.
    return &(*top)[pending_key_];
  }
  bool put(nlohmann::json v) {
    *slot() = std::move(v);
    return true;
  }
  bool open(nlohmann::json v) {
    if (!enter()) return false;
    nlohmann::json* n = slot();
    *n = std::move(v);
    stack_.push_back(n);
    return true;
  }
  bool close() {
    stack_.pop_back();
    --depth;
    return true;
  }
};

// The cursor lives only as long as this call, so the builder's callbacks and number_end() must not
// be used after it returns.
template <class Builder>
bool run(std::string_view text, Builder& builder) {
  Cursor cursor;
  builder.text = text;
  builder.cursor = &cursor;
  // The parser would skip a byte-order mark; a JSON text may not start with one.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
      static_cast<unsigned char>(text[2]) == 0xBF) {
    builder.error = "expected value" + position_suffix(text, 1);
    return false;
  }
  CountingIterator first(text.data(), text.data(), &cursor);
  CountingIterator last(text.data() + text.size(), text.data(), &cursor);
  // The flag true demands that nothing but white space follows the value; false makes comments a
  // syntax error.
  bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false);
  // Covers a callback that returned false without leaving a message.
  if (!ok && builder.error.empty()) builder.error = "expected value" + position_suffix(text, cursor.consumed);
  return ok;
}

void append_found_string(std::string& out, std::string_view s) {
  out += "string \"";
  out += debug_escaped(s);
  out += '"';
}

}  // namespace

tl::expected<TextNode, std::string> parse_text(std::string_view text) {
  TextBuilder builder;
  if (!run(text, builder)) return tl::unexpected(std::move(builder.error));
  // A member of a local is not moved implicitly; without std::move the whole tree would be copied.
  return std::move(builder.root);
}

tl::expected<nlohmann::json, std::string> parse_arguments(std::string_view text) {
  ArgumentBuilder builder;
  if (!run(text, builder)) return tl::unexpected(std::move(builder.error));
  return std::move(builder.root);
}

std::string position_suffix(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

std::string float_text(double value) {
  // Fixed notation can be long: the largest double has 309 digits, and the smallest needs 324
  // places after the point. Both fit with a sign.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out(buf, res.ptr);
  // 3 prints as "3" and becomes "3.0"; 12.5 stays. The letters n and i mark "nan" and "inf", which
  // take no ".0".
  if (out.find('.') == std::string::npos && out.find_first_of("ni") == std::string::npos) out += ".0";
  return out;
}

std::string debug_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      // Leaves the switch for the control test below, while the cases above continue with the next
      // byte.
      default: break;
    }
    unsigned code = 0;
    if (c < 0x20 || c == 0x7F) {
      code = c;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // After the lead byte C2 the second byte equals the code point, so C2 85 is U+0085. The
      // increment skips that byte; a C2 followed by anything else is copied as it is.
      code = static_cast<unsigned char>(text[++i]);  // C1 control, U+0080..U+009F
    } else {
      out += static_cast<char>(c);
      continue;
    }
    out += "\\u{";
    if (code >= 0x10) out += kernel::hex::digit(code >> 4);
    out += kernel::hex::digit(code);
    out += '}';
  }
  return out;
}

std::string describe(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null: return "null";
    case T::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Read as unsigned, since values above the int64 maximum would print as negative.
    case T::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case T::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case T::string: {
      std::string out;
      append_found_string(out, value.get_ref<const std::string&>());
      return out;
    }
    case T::array: return "sequence";
    case T::object: return "map";
    default: return "bytes";
  }
}

// Gives the same words as the overload above for the same kind, so a message does not depend on
// which tree was read.
std::string describe(const TextNode& value) {
  switch (value.kind) {
    case Node::null: return "null";
    case Node::boolean: return value.flag ? "boolean `true`" : "boolean `false`";
    case Node::signed_int: return "integer `" + std::to_string(value.signed_value) + "`";
    case Node::unsigned_int: return "integer `" + std::to_string(value.unsigned_value) + "`";
    case Node::floating: return "floating point `" + float_text(value.float_value) + "`";
    case Node::string: {
      std::string out;
      append_found_string(out, value.text);
      return out;
    }
    case Node::array: return "sequence";
    case Node::object: return "map";
  }
  return "map";
}

std::string name_list(const std::string_view* names, std::size_t count) {
  std::string out;
  if (count == 1) {
    out += '`';
    out += names[0];
    out += '`';
    return out;
  }
  if (count == 2) {
    out += '`';
    out += names[0];
    out += "` or `";
    out += names[1];
    out += '`';
    return out;
  }
  // Reached for three or more names, and for none, when the result is just "one of " and names is
  // not read.
  out += "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

}  // namespace desktop::dto
