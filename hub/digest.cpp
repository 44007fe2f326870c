#include "hub/digest.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <memory>

namespace hub {

namespace {

void ensure_sodium() {
  // sodium_init is idempotent and thread-safe; the static runs it once.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  ensure_sodium();
  Sha256Digest out{};
  crypto_hash_sha256(out.data(), bytes.data(), bytes.size());
  return out;
}

Sha256Digest sha256(std::string_view bytes) {
  return sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256::Sha256() {
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  thread_local const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  state_ = context.get();
  fed_ = sha256 != nullptr && state_ != nullptr && EVP_DigestInit_ex(state_, sha256, nullptr) == 1;
}

Sha256& Sha256::feed(std::string_view part) {
  fed_ = fed_ && EVP_DigestUpdate(state_, part.data(), part.size()) == 1;
  return *this;
}

bool Sha256::finish(std::array<unsigned char, 32>& out) {
  unsigned int size = 0;
  return fed_ && EVP_DigestFinal_ex(state_, out.data(), &size) == 1 && size == out.size();
}

void hex_text(std::span<const std::uint8_t> bytes, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
}

}  // namespace hub
