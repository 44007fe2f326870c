#pragma once
// Installing an update on Linux: the program's own executable replaced
// atomically by the verified package. The bytes go to a private file beside
// it, are flushed to disk, and the file is renamed over the old one, so the
// path holds either the old program or the whole new one, never a mix.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include <tl/expected.hpp>

namespace desktop::updater {

// The file system calls a replace makes that can fail halfway; tests fail
// one of them on purpose.
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual int fsync(int fd);
  virtual int rename(const char* from, const char* to);
};
FileOps& system_file_ops();

// Replaces the regular file `target` by `bytes`, keeping its permission
// bits. On any failure the target is left as it was and the temporary file
// is removed. Errors begin "install: ".
tl::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                             FileOps& ops = system_file_ops());

// The running program's executable, as the kernel knows it (/proc/self/exe).
tl::expected<std::filesystem::path, std::string> own_executable();

}  // namespace desktop::updater
