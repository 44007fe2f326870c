#pragma once
// What a downloaded package must be before it may replace the program: the
// file the release key signed for this platform at a newer version (the
// signature's trusted comment says which), and an executable of this
// machine (its ELF header). The manifest that offered it is not signed, so
// nothing it says about the package is taken on trust.
//
// A release signs each package with a trusted comment of blank- or
// tab-separated fields, among which exactly one of each of
//   file:korvane-<version>-<platform> platform:<platform> version:<version>
// (minisign -t "…"); other fields, such as minisign's own timestamp, are
// ignored.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "desktop/updater/manifest.hpp"

namespace desktop::updater {

struct SignedPackage {
  std::string file;      // the package's file name as signed
  std::string platform;  // "linux-x86_64", ...
  Version version;
};

// Reads the three fields out of a trusted comment. Errors begin "package: ".
tl::expected<SignedPackage, std::string> read_trusted_comment(std::string_view trusted);

// The name a release gives the package of `version` for `platform`.
std::string package_file_name(std::string_view version, std::string_view platform);

// The signed fields bound to what is being installed: the package for
// `platform`, under its own name, at a version newer than `running` and
// the one the manifest offered. Errors begin "package: ".
tl::expected<void, std::string> check_signed(const SignedPackage& signed_package, std::string_view platform,
                                             const Version& running, const Version& offered);

// An ELF executable (or position-independent executable) for `platform`'s
// processor, with its program headers inside the bytes. Errors begin
// "package: ".
tl::expected<void, std::string> check_executable(std::string_view bytes, std::string_view platform);

}  // namespace desktop::updater
