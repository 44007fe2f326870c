#include "desktop/startup/log.hpp"

#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace desktop {

void append_log(const std::filesystem::path& path, std::int64_t at_ms, std::string_view text) {
  std::string line = std::to_string(at_ms);
  line += ' ';
  line += text;
  line += '\n';
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write call, so lines of two writers never interleave.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace desktop
