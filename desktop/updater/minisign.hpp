#pragma once
// minisign signatures (Ed25519), as releases are signed: a public-key file of
// two lines (a comment, then base64 of "Ed" + 8-byte key id + 32-byte key)
// and a signature file of four lines (a comment; base64 of the algorithm tag,
// the key id and the 64-byte signature; "trusted comment: " and its text;
// base64 of the 64-byte signature over the signature and the trusted text).
// The tag "ED" signs the BLAKE2b-512 hash of the file, "Ed" the file itself.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace desktop::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};  // as stored in the file (little-endian)
  std::array<std::uint8_t, 32> key{};    // Ed25519 public key
};

// Reads the public-key file's text (two lines; a trailing line feed is allowed).
tl::expected<PublicKey, std::string> read_public_key(std::string_view file_text);
// Reads the base64 of the whole public-key file, as the program carries it.
tl::expected<PublicKey, std::string> read_public_key_base64(std::string_view base64_text);

// Checks `signature_file` (its text) over `data` against `key`: the key ids
// match, the signature over the data holds, and the trusted comment's own
// signature holds. Success answers the trusted comment's text.
tl::expected<std::string, std::string> verify(const PublicKey& key, std::string_view signature_file,
                                              std::string_view data);

// Standard base64 (with padding) into bytes; none on any other character or
// a wrong length.
tl::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace desktop::updater
