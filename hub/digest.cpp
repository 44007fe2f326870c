#include "hub/digest.hpp"

#include <sodium.h>

namespace hub {

namespace {

void ensure_sodium() {
  // sodium_init is idempotent and thread-safe; the static runs it once.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest out{};
  // OpenSSL's on the CPU's SHA instructions; libsodium's only if it failed.
  if (Sha256().feed({reinterpret_cast<const char*>(bytes.data()), bytes.size()}).finish(out)) return out;
  ensure_sodium();
  crypto_hash_sha256(out.data(), bytes.data(), bytes.size());
  return out;
}

Sha256Digest sha256(std::string_view bytes) {
  return sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The low-level calls, deprecated in OpenSSL 3 but the very code its provider
// runs: through EVP, every digest freed and allocated its context again.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

Sha256::Sha256() { fed_ = SHA256_Init(&state_) == 1; }

Sha256& Sha256::feed(std::string_view part) {
  fed_ = fed_ && SHA256_Update(&state_, part.data(), part.size()) == 1;
  return *this;
}

bool Sha256::finish(std::array<unsigned char, 32>& out) { return fed_ && SHA256_Final(out.data(), &state_) == 1; }

#pragma GCC diagnostic pop

}  // namespace hub
