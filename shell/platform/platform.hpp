#pragma once
// The program's footing on the system: its identity, the data folder, the
// temporary folder and the start-up failure file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace shell {

inline constexpr std::string_view kProductName = "Korvane";
inline constexpr std::string_view kVersion = "0.2.0";
inline constexpr std::string_view kAppId = "dz.korva.desktop";
inline constexpr std::string_view kPackageName = "korva-desktop";

// The updater's built-in public key: base64 of a minisign public-key file.
// Every downloaded release must carry a signature that holds against the
// key. The release address (KORVANE_RELEASE_URL) and the key
// (KORVANE_RELEASE_PUBLIC_KEY, this one when empty) are build settings of the
// windowed program; builds without an address never check for updates.
inline constexpr std::string_view kUpdatePublicKey =
    "Qm9ndXMgc2lnbmVyIG5vdGU6IHJlbGVhc2UgY2hlY2sgdmFsdWUgWFhYWFhYWFhYWFhYWFhYWApSV2pMUXo4VHQ1TnU3WWIzS3gxSGY2R2Qy"
    "UHM5Vm00Q2UwQWs4THI2SnA1WG4zRHcxTWdQa3ZiWjc=";

// Environment variables, behind a seam so tests hand in their own.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};
const Environment& process_environment();

// $XDG_DATA_HOME (when absolute) or $HOME/.local/share, joined with the
// application identifier. Computes only; creates nothing.
tl::expected<std::filesystem::path, std::string> data_folder_path(const Environment& env);

// Creates the folder (and missing parents) with mode 0700; an existing
// folder keeps its content and is tightened to owner-only. Fails when the
// path exists and is no folder, or cannot be tightened.
tl::expected<void, std::string> ensure_private_folder(const std::filesystem::path& dir);

// Every file and folder the process creates from now on is owner-only,
// whatever the mode a library asks for. Called first thing in main.
void private_file_modes();

// Raises the soft limit on open descriptors toward the hard one (65536 at
// most): the door holds a connection for every cloud call waiting on the
// relay, and each such call one of its own to the relay. Returns the soft
// limit in force after it.
std::size_t raise_descriptor_limit();

// $TMPDIR when absolute, else /tmp.
std::filesystem::path temp_folder(const Environment& env);

inline constexpr std::string_view kStartupErrorFile = "korvane-startup-error.txt";

// Writes "Korvane could not start: <reason>\n" whole to the failure file in
// `dir`, replacing any earlier one. The bytes go to a fresh private file that
// is renamed into place, so a planted link at that name is never followed.
// False when it could not be written; callers ignore that.
bool write_startup_failure(const std::filesystem::path& dir, std::string_view reason);

// Replaces `file` with `bytes` so that a kill or a power cut at any moment
// leaves either the old content or the new one whole: a fresh private file
// beside it is written and flushed to the disk, renamed over it, and the
// folder's entry flushed in turn. Never for the books' files, which only
// SQLite opens.
tl::expected<void, std::string> write_file_durably(const std::filesystem::path& file, std::string_view bytes);

// The whole content of a small file; nullopt when it is missing, unreadable
// or larger than `max_bytes`. Never for the books' files either.
std::optional<std::string> read_small_file(const std::filesystem::path& file, std::size_t max_bytes);

}  // namespace shell
