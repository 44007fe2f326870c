#pragma once
// The one reader of records from JSON.
//
// A record is declared once, as a field table:
//
//   template <> struct Record<FreeDto> {
//     static constexpr std::string_view name = "FreeDto";
//     static constexpr auto fields = std::make_tuple(
//         req("product", &FreeDto::product), req("level", &FreeDto::level), req("count", &FreeDto::count));
//   };
//
// and is then read from an object (by key) or an array (by position) with
// from_value<FreeDto>(json) or from_text<FreeDto>(text). A field's JSON kind
// follows from its C++ type: std::string text, bool, the fixed-width integers,
// std::optional<X> (X or null), std::vector<X> list, std::pair / std::tuple
// pair and triple, another declared record, or a declared one-of (Choice).
// The struct's own member initialisers are the defaults of `dflt` fields.
//
// Failures are the message texts the front end and the files expect; reading
// stops at the first one and no partial record escapes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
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

#include "records/json_value.hpp"

namespace desktop::dto {

// ---- declaring records -------------------------------------------------------

enum class Presence : std::uint8_t {
  required,   // key must be given; element must be present
  optional,   // std::optional field: absent key is none; element must be present (may be null)
  defaulted,  // absent key, or element missing at the end of the array, keeps the default
};

// Writing: left out when absent, false or empty (only where a record says so).
enum class Skip : std::uint8_t { never, when_empty };

template <class R, class M>
struct Field {
  using Owner = R;
  using Type = M;
  std::string_view key;
  M R::*member;
  Presence presence;
  Skip skip = Skip::never;
};

template <class R, class M>
constexpr Field<R, M> req(std::string_view key, M R::*member) {
  return {key, member, Presence::required, Skip::never};
}
template <class R, class M>
constexpr Field<R, M> opt(std::string_view key, M R::*member) {
  return {key, member, Presence::optional, Skip::never};
}
template <class R, class M>
constexpr Field<R, M> dflt(std::string_view key, M R::*member) {
  return {key, member, Presence::defaulted, Skip::never};
}
// A written-only field that is left out when absent, false or empty.
template <class R, class M>
constexpr Field<R, M> skip_empty(std::string_view key, M R::*member) {
  return {key, member, Presence::defaulted, Skip::when_empty};
}

// Specialise with: name, fields, and optionally `static constexpr bool
// skip_unknown = true` for records that skip keys they do not know.
template <class R>
struct Record;

// One-of records: a struct holding a std::variant `value` whose alternatives
// stand in the order of `names`. Specialise with: names (std::array of
// std::string_view) and `body`: struct_body (each alternative is a record read
// by key only) or newtype_body (each alternative has one member `value`).
enum class ChoiceBody : std::uint8_t { struct_body, newtype_body };
template <class C>
struct Choice;

namespace detail {

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(Record<T>::fields)>> : std::true_type {};

template <class T, class = void>
struct is_choice : std::false_type {};
template <class T>
struct is_choice<T, std::void_t<decltype(Choice<T>::names)>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
struct is_tuple : std::false_type {};
template <class... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct is_tuple<std::pair<A, B>> : std::true_type {};

template <class R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(Record<R>::fields)>>;
}

template <class R>
constexpr bool skips_unknown() {
  if constexpr (requires { Record<R>::skip_unknown; }) {
    return Record<R>::skip_unknown;
  } else {
    return false;
  }
}

template <std::size_t N, class F>
constexpr void for_each_index(F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) { (f(std::integral_constant<std::size_t, I>{}), ...); }(
      std::make_index_sequence<N>{});
}

// Runs f(I) for I = 0.. until it returns false; answers whether all ran.
template <std::size_t N, class F>
constexpr bool all_indexes(F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (f(std::integral_constant<std::size_t, I>{}) && ...);
  }(std::make_index_sequence<N>{});
}

template <class R>
std::string field_names() {
  constexpr std::size_t n = field_count<R>();
  std::array<std::string_view, n> names{};
  for_each_index<n>([&](auto i) { names[i] = std::get<i>(Record<R>::fields).key; });
  return name_list(names.data(), n);
}

template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

}  // namespace detail

// ---- views over the two trees ------------------------------------------------

