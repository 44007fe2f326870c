/*
 * Swaps a file for new bytes by filling a temporary file and renaming it over the target.
 * replace_file sends write, fsync and rename through FileOps, whose own versions pass straight to
 * the system. The order matters: bytes, mode, flush, close, rename, then the folder's flush.
 */
#include "desktop/updater/replace.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop::updater {

ssize_t FileOps::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int FileOps::fsync(int fd) { return ::fsync(fd); }
int FileOps::rename(const char* from, const char* to) { return ::rename(from, to); }

FileOps& system_file_ops() {
  static FileOps ops;
  return ops;
}

namespace {

std::string failure(std::string_view step, int error) {
  return "install: " + std::string(step) + ": " + std::strerror(error);
}

}  // namespace

tl::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                             FileOps& ops) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) return tl::unexpected(failure("the program file", errno));
  if (!S_ISREG(old.st_mode)) return tl::unexpected(std::string("install: the program file is not a regular file"));

  // In the target's own folder because rename cannot cross file systems. mkostemp writes the
  // chosen name over the X's, so temp then holds the real path.
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return tl::unexpected(failure("temporary file", errno));

  // Takes the error as an argument so that errno is read before close and unlink can change it.
  auto abandon = [&](std::string_view step, int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return tl::unexpected(failure(step, error));
  };

  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ops.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no errno and would repeat forever, so it counts as EIO.
    if (n <= 0) return abandon("write", n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  // mkostemp creates the file with mode 0600, so without this the new program could not be
  // executed. The mask drops the file type: 0100755 becomes 0755.
  if (::fchmod(fd, old.st_mode & 07777) != 0) return abandon("permissions", errno);
  // Before the rename, so that a crash cannot leave the target's name on bytes that never reached
  // the disk.
  if (ops.fsync(fd) != 0) return abandon("flush", errno);
  // Does not use abandon, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return tl::unexpected(failure("close", error));
  }
  if (ops.rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return tl::unexpected(failure("rename", error));
  }
  // The rename itself lasts once the folder is flushed; a failure here leaves
  // the new file in place all the same.
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)ops.fsync(dir);
    ::close(dir);
  }
  return {};
}

tl::expected<std::filesystem::path, std::string> own_executable() {
  std::error_code ec;
  // Once the running file has been replaced, the kernel adds " (deleted)" to this link's text, so
  // the path has to be read before an install.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return tl::unexpected("install: the program file: " + ec.message());
  return path;
}

}  // namespace desktop::updater
