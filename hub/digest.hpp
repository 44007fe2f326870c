#pragma once
// The digest and the hexadecimal form the journal writes: SHA-256 of bytes,
// and bytes as lower-case hex. Both are relied on byte for byte by the
// journal's chain and by the relay.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hub {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 (FIPS 180-4) of the bytes.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// Appends each byte as two lower-case hex digits, high half first; an empty
// span appends nothing. {0x00, 0xff, 0x10} appends "00ff10".
void hex_text(std::span<const std::uint8_t> bytes, std::string& out);

}  // namespace hub
