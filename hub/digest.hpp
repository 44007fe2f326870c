#pragma once
// The digest and the hexadecimal form the journal writes: SHA-256 of bytes,
// and bytes as lower-case hex. Both are relied on byte for byte by the
// journal's chain and by the relay.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <openssl/sha.h>


namespace hub {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 (FIPS 180-4) of the bytes.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// Incremental SHA-256 on OpenSSL's implementation, which uses the CPU's SHA
// instructions. Its state lives in the object: a digest allocates nothing
// and costs only its hashing. One object per digest.
class Sha256 {
 public:
  Sha256();
  Sha256& feed(std::string_view part);
  // False when OpenSSL failed: no digest.
  bool finish(std::array<unsigned char, 32>& out);

 private:
  SHA256_CTX state_{};
  bool fed_ = false;
};

}  // namespace hub
