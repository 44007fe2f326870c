#pragma once
// The release manifest latest.json and version order.
//
//   {"version": "0.3.0", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}}}
//
// Only version and the running platform's entry are read; other keys and
// platforms are ignored.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace desktop::updater {

// A semantic version: MAJOR.MINOR.PATCH, an optional "-" pre-release and an
// optional "+" build part (ignored in order). A leading "v" is allowed.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
  std::string text;              // as written, without a leading "v"
};
tl::expected<Version, std::string> parse_version(std::string_view text);
// Semantic-version precedence: a pre-release sorts before its release.
std::strong_ordering compare(const Version& a, const Version& b);

struct Release {
  Version version;
  std::string url;             // where the package for this platform is
  std::string signature_file;  // the minisign signature file's text
};

// "linux-x86_64", "linux-aarch64", ...: the manifest key of this build.
std::string_view platform_key();

// Reads the manifest for `platform`. Errors name what is wrong.
tl::expected<Release, std::string> read_manifest(std::string_view json_text, std::string_view platform);

}  // namespace desktop::updater