// A value of the call's arguments: no positions, keys held once in byte order.
class ArgView {
 public:
  explicit ArgView(const nlohmann::json& value) : v_(&value) {}
  Node kind() const {
    using T = nlohmann::json::value_t;
    switch (v_->type()) {
      case T::null: return Node::null;
      case T::boolean: return Node::boolean;
      case T::number_integer: return Node::signed_int;
      case T::number_unsigned: return Node::unsigned_int;
      case T::number_float: return Node::floating;
      case T::string: return Node::string;
      case T::array: return Node::array;
      default: return Node::object;
    }
  }
  bool flag() const { return v_->get<bool>(); }
  std::uint64_t unsigned_value() const { return v_->get<std::uint64_t>(); }
  std::int64_t signed_value() const { return v_->get<std::int64_t>(); }
  double float_value() const { return v_->get<double>(); }
  const std::string& text() const { return v_->get_ref<const std::string&>(); }
  std::size_t size() const { return v_->size(); }
  ArgView item(std::size_t i) const { return ArgView((*v_)[i]); }
  // f(key, value, key_index) -> bool; stops at the first false.
  template <class F>
  bool members(F&& f) const {
    std::size_t i = 0;
    for (const auto& [key, value] : v_->get_ref<const nlohmann::json::object_t&>()) {
      if (!f(std::string_view(key), ArgView(value), i++)) return false;
    }
    return true;
  }
  std::string describe() const { return dto::describe(*v_); }
  // Position suffixes: nothing, the tree has no text.
  std::string at_value() const { return {}; }
  std::string at_start() const { return {}; }
  std::string at_end() const { return {}; }
  std::string at_key(std::size_t) const { return {}; }

 private:
  const nlohmann::json* v_;
};

// A value read from text: keys in text order, repeats kept, positions known.
class TextView {
 public:
  TextView(const TextNode& node, std::string_view text) : n_(&node), text_(text) {}
  Node kind() const { return n_->kind; }
  bool flag() const { return n_->flag; }
  std::uint64_t unsigned_value() const { return n_->unsigned_value; }
  std::int64_t signed_value() const { return n_->signed_value; }
  double float_value() const { return n_->float_value; }
  const std::string& text() const { return n_->text; }
  std::size_t size() const { return n_->kind == Node::array ? n_->items.size() : n_->members.size(); }
  TextView item(std::size_t i) const { return TextView(n_->items[i], text_); }
  template <class F>
  bool members(F&& f) const {
    for (std::size_t i = 0; i < n_->members.size(); ++i) {
      if (!f(std::string_view(n_->members[i].first), TextView(n_->members[i].second, text_), i)) return false;
    }
    return true;
  }
  std::string describe() const { return dto::describe(*n_); }
  // A scalar is placed after its last byte, an array or object at its opening bracket.
  std::string at_value() const {
    bool container = n_->kind == Node::array || n_->kind == Node::object;
    return position_suffix(text_, container ? n_->start + 1 : n_->end);
  }
  std::string at_start() const { return position_suffix(text_, n_->start + 1); }
  std::string at_end() const { return position_suffix(text_, n_->end); }
  std::string at_key(std::size_t i) const { return position_suffix(text_, n_->key_ends[i]); }

 private:
  const TextNode* n_;
  std::string_view text_;
};

// ---- reading values by kind --------------------------------------------------

template <class T, class = void>
struct ValueReader;

template <class T, class V>
bool read_into(const V& v, T& out, std::string& err) {
  return ValueReader<T>::read(v, out, err);
}

template <class V>
bool type_error(const V& v, std::string_view expected, std::string& err) {
  err = "invalid type: " + v.describe() + ", expected ";
  err += expected;
  err += v.at_value();
  return false;
}

template <>
struct ValueReader<std::string> {
  template <class V>
  static bool read(const V& v, std::string& out, std::string& err) {
    if (v.kind() != Node::string) return type_error(v, "a string", err);
    out = v.text();
    return true;
  }
};

template <>
struct ValueReader<bool> {
  template <class V>
  static bool read(const V& v, bool& out, std::string& err) {
    if (v.kind() != Node::boolean) return type_error(v, "a boolean", err);
    out = v.flag();
    return true;
  }
};

template <class T>
struct ValueReader<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  template <class V>
  static bool read(const V& v, T& out, std::string& err) {
    constexpr std::string_view name = detail::int_name<T>();
    using L = std::numeric_limits<T>;
    if (v.kind() == Node::unsigned_int) {
      std::uint64_t n = v.unsigned_value();
      if (n > static_cast<std::uint64_t>(L::max())) return range_error(v, std::to_string(n), name, err);
      out = static_cast<T>(n);
      return true;
    }
    if (v.kind() == Node::signed_int) {
      std::int64_t n = v.signed_value();
      bool fits = n >= 0 ? static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(L::max())
                         : (L::is_signed && n >= static_cast<std::int64_t>(L::min()));
      if (!fits) return range_error(v, std::to_string(n), name, err);
      out = static_cast<T>(n);
      return true;
    }
    return type_error(v, name, err);
  }
  template <class V>
  static bool range_error(const V& v, const std::string& n, std::string_view name, std::string& err) {
    err = "invalid value: integer `" + n + "`, expected ";
    err += name;
    err += v.at_value();
    return false;
  }
};

