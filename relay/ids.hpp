#pragma once
// Identifiers that go into relay paths and bodies. The front end and the
// relay hand them over in whatever UUID text form they hold; the relay is
// always sent one form, so that two spellings never name two things.

#include <optional>
#include <string>
#include <string_view>

#include "domain/kernel/ids.hpp"

namespace relay {

// Codes of an identifier that does not read; no request is made then.
namespace code {
inline constexpr std::string_view id = "id";                  // order, collection or capture
inline constexpr std::string_view phone = "phone";
inline constexpr std::string_view accountant = "accountant";
inline constexpr std::string_view retailer = "retailer";
inline constexpr std::string_view customer = "customer";      // customer of a retailer invitation
}  // namespace code

// Reads a UUID in any of its four usual text forms: 32 hexadecimal digits;
// 8-4-4-4-12 with hyphens; the same inside braces; the same behind
// "urn:uuid:". Digits of either case; no version or variant check. Gives its
// 16 bytes, or none.
std::optional<kernel::UuidBytes> read_any_uuid(std::string_view text);

// The lower-case 8-4-4-4-12 form of what `read_any_uuid` reads, or none.
std::optional<std::string> canonical_uuid(std::string_view text);

}  // namespace relay
