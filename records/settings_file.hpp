#pragma once
// hub-config.json on disk: start-up's loader and the one way the file is
// (re)written. The file holds the relay's device token, so it is created
// readable by its owner only (0600), and a new data folder is made 0700.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include <tl/expected.hpp>

#include "records/hub_config.hpp"

namespace desktop {

// The system calls of a file replacement; tests hand in failing ones.
class FileSteps {
 public:
  virtual ~FileSteps() = default;
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual int fsync(int fd);
  virtual int rename(const char* from, const char* to);
};

// The operating system's text of `err` with its number, the form every
// file error of the settings and the markers takes: "<text> (os error N)".
std::string os_error_text(int err);

// A file step's failure: the system's error number and its text.
struct FileError {
  int number = 0;
  std::string text;  // os_error_text(number)
  // No room left on the disk (or in the user's quota): the commands' "disk_full".
  bool no_room() const;
};

// Replaces `path` with `bytes` in one step: a temporary file in the same
// folder (mode 0600, named ".<file name>.XXXXXX") is written, flushed to
// disk and renamed over the old file. On any failure the old file is left
// byte for byte and the temporary file removed. A process killed midway
// leaves the temporary file: remove_replace_leftovers clears it.
tl::expected<void, FileError> replace_file(const std::filesystem::path& path, std::string_view bytes);
tl::expected<void, FileError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                           FileSteps& steps);

// Removes from `folder` the temporary files of replacements of its ".json"
// files cut short by a kill (each a whole or partial copy of the settings,
// the device token included). Only while nothing replaces a file there: at
// start-up, before the first write.
void remove_replace_leftovers(const std::filesystem::path& folder);

// A marker's modification time in Unix milliseconds. The start-up steps
// that consume a marker keep there the instant that names what they set
// aside, so a start cut short finds it again. None when it cannot be read;
// a link is read as itself, never followed.
std::optional<std::int64_t> marker_stamp(const std::filesystem::path& marker);
// Sets it; the operating system's text on failure.
tl::expected<void, std::string> stamp_marker(const std::filesystem::path& marker, std::int64_t at_ms);

// Writes the settings as the whole content of `path` (see replace_file).
tl::expected<void, std::string> save_hub_config(const std::filesystem::path& path, const HubConfig& config);

// Start-up's reading of the settings. A missing file, and only that, is a
// first start: the default settings around `new_warehouse_id()` are written
// and used. Every failure is a text beginning "config: ".
tl::expected<HubConfig, std::string> load_config(const std::filesystem::path& path,
                                                 const std::function<std::string()>& new_warehouse_id);

}  // namespace desktop
