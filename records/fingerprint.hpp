#pragma once
// The content fingerprint of a record: it tells the relay pushes whether a
// snapshot changed since it was last sent.

#include <cstdint>
#include <string>
#include <string_view>

namespace desktop::dto {

// SipHash with `c` compression and `d` finalisation rounds over `bytes`.
std::uint64_t sip_hash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c, int d);

// 16 lower-case hexadecimal digits of SipHash-1-3 (both keys zero) over
// `text` followed by one byte 0xFF: the hash a text value is given when it
// is hashed as a whole string.
std::string content_fingerprint(std::string_view text);

}  // namespace desktop::dto
