#pragma once
// The argument entry: takes one named argument out of a command's argument
// object and reads it, or gives the text with which the call is refused.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

// "invalid args `<key>` for command `<name>`: <message>"
std::string invalid_args(std::string_view command, std::string_view key, std::string_view message);

// The refusal of an argument when the call carried raw bytes instead of a
// JSON object.
std::string bytes_payload_error(std::string_view command, std::string_view key);

namespace detail {
std::optional<std::string> lookup_error(std::string_view command, std::string_view key, const nlohmann::json& args);
}

// Reads the required argument `key` of `command` as T.
template <class T>
tl::expected<T, std::string> read_argument(std::string_view command, std::string_view key,
                                           const nlohmann::json& args) {
  if (auto err = detail::lookup_error(command, key, args)) return tl::unexpected(std::move(*err));
  auto value = from_value<T>(*args.find(std::string(key)));
  if (!value) return tl::unexpected(invalid_args(command, key, value.error()));
  return value;
}

// Reads an optional argument: left out or null is none.
template <class T>
tl::expected<std::optional<T>, std::string> read_optional_argument(std::string_view command, std::string_view key,
                                                                   const nlohmann::json& args) {
  if (!key.empty() && args.is_object()) {
    auto it = args.find(std::string(key));
    if (it == args.end() || it->is_null()) return std::optional<T>{};
  }
  auto value = read_argument<T>(command, key, args);
  if (!value) return tl::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

}  // namespace desktop::dto
