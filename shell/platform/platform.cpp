/*
 * Finds the program's folders from the environment, keeps them private, and reads and writes whole
 * files there. Folder choices go through the Environment interface, so a caller can supply
 * variables other than the process's own. Both writers fill a temporary file beside the target and
 * rename it into place, so a reader sees the old content or the new, not a half-written file.
 * Failures come back as values, with the system's error text where the return type has room for
 * it.
 */
#include "shell/platform/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace fs = std::filesystem;
namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    // Copied, because a later change to the environment may invalidate the pointer from getenv.
    return std::string(v);
  }
};

// An empty or relative value counts as unset, so the result does not depend on the working
// directory: with XDG_DATA_HOME=data, data_folder_path goes on to HOME.
std::optional<fs::path> absolute_var(const Environment& env, std::string_view name) {
  auto v = env.get(name);
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return fs::path(*v);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may accept only part of the bytes; the rest goes in the next round. On failure errno
    // is left for the caller to report.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

const Environment& process_environment() {
  static const ProcessEnvironment env;
  return env;
}

tl::expected<fs::path, std::string> data_folder_path(const Environment& env) {
  if (auto xdg = absolute_var(env, "XDG_DATA_HOME")) return *xdg / std::string(kAppId);
  if (auto home = absolute_var(env, "HOME")) return *home / ".local" / "share" / std::string(kAppId);
  return tl::unexpected(std::string("data folder: neither XDG_DATA_HOME nor HOME is set"));
}

tl::expected<void, std::string> ensure_private_folder(const fs::path& dir) {
  fs::path built;
  // Creates each missing level in turn: for /a/b it tries /, /a and /a/b. EEXIST is passed over,
  // and since a plain file gives it too, the stat below checks what is really there.
  for (const fs::path& part : dir) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      return tl::unexpected("data folder: " + built.string() + ": " + std::strerror(errno));
    }
  }
  // Only the last folder is tightened, parents that already existed are not: 0755 becomes 0700,
  // and 02755 becomes 02700 because the mask spares the special bits.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return tl::unexpected("data folder: " + dir.string() + " is not a folder");
  }
  // A folder made earlier with looser modes is tightened: the books inside
  // hold the staff's PIN hashes.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), st.st_mode & 07700) != 0) {
    return tl::unexpected("data folder: " + dir.string() + ": " + std::strerror(errno));
  }
  return {};
}

// The mask holds for the whole process and for files created from then on: one opened with 0666
// gets 0600. Existing files keep their modes.
void private_file_modes() { ::umask(077); }

std::size_t raise_descriptor_limit() {
  constexpr rlim_t kEnough = 65536;
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
  // A soft limit of 1024 under a hard one of 524288 rises to 65536; under a hard one of 4096 it
  // stops at 4096. A soft limit already higher is kept.
  const rlim_t wanted = std::min(files.rlim_max, kEnough);
  if (files.rlim_cur < wanted) {
    // The hard limit is passed back unchanged, since an unprivileged process could not raise it
    // again.
    rlimit raised{wanted, files.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files.rlim_cur = wanted;
  }
  return static_cast<std::size_t>(files.rlim_cur);
}

fs::path temp_folder(const Environment& env) {
  if (auto t = absolute_var(env, "TMPDIR")) return *t;
  return "/tmp";
}

bool write_startup_failure(const fs::path& dir, std::string_view reason) {
  // mkstemp writes the chosen name over the X's, so fresh names the real file afterwards. It lies
  // in the same folder because rename cannot cross file systems.
  std::string fresh = (dir / ".korvane-startup-error.XXXXXX").string();
  const int fd = ::mkstemp(fresh.data());  // O_EXCL, mode 0600
  if (fd < 0) return false;
  std::string text = "Korvane could not start: ";
  text.append(reason);
  text.push_back('\n');
  const bool written = write_all(fd, text);
  const bool closed = ::close(fd) == 0;
  // rename() replaces the name itself, never what a link there points to.
  if (!written || !closed || ::rename(fresh.c_str(), (dir / std::string(kStartupErrorFile)).c_str()) != 0) {
    ::unlink(fresh.c_str());
    return false;
  }
  return true;
}

tl::expected<void, std::string> write_file_durably(const fs::path& file, std::string_view bytes) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::string fresh = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(fresh.data());  // O_EXCL, mode 0600
  if (fd < 0) return tl::unexpected(file.string() + ": " + std::strerror(errno));
  // The content is synced before the rename; otherwise a power loss could leave the new name on
  // incomplete data.
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  // Saved at once, because close and unlink below may overwrite errno.
  int error = ok ? 0 : errno;
  // close runs whatever happened before, but its error counts only when nothing failed earlier.
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && ::rename(fresh.c_str(), file.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    ::unlink(fresh.c_str());
    return tl::unexpected(file.string() + ": " + std::strerror(error));
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // From here on a failure no longer means the old content is kept: the new file is already in
  // place, only its survival of a crash is in doubt.
  if (dir < 0) return tl::unexpected(folder.string() + ": " + std::strerror(errno));
  const bool synced = ::fsync(dir) == 0;
  ::close(dir);
  if (!synced) return tl::unexpected(folder.string() + ": " + std::strerror(errno));
  return {};
}

std::optional<std::string> read_small_file(const fs::path& file, std::size_t max_bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Checked before appending: with a limit of 100 and 90 bytes held, 10 more pass and 11 are
    // refused. An oversized file gives none, not a truncated text, while an empty one gives "".
    if (n < 0 || out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace shell
