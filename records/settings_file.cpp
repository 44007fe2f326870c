/*
 * Loads the settings at start-up and replaces them on disk so that the path holds either the old
 * content or the new. Saving serialises the settings, then writes a temporary file, flushes it and
 * renames it; loading takes the same path to create the defaults. The leftover sweep knows
 * temporaries by the name pattern replace_file gives them, so the two must change together.
 */
#include "records/settings_file.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "domain/kernel/unicode.hpp"

namespace desktop {

namespace {

FileSteps& system_steps() {
  static FileSteps steps;
  return steps;
}

// Makes the folder (and its parents) readable by the owner only when it does
// not exist yet; an existing folder is left as it is.
int make_private_folder(const std::filesystem::path& folder) {
  // Ends the recursion for a relative path: "data/hub" goes to "data", whose parent is empty.
  if (folder.empty()) return 0;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return 0;
  if (int err = make_private_folder(folder.parent_path()); err != 0) return err;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// A replacement's temporary: ".", the file's name, "." and mkstemp's six
// letters or digits.
bool is_replace_leftover(std::string_view name) {
  constexpr std::size_t kTail = 7;  // ".XXXXXX"
  // At least one character must remain between the leading dot and the tail.
  // ".hub-config.json.a1B2c3" has 23 characters, so file takes 15, "hub-config.json", and tail the
  // last 7, ".a1B2c3".
  if (name.size() <= 1 + kTail || name[0] != '.') return false;
  const std::string_view file = name.substr(1, name.size() - 1 - kTail);
  const std::string_view tail = name.substr(name.size() - kTail);
  if (!file.ends_with(".json") || tail[0] != '.') return false;
  for (char c : tail.substr(1)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

void remove_replace_leftovers(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_replace_leftover(it->path().filename().string())) continue;
    std::error_code ignored;
    // symlink_status does not follow links, so a link or folder with a matching name stays.
    if (it->symlink_status(ignored).type() == std::filesystem::file_type::regular) {
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::optional<std::int64_t> marker_stamp(const std::filesystem::path& marker) {
  struct stat st {};
  if (::lstat(marker.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

tl::expected<void, std::string> stamp_marker(const std::filesystem::path& marker, std::int64_t at_ms) {
  // Integer division rounds toward zero: -1500 gives -1 with remainder -500, so secs becomes -2
  // and tv_nsec 500000000, within the 0 to 999999999 that utimensat needs.
  std::int64_t secs = at_ms / 1000;
  if (at_ms % 1000 < 0) --secs;  // floor, so instants before 1970 keep their milliseconds
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(secs);
  times[0].tv_nsec = static_cast<long>((at_ms - secs * 1000) * 1'000'000);
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, marker.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return tl::unexpected(os_error_text(errno));
  }
  return {};
}

ssize_t FileSteps::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int FileSteps::fsync(int fd) { return ::fsync(fd); }
int FileSteps::rename(const char* from, const char* to) { return ::rename(from, to); }

bool FileError::no_room() const { return number == ENOSPC || number == EDQUOT; }

tl::expected<void, FileError> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  return replace_file(path, bytes, system_steps());
}

tl::expected<void, FileError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                           FileSteps& steps) {
  const auto failure = [](int err) { return tl::unexpected(FileError{err, os_error_text(err)}); };
  std::filesystem::path folder = path.parent_path();
  if (int err = make_private_folder(folder); err != 0) return failure(err);

  std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkstemp writes the chosen letters into temp, which from here on names the real file for unlink
  // and rename.
  int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return failure(errno);

  // err arrives by value, so close and unlink cannot overwrite the errno being reported.
  auto fail = [&](int err) -> tl::expected<void, FileError> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return failure(err);
  };

  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked: 100 bytes with 60 accepted leaves done at 60, and the
    // next pass sends 40.
    ssize_t n = steps.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // Zero progress could repeat forever, so it becomes an I/O error.
    if (n == 0) return fail(EIO);
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that a power cut does not leave the final name on content that
  // never reached the disk.
  if (steps.fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    // Keeps fail from closing the descriptor a second time.
    fd = -1;
    return fail(errno);
  }
  fd = -1;
  if (steps.rename(temp.c_str(), path.c_str()) != 0) return fail(errno);

  // The rename itself reaches the disk with the folder.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  // Best effort: the new content already stands under the final name, so a failure here is not
  // returned.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

tl::expected<void, std::string> save_hub_config(const std::filesystem::path& path, const HubConfig& config) {
  auto bytes = dto::write_hub_config(config);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  if (auto replaced = replace_file(path, *bytes); !replaced) return tl::unexpected(std::move(replaced.error().text));
  return {};
}

tl::expected<HubConfig, std::string> load_config(const std::filesystem::path& path,
                                                 const std::function<std::string()>& new_warehouse_id) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // Other errors, such as a denied permission, must not count as a first start, or the defaults
    // could replace existing settings.
    if (err != ENOENT) return tl::unexpected("config: " + os_error_text(err));
    HubConfig first = default_hub_config(new_warehouse_id());
    if (auto saved = save_hub_config(path, first); !saved) return tl::unexpected("config: " + saved.error());
    if (auto checked = check_config(first); !checked) return tl::unexpected(std::move(checked.error()));
    return first;
  }
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return tl::unexpected("config: " + os_error_text(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text, since a character's bytes may be split between two reads.
  if (!kernel::unicode::is_valid_utf8(text)) {
    return tl::unexpected(std::string("config: stream did not contain valid UTF-8"));
  }
  auto config = dto::read_hub_config(text);
  if (!config) return tl::unexpected("config: " + config.error());
  if (auto checked = check_config(*config); !checked) return tl::unexpected(std::move(checked.error()));
  return config;
}

}  // namespace desktop
