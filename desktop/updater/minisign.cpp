/*
 * Reads minisign public keys and checks signature files with libsodium. A key comes from
 * read_public_key, or from read_public_key_base64 when the key file is itself wrapped in base64,
 * and is then handed to verify. That checks the file's form, the key id, the signature over the
 * data and last the signature over the trusted comment, and returns the comment only when all of
 * them hold.
 */
#include "desktop/updater/minisign.hpp"

#include <cstring>
#include <vector>

#include <sodium.h>

namespace desktop::updater {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  // The static runs sodium_init once, even with several threads arriving together. It returns 1
  // when the library was already initialised, hence the test for >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The file's lines without their line ends ("\n" or "\r\n"); a last line
// without a line end counts, an empty tail after the last line end does not.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

tl::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return tl::unexpected(std::string("crypto library unavailable"));
  // Three bytes for each four characters, plus three for an incomplete last group: 7 characters
  // get 6 bytes. The real size is set after decoding.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t size = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character it cannot use and still reports
  // success, so the end must be compared as well. No characters are set to be ignored, so a line
  // break inside the text is refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return tl::unexpected(std::string("not base64"));
  }
  out.resize(size);
  return out;
}

tl::expected<PublicKey, std::string> read_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() != 2) return tl::unexpected(std::string("public key: expected a comment line and a key line"));
  auto raw = base64_decode(lines[1]);
  if (!raw) return tl::unexpected("public key: " + raw.error());
  // 2 bytes of algorithm tag, 8 of key id and 32 of key make 42; the copies below start at 2 and
  // 10 accordingly.
  if (raw->size() != 42) return tl::unexpected(std::string("public key: wrong length"));
  if (raw->compare(0, 2, "Ed") != 0) return tl::unexpected(std::string("public key: not an Ed25519 key"));
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw->data() + 10, key.key.size());
  return key;
}

tl::expected<PublicKey, std::string> read_public_key_base64(std::string_view base64_text) {
  auto file = base64_decode(base64_text);
  if (!file) return tl::unexpected("public key: " + file.error());
  return read_public_key(*file);
}

tl::expected<std::string, std::string> verify(const PublicKey& key, std::string_view signature_file,
                                              std::string_view data) {
  if (!sodium_ready()) return tl::unexpected(std::string("crypto library unavailable"));
  const auto lines = lines_of(signature_file);
  // The four lines are a comment, the signature, the trusted comment and the signature over it.
  // The first is never examined, so its text proves nothing.
  if (lines.size() != 4 || lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
    return tl::unexpected(std::string("signature: not a minisign signature file"));
  }
  auto sig = base64_decode(lines[1]);
  // 2 bytes of tag, 8 of key id and 64 of signature.
  if (!sig || sig->size() != 74) return tl::unexpected(std::string("signature: unreadable signature line"));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return tl::unexpected(std::string("signature: unreadable comment signature"));

  const std::string_view tag = std::string_view(*sig).substr(0, 2);
  if (tag != "ED" && tag != "Ed") return tl::unexpected(std::string("signature: unknown algorithm"));
  // The id only gives a clearer error for the wrong key; the proof is the signature check below.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return tl::unexpected(std::string("signature: made with another key"));
  }
  const std::string_view signature = std::string_view(*sig).substr(10, 64);

  bool good = false;
  // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself. The hash length must
  // stay 64, or valid signatures would fail.
  if (tag == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes(data), data.size(), nullptr, 0);
    good = crypto_sign_verify_detached(bytes(signature), hash, sizeof hash, key.key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(bytes(signature), bytes(data), data.size(), key.key.data()) == 0;
  }
  if (!good) return tl::unexpected(std::string("signature: does not match the file"));

  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  // The second signature covers the 64 signature bytes followed by the comment without its prefix.
  // This ties the comment to this signature: one moved over from another file does not match.
  std::string signed_comment(signature);
  signed_comment += trusted;
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_comment), signed_comment.size(), key.key.data()) !=
      0) {
    return tl::unexpected(std::string("signature: trusted comment does not match"));
  }
  return std::string(trusted);
}

}  // namespace desktop::updater
