/*
 * Builds the texts with which a command's argument is refused, all under the one prefix from
 * invalid_args. read_argument calls lookup_error first: nullopt means the key is present, so it
 * can dereference find() without another check.
 */
#include "records/argument.hpp"

namespace desktop::dto {

std::string invalid_args(std::string_view command, std::string_view key, std::string_view message) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += message;
  return out;
}

std::string bytes_payload_error(std::string_view command, std::string_view key) {
  return invalid_args(command, key,
                      "command " + std::string(command) + " expected a value for key " + std::string(key) +
                          " but the IPC call used a bytes payload");
}

namespace detail {
std::optional<std::string> lookup_error(std::string_view command, std::string_view key, const nlohmann::json& args) {
  // Tested first, so an empty key is refused even when the object holds a member named "".
  if (key.empty()) {
    return invalid_args(command, key,
                        "command " + std::string(command) + " has an argument with no name with a non-optional value");
  }
  // Arguments that are not an object count as a missing key; a null under the key passes here.
  if (!args.is_object() || args.find(std::string(key)) == args.end()) {
    return invalid_args(command, key,
                        "command " + std::string(command) + " missing required key " + std::string(key));
  }
  return std::nullopt;
}
}  // namespace detail

}  // namespace desktop::dto
