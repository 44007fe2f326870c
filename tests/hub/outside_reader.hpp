#pragma once
// The books used by another process beside the program (books-reader, from
// outside_reader.cpp), as the sqlite3 shell or a database browser uses them:
// a process of its own, so that its locks and its closing are its own.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane_test {

// The first column of the first row `sql` gives on the database at `path`
// ("" when it gives none), read by books-reader, which then closes it; none
// when it failed.
inline std::optional<std::string> read_outside(const std::filesystem::path& path, const std::string& sql) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const std::string file = path.string();
  const char* argv[] = {KORVANE_BOOKS_READER, file.c_str(), sql.c_str(), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::execv(KORVANE_BOOKS_READER, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  if (child < 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace korvane_test