// Any JSON value, held whole: a repeated object key keeps its later value.
template <>
struct ValueReader<nlohmann::json> {
  template <class V>
  static bool read(const V& v, nlohmann::json& out, std::string& err) {
    switch (v.kind()) {
      case Node::null: out = nullptr; return true;
      case Node::boolean: out = v.flag(); return true;
      case Node::unsigned_int: out = v.unsigned_value(); return true;
      case Node::signed_int: out = v.signed_value(); return true;
      case Node::floating: out = v.float_value(); return true;
      case Node::string: out = v.text(); return true;
      case Node::array: {
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < v.size(); ++i) {
          nlohmann::json e;
          if (!read(v.item(i), e, err)) return false;
          list.push_back(std::move(e));
        }
        out = std::move(list);
        return true;
      }
      case Node::object: {
        nlohmann::json object = nlohmann::json::object();
        bool ok = v.members([&](std::string_view key, const V& child, std::size_t) {
          nlohmann::json e;
          if (!read(child, e, err)) return false;
          object[std::string(key)] = std::move(e);
          return true;
        });
        if (!ok) return false;
        out = std::move(object);
        return true;
      }
    }
    return type_error(v, "any value", err);
  }
};

template <class T>
struct ValueReader<std::optional<T>> {
  template <class V>
  static bool read(const V& v, std::optional<T>& out, std::string& err) {
    if (v.kind() == Node::null) {
      out.reset();
      return true;
    }
    T value{};
    if (!read_into(v, value, err)) return false;
    out = std::move(value);
    return true;
  }
};

template <class T>
struct ValueReader<std::vector<T>> {
  template <class V>
  static bool read(const V& v, std::vector<T>& out, std::string& err) {
    if (v.kind() != Node::array) return type_error(v, "a sequence", err);
    std::size_t n = v.size();
    constexpr std::size_t cap = (std::size_t{1} << 20) / (sizeof(T) ? sizeof(T) : 1);
    std::vector<T> list;
    list.reserve(n < cap ? n : cap);
    for (std::size_t i = 0; i < n; ++i) {
      list.emplace_back();
      if (!read_into(v.item(i), list.back(), err)) return false;
    }
    out = std::move(list);
    return true;
  }
};

template <class Tup>
struct ValueReader<Tup, std::enable_if_t<detail::is_tuple<Tup>::value>> {
  static constexpr std::size_t size = std::tuple_size_v<Tup>;
  template <class V>
  static bool read(const V& v, Tup& out, std::string& err) {
    const std::string expected = "a tuple of size " + std::to_string(size);
    if (v.kind() != Node::array) return type_error(v, expected, err);
    std::size_t n = v.size();
    bool ok = detail::all_indexes<size>([&](auto i) {
      if (i >= n) {
        err = "invalid length " + std::to_string(n) + ", expected " + expected + v.at_end();
        return false;
      }
      return read_into(v.item(i), std::get<i>(out), err);
    });
    if (ok && n > size) {
      err = "invalid length " + std::to_string(n) + ", expected fewer elements in array" + v.at_end();
      return false;
    }
    return ok;
  }
};

// Object form of a record: keys in the order the tree holds them, then the
// fields not met, in declaration order.
template <class R, class V>
bool read_record_object(const V& v, R& out, std::string& err) {
  constexpr std::size_t n = detail::field_count<R>();
  constexpr auto& fields = Record<R>::fields;
  std::array<bool, n> seen{};
  bool ok = v.members([&](std::string_view key, const auto& child, std::size_t key_index) {
    bool matched = false;
    bool good = true;
    detail::for_each_index<n>([&](auto i) {
      const auto& f = std::get<i>(fields);
      if (matched || f.key != key) return;
      matched = true;
      if (seen[i]) {
        err = "duplicate field `" + std::string(key) + "`" + v.at_key(key_index);
        good = false;
        return;
      }
      seen[i] = true;
      good = read_into(child, out.*(f.member), err);
    });
    if (matched) return good;
    if constexpr (detail::skips_unknown<R>()) {
      return true;
    } else {
      err = "unknown field `" + std::string(key) + "`, expected " + detail::field_names<R>() + v.at_key(key_index);
      return false;
    }
  });
  if (!ok) return false;
  return detail::all_indexes<n>([&](auto i) {
    const auto& f = std::get<i>(fields);
    if (seen[i] || f.presence != Presence::required) return true;
    err = "missing field `" + std::string(f.key) + "`" + v.at_end();
    return false;
  });
}

