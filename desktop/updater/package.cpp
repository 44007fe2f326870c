/*
 * Ties a signature's trusted comment to one platform and version, and tests that a package's bytes
 * are an ELF program for that platform. read_trusted_comment turns the comment into a
 * SignedPackage, which check_signed compares with the running and the offered version;
 * check_executable looks at the bytes alone. The functions share no state and verify no signature,
 * so the comment must have been verified before it gets here.
 */
#include "desktop/updater/package.hpp"

#include <cstdint>
#include <optional>

namespace desktop::updater {

namespace {

tl::unexpected<std::string> refused(std::string_view why) { return tl::unexpected("package: " + std::string(why)); }

// Little-endian fields of the header.
std::uint64_t le(std::string_view bytes, std::size_t at, std::size_t size) {
  // Goes from the highest byte down, so each lower byte lands under those already shifted up: 3E
  // 00 at offset 18 is read as 00, then 3E, giving 62. The caller must have checked that the field
  // lies inside the bytes, and size may be at most 8.
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct Machine {
  std::string_view platform;
  unsigned char elf_class;  // 1: 32-bit, 2: 64-bit
  std::uint16_t machine;    // e_machine
};
// A platform without a row here is refused by check_executable, whatever its bytes are.
constexpr Machine kMachines[] = {
    {"linux-x86_64", 2, 62},
    {"linux-aarch64", 2, 183},
    {"linux-i686", 1, 3},
    {"linux-armv7", 1, 40},
};

}  // namespace

tl::expected<SignedPackage, std::string> read_trusted_comment(std::string_view trusted) {
  std::optional<std::string_view> file, platform, version;
  while (!trusted.empty()) {
    const std::size_t start = trusted.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    trusted.remove_prefix(start);
    const std::size_t end = trusted.find_first_of(" \t");
    const std::string_view field = trusted.substr(0, end);
    // The last field has no blank after it: end is npos, substr takes all that is left, and
    // removing the whole remainder ends the loop.
    trusted.remove_prefix(end == std::string_view::npos ? trusted.size() : end);

    // Only the first colon splits, so a value may hold more of them: "file:a:b" names "file" with
    // the value "a:b".
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = field.substr(0, colon);
    std::optional<std::string_view>* slot = name == "file"       ? &file
                                            : name == "platform" ? &platform
                                            : name == "version"  ? &version
                                                                 : nullptr;
    if (!slot) continue;
    // Two values for one field: either could be the one meant.
    if (*slot) return refused("the signature names its " + std::string(name) + " twice");
    *slot = field.substr(colon + 1);
  }
  if (!file || !platform || !version) {
    return refused("the signature does not name the package's file, platform and version");
  }
  auto parsed = parse_version(*version);
  if (!parsed) return refused("the signed " + parsed.error());
  // The fields are views into the caller's text; copying them lets the result outlive it.
  return SignedPackage{std::string(*file), std::string(*platform), std::move(*parsed)};
}

std::string package_file_name(std::string_view version, std::string_view platform) {
  return "korvane-" + std::string(version) + "-" + std::string(platform);
}

tl::expected<void, std::string> check_signed(const SignedPackage& signed_package, std::string_view platform,
                                             const Version& running, const Version& offered) {
  if (signed_package.platform != platform) {
    return refused("signed for " + signed_package.platform + ", not " + std::string(platform));
  }
  // Built from the signed version, so the three signed fields must also agree with each other:
  // version 1.4.0 for linux-x86_64 has to be signed as korvane-1.4.0-linux-x86_64.
  const std::string expected = package_file_name(signed_package.version.text, platform);
  if (signed_package.file != expected) return refused("signed as " + signed_package.file + ", not " + expected);
  // An older release carries a good signature too, so this comparison is what stops a step
  // backwards; the running version itself is refused as well.
  if (compare(signed_package.version, running) != std::strong_ordering::greater) {
    return refused("signed as version " + signed_package.version.text + ", not newer than the running " +
                   running.text);
  }
  // Newer is not enough: with 1.2.0 running and 1.4.0 offered, a package signed as 1.3.0 stops
  // here.
  if (compare(signed_package.version, offered) != std::strong_ordering::equal) {
    return refused("signed as version " + signed_package.version.text + " but offered as " + offered.text);
  }
  return {};
}

tl::expected<void, std::string> check_executable(std::string_view bytes, std::string_view platform) {
  const Machine* want = nullptr;
  for (const Machine& m : kMachines) {
    if (m.platform == platform) want = &m;
  }
  if (!want) return refused("no executable is known for " + std::string(platform));
  const auto not_ours = [&] { return refused("not an executable for " + std::string(platform)); };

  const bool wide = want->elf_class == 2;
  const std::size_t header = wide ? 64 : 52;
  // The length test must come first, as the reads below use fixed offsets; the furthest ends at
  // byte 58 of 64, or 46 of 52. The literal is split because "\x7fE" would be read as one longer
  // hex escape.
  if (bytes.size() < header || bytes.substr(0, 4) != "\x7f" "ELF") return not_ours();
  // Byte 5 must be 1, little-endian, since le reads the later fields in that order.
  if (static_cast<unsigned char>(bytes[4]) != want->elf_class || bytes[5] != 1 || bytes[6] != 1) return not_ours();
  const std::uint64_t type = le(bytes, 16, 2);
  // Type 2 is a fixed-address executable. Type 3 covers position-independent executables but also
  // shared libraries, hence the entry point test further down.
  if ((type != 2 && type != 3) || le(bytes, 18, 2) != want->machine || le(bytes, 20, 4) != 1) return not_ours();
  const std::uint64_t entry = le(bytes, 24, wide ? 8 : 4);
  const std::uint64_t ph_offset = le(bytes, wide ? 32 : 28, wide ? 8 : 4);
  const std::uint64_t ph_size = le(bytes, wide ? 54 : 42, 2);
  const std::uint64_t ph_count = le(bytes, wide ? 56 : 44, 2);
  // An object file has no program to load, a library mostly no entry point.
  if (entry == 0 || ph_count == 0 || ph_size != (wide ? 56u : 32u)) return not_ours();
  // Subtracting after the first test avoids a sum that could wrap for a huge offset. With 1000
  // bytes and an offset of 64, 13 headers of 56 need 728 of the 936 left and pass.
  if (ph_offset > bytes.size() || ph_count * ph_size > bytes.size() - ph_offset) return not_ours();
  return {};
}

}  // namespace desktop::updater
