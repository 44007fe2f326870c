#include "shell/http/handover.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/platform/process.hpp"

namespace shell {
namespace {

constexpr std::size_t kTokenLength = 64;

// A descriptor handed down, never one of the three standard ones.
int named_descriptor(const char* variable) {
  const int fd = take_handed_down(variable);
  return fd > STDERR_FILENO ? fd : -1;
}

bool listening_on_loopback(int fd) {
  int listening = 0, type = 0;
  socklen_t n = sizeof listening, t = sizeof type;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &n) == 0 && listening != 0 &&
         ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &t) == 0 && type == SOCK_STREAM &&
         ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
         addr.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

// The whole content of a pipe, at most `limit` bytes; none when it is no
// pipe or holds more.
std::optional<std::string> read_pipe(int fd, std::size_t limit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return std::nullopt;
  std::string text;
  char buf[128];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > limit) return std::nullopt;
  }
  return text;
}

}  // namespace

std::optional<InheritedDoor> take_inherited_door() {
  const int listen_fd = named_descriptor(kInheritedDoorVariable);
  const int token_fd = named_descriptor(kInheritedTokenVariable);
  std::optional<std::string> token;
  if (token_fd >= 0) {
    token = read_pipe(token_fd, kTokenLength);
    if (token) ::close(token_fd);
  }
  const bool token_ok = token && token->size() == kTokenLength &&
                        std::all_of(token->begin(), token->end(), [](unsigned char c) { return std::isxdigit(c); });
  if (!token_ok || listen_fd < 0 || !listening_on_loopback(listen_fd)) return std::nullopt;
  if (::fcntl(listen_fd, F_SETFD, FD_CLOEXEC) != 0) return std::nullopt;
  return InheritedDoor{listen_fd, *token};
}

int hand_down_token(const std::string& token) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  // 64 bytes: far below what a pipe holds, so the write never waits.
  const bool written = ::write(fds[1], token.data(), token.size()) == static_cast<ssize_t>(token.size());
  ::close(fds[1]);
  if (!written || ::fcntl(fds[0], F_SETFD, 0) != 0) {
    ::close(fds[0]);
    return -1;
  }
  return fds[0];
}

}  // namespace shell
