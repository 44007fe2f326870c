/*
 * Builds JSON text by appending to out_, while element() places the commas and indentation before
 * each key or value. levels_ holds one entry per open array or object, and after_key_ marks a key
 * still waiting for its value, so calls must nest properly. Invalid UTF-8 sets failed_ without
 * stopping the output, so the text counts only if failed_ is still false at the end.
 */
#include "records/writer.hpp"

#include <charconv>
#include <cstdint>

#include "domain/json/writer.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/huge_pages.hpp"

namespace desktop::dto {

void JsonWriter::reserve(std::size_t bytes) {
  hub::reserve_huge(out_, out_.size() + bytes);
}

void JsonWriter::newline(std::size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

// In {"a":1,"b":2} the key b writes the comma; its value 2 only clears after_key_.
void JsonWriter::element() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  if (layout_ == Layout::indented) newline(levels_.size());
}

void JsonWriter::open(char c) {
  element();
  out_ += c;
  levels_.push_back(Level{});
}

// Needs an open level. Popping first puts the bracket at the parent's depth; an empty container
// stays on one line.
void JsonWriter::close(char c) {
  bool empty = levels_.back().empty;
  levels_.pop_back();
  if (!empty && layout_ == Layout::indented) newline(levels_.size());
  out_ += c;
}

void JsonWriter::key(std::string_view k) {
  if (!kernel::unicode::is_valid_utf8(k)) failed_ = true;
  checked_key(k);
}

void JsonWriter::string(std::string_view s) {
  if (!kernel::unicode::is_valid_utf8(s)) failed_ = true;
  checked_string(s);
}

// Skips the UTF-8 check, so the caller must already know the text is valid.
void JsonWriter::checked_key(std::string_view k) {
  element();
  json::append_string(out_, k);
  out_ += layout_ == Layout::indented ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::checked_string(std::string_view s) {
  element();
  json::append_string(out_, s);
}

void JsonWriter::boolean(bool b) {
  element();
  out_ += b ? "true" : "false";
}

void JsonWriter::null() {
  element();
  out_ += "null";
}

void JsonWriter::integer(std::int64_t n) {
  element();
  out_ += std::to_string(n);
}

void JsonWriter::integer(std::uint64_t n) {
  element();
  out_ += std::to_string(n);
}

void JsonWriter::number(double d) {
  element();
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  out_ += text;
  // Keeps a whole double recognisable as a float: 3 becomes 3.0, while 1e+30 stays as it is.
  if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
}

// The text goes in unchanged, keeping its own layout, and its failure carries over.
void JsonWriter::raw(std::string_view json_text, bool failed) {
  element();
  out_ += json_text;
  failed_ = failed_ || failed;
}

void JsonWriter::json(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null: null(); break;
    case T::boolean: boolean(value.get<bool>()); break;
    case T::number_integer: integer(value.get<std::int64_t>()); break;
    // Kept apart from signed integers so values above the int64 maximum survive.
    case T::number_unsigned: integer(value.get<std::uint64_t>()); break;
    case T::number_float: number(value.get<double>()); break;
    case T::string: string(value.get_ref<const std::string&>()); break;
    case T::array:
      begin_array();
      for (const auto& e : value) json(e);
      end_array();
      break;
    case T::object:
      // nlohmann's object is a std::map: ascending byte order of the keys.
      begin_object();
      for (const auto& [k, v] : value.get_ref<const nlohmann::json::object_t&>()) {
        key(k);
        json(v);
      }
      end_object();
      break;
    default: null(); break;
  }
}

}  // namespace desktop::dto
