#pragma once
// A minisign signing key made for a test, writing its files as minisign does.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <sodium.h>

namespace desktop::updater {
namespace {

std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string raw(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The processor of this build, as an ELF header names it.
#if defined(__aarch64__)
inline constexpr std::uint16_t kThisMachine = 183;
#else
inline constexpr std::uint16_t kThisMachine = 62;  // x86-64
#endif

// A program as a release ships it: the header of a 64-bit little-endian ELF
// executable (`type` 3: position-independent) for `machine`, one program
// header, then `body`.
std::string elf_program(std::string_view body, std::uint16_t machine = 62, std::uint16_t type = 3,
                        std::uint16_t program_headers = 1) {
  std::string file(64 + 56, '\0');
  const auto put = [&](std::size_t at, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) file[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
  };
  file.replace(0, 7, "\x7f" "ELF\x02\x01\x01");
  put(16, type, 2);
  put(18, machine, 2);
  put(20, 1, 4);       // version
  put(24, 0x1040, 8);  // entry
  put(32, 64, 8);      // program headers' offset
  put(52, 64, 2);      // header's size
  put(54, 56, 2);      // a program header's size
  put(56, program_headers, 2);
  return file + std::string(body);
}

// The trusted comment a release signs its package with.
std::string release_comment(std::string_view version, std::string_view platform = "linux-x86_64") {
  return "timestamp:1700000000\tfile:korvane-" + std::string(version) + "-" + std::string(platform) +
         "\tplatform:" + std::string(platform) + "\tversion:" + std::string(version);
}

// A signing key made for the test, writing files as minisign does.
struct Signer {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
  std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08";

  Signer() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk.data(), sk.data());
  }
  std::string public_key_file() const {
    return "untrusted comment: minisign public key 0807060504030201\n" + b64("Ed" + key_id + raw(pk.data(), pk.size())) +
           "\n";
  }
  std::string detached(std::string_view message) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         sk.data());
    return raw(sig, sizeof sig);
  }
  // The signature file over `data`: "ED" hashes it first, "Ed" signs it as is.
  std::string sign(std::string_view data, std::string_view tag = "ED",
                   std::string trusted = "timestamp:1700000000\tfile:korvane") const {
    std::string message(data);
    if (tag == "ED") {
      unsigned char hash[crypto_generichash_BYTES_MAX];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                         0);
      message = raw(hash, sizeof hash);
    }
    const std::string sig = detached(message);
    return "untrusted comment: signature from minisign secret key\n" + b64(std::string(tag) + key_id + sig) +
           "\ntrusted comment: " + trusted + "\n" + b64(detached(sig + trusted)) + "\n";
  }
};

}  // namespace
}  // namespace desktop::updater
