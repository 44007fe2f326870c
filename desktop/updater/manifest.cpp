/*
 * Turns a release manifest's text into a Release and puts versions in order. read_manifest parses
 * the JSON, passes its version to parse_version, then takes the platform's entry and decodes its
 * signature, which is not verified here; the first failure ends the read with an error text.
 * compare relies on the form parse_version enforces, above all on numeric identifiers without
 * leading zeros. Nothing is kept between calls.
 */
#include "desktop/updater/manifest.hpp"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "desktop/updater/minisign.hpp"

namespace desktop::updater {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Refuses empty text, leading zeros ("0" itself passes) and values beyond 64 bits. After a false
// return, out may hold a partial value.
bool number_of(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  out = 0;
  for (char c : s) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap silently. With out at
    // 1844674407370955161, a next digit of 5 just fits the maximum and 6 is refused.
    if (out > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    out = out * 10 + d;
  }
  return true;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and empty text gives one empty part, so the
// callers' checks can refuse them. The parts are views into s and live no longer than its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

tl::expected<Version, std::string> parse_version(std::string_view text) {
  const auto bad = [&] { return tl::unexpected("version: not a version: \"" + std::string(text) + "\""); };
  std::string_view rest = text;
  if (!rest.empty() && rest[0] == 'v') rest.remove_prefix(1);
  Version v;
  v.text = std::string(rest);
  // The build part is cut off first because it may contain a dash: in "1.2.3+a-b" the dash would
  // otherwise start a pre-release.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto part : split(rest.substr(plus + 1), '.')) {
      if (!identifier_chars(part)) return bad();
    }
    rest = rest.substr(0, plus);
  }
  // Splits at the first dash only, so "1.0.0-a-b" has the single identifier "a-b".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      // "rc.01" is refused while "rc.0" and "rc.01a" pass; compare's ordering by length depends on
      // this.
      if (!identifier_chars(part) || (all_digits(part) && part.size() > 1 && part[0] == '0')) return bad();
      v.pre.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3 || !number_of(core[0], v.major) || !number_of(core[1], v.minor) ||
      !number_of(core[2], v.patch)) {
    return bad();
  }
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Without these three cases the final size comparison would put a release, with its empty list,
  // before its pre-releases.
  if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
  if (a.pre.empty()) return std::strong_ordering::greater;
  if (b.pre.empty()) return std::strong_ordering::less;
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Numeric identifiers have no leading zeros, so length orders first.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      // At equal length, character order is numeric order. Nothing is converted, so long digit
      // runs cannot overflow; "rc.2" came before "rc.10" by length already.
      if (auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier sorts before one with letters or a dash: "1.0.0-1" comes before
      // "1.0.0-rc".
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  // With the shared identifiers equal, the shorter list comes first: "rc" before "rc.1".
  return a.pre.size() <=> b.pre.size();
}

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

tl::expected<Release, std::string> read_manifest(std::string_view json_text, std::string_view platform) {
  // The false turns exceptions off; malformed text gives a discarded value, tested on the next
  // line.
  const auto doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return tl::unexpected(std::string("manifest: not a JSON object"));
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return tl::unexpected(std::string("manifest: no version"));
  auto parsed = parse_version(version->get_ref<const std::string&>());
  if (!parsed) return tl::unexpected("manifest: " + parsed.error());

  const auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return tl::unexpected(std::string("manifest: no platforms"));
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) {
    return tl::unexpected("manifest: no package for " + std::string(platform));
  }
  const auto url = entry->find("url");
  const auto signature = entry->find("signature");
  if (url == entry->end() || !url->is_string() || signature == entry->end() || !signature->is_string()) {
    return tl::unexpected("manifest: the package for " + std::string(platform) + " lacks url or signature");
  }
  // Undoes only the outer base64 around the whole signature file; the lines inside are base64
  // again and are decoded by verify.
  auto signature_file = base64_decode(signature->get_ref<const std::string&>());
  if (!signature_file) return tl::unexpected("manifest: signature " + signature_file.error());
  return Release{std::move(*parsed), url->get<std::string>(), std::move(*signature_file)};
}

}  // namespace desktop::updater
