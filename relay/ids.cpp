/*
 * Tells a UUID's text form by its length and wrapper, strips the wrapper and has the kernel read
 * the digits; writing those bytes out again gives every accepted spelling one text.
 */
#include "relay/ids.hpp"

namespace relay {
namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";

}  // namespace

std::optional<kernel::UuidBytes> read_any_uuid(std::string_view text) {
  if (text.size() == 32) return kernel::read_uuid_digits(text, false, true);
  if (text.size() == kernel::kUuidTextSize) return kernel::read_uuid_digits(text, true, true);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return kernel::read_uuid_digits(text.substr(1, 36), true, true);
  }
  // The prefix must match in lower case, so 45 characters starting "URN:UUID:" give none.
  if (text.size() == kUrnPrefix.size() + 36 && text.substr(0, kUrnPrefix.size()) == kUrnPrefix) {
    return kernel::read_uuid_digits(text.substr(kUrnPrefix.size()), true, true);
  }
  return std::nullopt;
}

std::optional<std::string> canonical_uuid(std::string_view text) {
  const auto bytes = read_any_uuid(text);
  if (!bytes) return std::nullopt;
  return kernel::uuid_text(*bytes);
}

}  // namespace relay
