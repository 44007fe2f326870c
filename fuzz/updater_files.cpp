// The updater's readers of what a release server sends: the manifest (for
// this build's platform and for another), the minisign public key (as a file
// and as the base64 the program carries), the signature file, checked
// against a fixed key over a fixed package, its trusted comment, and the
// package's executable header.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/updater/manifest.hpp"
#include "desktop/updater/minisign.hpp"
#include "desktop/updater/package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace desktop::updater;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  PublicKey key;
  key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
  key.key[0] = 1;
  for (std::string_view platform : {platform_key(), std::string_view("windows-x86_64")}) {
    auto release = read_manifest(text, platform);
    if (release) (void)verify(key, release->signature_file, "package");
  }
  (void)parse_version(text);
  if (auto signed_package = read_trusted_comment(text)) {
    (void)check_signed(*signed_package, platform_key(), *parse_version("0.2.0"), signed_package->version);
  }
  (void)check_executable(text, platform_key());
  (void)check_executable(text, "linux-i686");
  (void)base64_decode(text);
  if (auto read = read_public_key(text)) key = *read;
  if (auto read = read_public_key_base64(text)) key = *read;
  (void)verify(key, text, "package");
  // A signature file followed by the package it signs, split at the first NUL.
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) (void)verify(key, text.substr(0, nul), text.substr(nul + 1));
  return 0;
}