// Array form: element i is field i; only trailing defaulted fields may be left off.
template <class R, class V>
bool read_record_array(const V& v, R& out, std::string& err) {
  constexpr std::size_t n = detail::field_count<R>();
  constexpr auto& fields = Record<R>::fields;
  std::size_t len = v.size();
  bool ok = detail::all_indexes<n>([&](auto i) {
    const auto& f = std::get<i>(fields);
    if (i < len) return read_into(v.item(i), out.*(f.member), err);
    if (f.presence == Presence::defaulted) return true;
    err = "invalid length " + std::to_string(i) + ", expected struct " + std::string(Record<R>::name) + " with " +
          std::to_string(n) + " elements" + v.at_end();
    return false;
  });
  if (ok && len > n) {
    err = "invalid length " + std::to_string(len) + ", expected fewer elements in array" + v.at_end();
    return false;
  }
  return ok;
}

template <class R>
struct ValueReader<R, std::enable_if_t<detail::is_record<R>::value>> {
  template <class V>
  static bool read(const V& v, R& out, std::string& err) {
    if (v.kind() == Node::object) return read_record_object(v, out, err);
    if (v.kind() == Node::array) return read_record_array(v, out, err);
    return type_error(v, "struct " + std::string(Record<R>::name), err);
  }
};

template <class C>
struct ValueReader<C, std::enable_if_t<detail::is_choice<C>::value>> {
  using Variant = decltype(C::value);
  static constexpr std::size_t count = std::variant_size_v<Variant>;
  static constexpr bool struct_body = Choice<C>::body == ChoiceBody::struct_body;

  template <class V>
  static bool read(const V& v, C& out, std::string& err) {
    std::string_view word;
    std::optional<V> body;
    if (v.kind() == Node::string) {
      word = v.text();
    } else if (v.kind() == Node::object) {
      if (v.size() != 1) {
        err = "invalid value: map, expected map with a single key" + v.at_end();
        return false;
      }
      v.members([&](std::string_view key, const V& child, std::size_t) {
        word = key;
        body.emplace(child);
        return true;
      });
    } else {
      return type_error(v, "string or map", err);
    }
    constexpr auto& names = Choice<C>::names;
    std::size_t index = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (names[i] == word) index = i;
    }
    if (index == count) {
      err = "unknown variant `" + std::string(word) + "`, expected " + name_list(names.data(), count) + v.at_value();
      return false;
    }
    if (!body) {
      err = struct_body ? "invalid type: unit variant, expected struct variant"
                        : "invalid type: unit variant, expected newtype variant";
      err += v.at_value();
      return false;
    }
    bool ok = false;
    detail::for_each_index<count>([&](auto i) {
      if (i != index) return;
      using Alt = std::variant_alternative_t<i, Variant>;
      Alt alt{};
      if constexpr (struct_body) {
        // A body is read by key only, never by position.
        if (body->kind() != Node::object) {
          ok = type_error(*body, "struct variant", err);
          return;
        }
        ok = read_record_object(*body, alt, err);
      } else {
        ok = read_into(*body, alt.value, err);
      }
      if (ok) out.value = std::move(alt);
    });
    return ok;
  }
};

// ---- entry points ------------------------------------------------------------

// Reads T from a parsed value (the call's arguments, or a value built in code).
template <class T>
tl::expected<T, std::string> from_value(const nlohmann::json& value) {
  T out{};
  std::string err;
  if (!read_into(ArgView(value), out, err)) return tl::unexpected(std::move(err));
  return out;
}

// Reads T from a whole JSON text; every message ends with its position.
template <class T>
tl::expected<T, std::string> from_text(std::string_view text) {
  auto tree = parse_text(text);
  if (!tree) return tl::unexpected(std::move(tree.error()));
  T out{};
  std::string err;
  if (!read_into(TextView(*tree, text), out, err)) return tl::unexpected(std::move(err));
  return out;
}

}  // namespace desktop::dto
