#pragma once
// The one writer of records as JSON: keys in declaration order, compact for
// answers, indented by two spaces for the files the program keeps for itself.
// Only the quote, the backslash and control characters below U+0020 are
// escaped; every other character is written as it is.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

class JsonWriter {
 public:
  enum class Layout : std::uint8_t { compact, indented };
  explicit JsonWriter(Layout layout = Layout::compact) : layout_(layout) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k);
  void string(std::string_view s);
  // The same for a text known to be UTF-8 already (read as text from the
  // books, which refuse any other, or the program's own ASCII): the large
  // answers write hundreds of thousands of them, each checked once.
  void checked_key(std::string_view k);
  void checked_string(std::string_view s);
  void boolean(bool b);
  void null();
  void integer(std::int64_t n);
  void integer(std::uint64_t n);
  void number(double d);
  // Any JSON value, objects with their keys in ascending byte order.
  void json(const nlohmann::json& value);
  // A value another compact JsonWriter already wrote, copied as it is.
  void raw(std::string_view json_text, bool failed);

  // Set when a text was not valid UTF-8; the output is then not to be used.
  bool failed() const { return failed_; }
  std::string take() { return std::move(out_); }
  // Room for `bytes` more of output, so a large text is not copied as it grows.
  void reserve(std::size_t bytes);

 private:
  struct Level {
    bool empty = true;
  };
  void element();  // separator and indentation before a value or key
  void open(char c);
  void close(char c);
  void newline(std::size_t depth);

  Layout layout_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  bool failed_ = false;
};

template <class T, class = void>
struct ValueWriter;

template <class T>
void write_value(JsonWriter& w, const T& v) {
  ValueWriter<T>::write(w, v);
}

template <>
struct ValueWriter<std::string> {
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};
template <>
struct ValueWriter<bool> {
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
};
template <class T>
struct ValueWriter<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void write(JsonWriter& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.integer(static_cast<std::int64_t>(v));
    } else {
      w.integer(static_cast<std::uint64_t>(v));
    }
  }
};
template <>
struct ValueWriter<nlohmann::json> {
  static void write(JsonWriter& w, const nlohmann::json& v) { w.json(v); }
};

// A JSON value of an answer: a tree, or the compact text a JsonWriter wrote
// for it straight away (a large answer is then never held as a tree).
struct JsonAnswer {
  JsonAnswer() = default;
  JsonAnswer(nlohmann::json value) : tree(std::move(value)) {}  // NOLINT: a tree stands for itself
  nlohmann::json tree;                  // used when there is no text
  std::optional<std::string> text;      // compact, keys in ascending byte order
  bool failed = false;                  // the text's writer met a text that is not UTF-8

  // The compact text of the value.
  std::string dump() const { return text ? *text : tree.dump(); }
  // Bytes of the text; 0 for a tree.
  std::size_t text_size() const { return text ? text->size() : 0; }
};
template <>
struct ValueWriter<JsonAnswer> {
  static void write(JsonWriter& w, const JsonAnswer& v) {
    if (v.text) {
      w.raw(*v.text, v.failed);
    } else {
      w.json(v.tree);
    }
  }
};
template <class T>
struct ValueWriter<std::optional<T>> {
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) {
      write_value(w, *v);
    } else {
      w.null();
    }
  }
};
template <class T>
struct ValueWriter<std::vector<T>> {
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e);
    w.end_array();
  }
};
template <class Tup>
struct ValueWriter<Tup, std::enable_if_t<detail::is_tuple<Tup>::value>> {
  static void write(JsonWriter& w, const Tup& v) {
    w.begin_array();
    std::apply([&](const auto&... e) { (write_value(w, e), ...); }, v);
    w.end_array();
  }
};

namespace detail {
template <class M>
bool is_empty_value(const M& v) {
  if constexpr (is_optional<M>::value) {
    return !v.has_value();
  } else if constexpr (std::is_same_v<M, bool>) {
    return !v;
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}
}  // namespace detail

// A record as an object of its fields in declaration order.
template <class R>
void write_record(JsonWriter& w, const R& v) {
  w.begin_object();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          const auto& value = v.*(field.member);
          if (field.skip == Skip::when_empty && detail::is_empty_value(value)) return;
          w.key(field.key);
          write_value(w, value);
        };
        (one(f), ...);
      },
      Record<R>::fields);
  w.end_object();
}

template <class R>
struct ValueWriter<R, std::enable_if_t<detail::is_record<R>::value>> {
  static void write(JsonWriter& w, const R& v) { write_record(w, v); }
};

template <class C>
struct ValueWriter<C, std::enable_if_t<detail::is_choice<C>::value>> {
  static void write(JsonWriter& w, const C& v) {
    w.begin_object();
    std::visit(
        [&](const auto& alt) {
          using Alt = std::remove_cvref_t<decltype(alt)>;
          constexpr std::size_t i = variant_index<Alt>();
          w.key(Choice<C>::names[i]);
          if constexpr (Choice<C>::body == ChoiceBody::struct_body) {
            write_value(w, alt);
          } else {
            write_value(w, alt.value);
          }
        },
        v.value);
    w.end_object();
  }
  template <class Alt>
  static constexpr std::size_t variant_index() {
    using Variant = decltype(C::value);
    std::size_t found = 0;
    detail::for_each_index<std::variant_size_v<Variant>>([&](auto i) {
      if (std::is_same_v<std::variant_alternative_t<i, Variant>, Alt>) found = i;
    });
    return found;
  }
};

// The compact answer text of a record, or "JSON error: ..." when a text in
// it is not valid UTF-8.
template <class T>
tl::expected<std::string, std::string> write_answer(const T& value) {
  JsonWriter w;
  write_value(w, value);
  if (w.failed()) return tl::unexpected(std::string("JSON error: text is not valid UTF-8"));
  return w.take();
}

// The same, indented by two spaces, with no line break at the end.
template <class T>
tl::expected<std::string, std::string> write_indented(const T& value) {
  JsonWriter w(JsonWriter::Layout::indented);
  write_value(w, value);
  if (w.failed()) return tl::unexpected(std::string("JSON error: text is not valid UTF-8"));
  return w.take();
}

}  // namespace desktop::dto
