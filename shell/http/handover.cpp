/*
 * Checks descriptors received through environment variables before the program serves on them, and
 * prepares the pipe that carries a token to the next image. take_inherited_door first takes the
 * names, then tests and marks the sockets, then drains the pipe, and only at the end decides
 * between a door and a refusal. Sound sockets collect in one list, which either goes to the caller
 * inside the door or is closed. hand_down_token is the sending half: read_pipe reads what it
 * wrote.
 */
#include "shell/http/handover.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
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

// The port a TCP socket listens on at 127.0.0.1; none for anything else.
std::optional<uint16_t> listening_port(int fd) {
  int listening = 0, type = 0;
  socklen_t n = sizeof listening, t = sizeof type;
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  // SO_ACCEPTCONN is non-zero only after listen(), which rules out connected and merely bound
  // sockets. The family is tested before sin_addr is read, because another family lays out its
  // address differently.
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &n) != 0 || listening == 0 ||
      ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &t) != 0 || type != SOCK_STREAM ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET ||
      addr.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
    return std::nullopt;
  }
  return ntohs(addr.sin_port);
}

bool is_pipe(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// The whole content of a pipe, at most `limit` bytes, read to its end
// within `wait`; otherwise why not.
tl::expected<std::string, std::string> read_pipe(int fd, std::size_t limit, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole loop, so a writer that trickles bytes cannot stretch the wait.
  const auto deadline = Clock::now() + wait;
  std::string text;
  char buf[128];
  for (;;) {
    // Rounding up turns 0.4 ms left into 1, so poll does not spin on zero just before the
    // deadline. The clamp keeps a passed deadline from going negative, which poll would take as
    // waiting without end.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return tl::unexpected(std::string("the token's pipe: ") + std::strerror(errno));
    if (ready == 0) {
      return tl::unexpected("the token's pipe did not end within " + std::to_string(wait.count()) + " ms");
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return tl::unexpected(std::string("the token's pipe: ") + std::strerror(errno));
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
    // Exactly 64 bytes pass here and the loop goes on to look for the end; a 65th is refused. A
    // shorter text is returned as it is and fails in is_token.
    if (text.size() > limit) return tl::unexpected(std::string("the token's pipe holds more than a token"));
  }
}

// As new_door_token makes them.
bool is_token(const std::string& text) {
  return text.size() == kTokenLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

tl::expected<std::optional<InheritedDoor>, std::string> take_inherited_door(std::chrono::milliseconds token_wait) {
  // Looked up before named_descriptor runs, since taking a name drops it from the environment.
  bool named = std::getenv(kInheritedTokenVariable) != nullptr;
  const bool first_named = std::getenv(kInheritedDoorVariables[0]) != nullptr;
  std::vector<int> named_fds;  // -1 where a name holds no descriptor of ours
  for (const char* variable : kInheritedDoorVariables) {
    if (std::getenv(variable) == nullptr) continue;
    named = true;
    named_fds.push_back(named_descriptor(variable));
  }
  const int token_fd = named_descriptor(kInheritedTokenVariable);
  if (!named) return std::nullopt;
  // Marked first: nothing this program starts, whatever comes next, holds them.
  std::vector<int> listening;
  bool all_listening = first_named;
  uint16_t port = 0;
  for (int fd : named_fds) {
    // Two names for one descriptor count once; listed twice, it would be closed twice on a
    // refusal.
    if (std::find(listening.begin(), listening.end(), fd) != listening.end()) continue;
    const auto at = fd >= 0 ? listening_port(fd) : std::nullopt;
    // fcntl runs only after the socket has passed, so a foreign descriptor keeps its flags. port
    // is 0 until a first socket is accepted: after one on 8080, one on 8081 turns the door down.
    if (!at || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || (port != 0 && *at != port)) {
      all_listening = false;
      if (at) listening.push_back(fd);  // sound, though not of this door: closed with the rest
      continue;
    }
    port = *at;
    listening.push_back(fd);
  }
  tl::expected<std::string, std::string> token = tl::unexpected(std::string("no token's pipe"));
  if (token_fd >= 0 && is_pipe(token_fd)) {
    // Read even when a socket has already failed, so that the pipe is used up and closed on a
    // refusal too.
    token = read_pipe(token_fd, kTokenLength, token_wait);
    ::close(token_fd);
  }
  std::string refused;
  if (!all_listening) {
    refused = "no socket listening on 127.0.0.1";
  } else if (!token) {
    refused = token.error();
  } else if (!is_token(*token)) {
    refused = "the token is not 64 lower-case hex digits";
  } else {
    return InheritedDoor{listening, *token};
  }
  for (int fd : listening) ::close(fd);
  return tl::unexpected("the handed-down door is refused: " + refused);
}

int hand_down_token(const std::string& token) {
  int fds[2];
  // Both ends start close-on-exec, so a program started meanwhile from another thread inherits
  // neither.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  // 64 bytes: far below what a pipe holds, so the write never waits.
  const bool written = ::write(fds[1], token.data(), token.size()) == static_cast<ssize_t>(token.size());
  ::close(fds[1]);
  // Clearing the flag comes last, once the token is in and the writing end is closed; a writer
  // still open would keep read_pipe from seeing the end.
  if (!written || ::fcntl(fds[0], F_SETFD, 0) != 0) {
    ::close(fds[0]);
    return -1;
  }
  return fds[0];
}

}  // namespace shell
