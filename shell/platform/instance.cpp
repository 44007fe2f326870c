#include "shell/platform/instance.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "domain/kernel/fnv.hpp"
#include "domain/kernel/hex.hpp"
#include "shell/platform/platform.hpp"
#include "shell/platform/process.hpp"

namespace shell {
namespace fs = std::filesystem;
namespace {

constexpr char kRequest[] = "focus\n";
// "ok", then a blank and the page's address when the copy serves one, and
// a line end.
constexpr std::string_view kAck = "ok";
constexpr std::size_t kAckMost = 512;

// FNV-1a 64 of the folder's real path: stable across builds and launches,
// so every copy on one folder finds the same name.
std::string folder_key(const fs::path& folder) {
  std::error_code ec;
  fs::path real = fs::canonical(folder, ec);
  if (ec) real = folder;
  return kernel::hex::text64(kernel::fnv1a64(real.string()));
}

// An abstract address: sun_path starts with NUL and the length counts the
// name's bytes exactly.
socklen_t fill_address(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// Abstract sockets carry no file modes: only a peer of this user counts.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// Waits for `events` on fd until `deadline`.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// One attempt: connect, send the request, wait for the acknowledgement.
// None when it did not come; the address it carried, or "".
std::optional<std::string> try_hand_over(const std::string& name, std::chrono::steady_clock::time_point deadline) {
  sockaddr_un addr{};
  const socklen_t len = fill_address(name, addr);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> acknowledged;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len);
  if (rc == 0 || (errno == EINPROGRESS || errno == EAGAIN)) {
    if ((rc == 0 || wait_for(fd, POLLOUT, deadline)) && same_user(fd) &&
        ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRequest - 1)) {
      std::string line;
      char buf[kAckMost];
      while (line.find('\n') == std::string::npos && line.size() < kAckMost && wait_for(fd, POLLIN, deadline)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
      }
      // An earlier build acknowledges with "ok" alone.
      const auto end = line.find('\n');
      if (end != std::string::npos && line.compare(0, kAck.size(), kAck) == 0) {
        acknowledged = end > kAck.size() + 1 && line[kAck.size()] == ' ' ? line.substr(kAck.size() + 1, end - kAck.size() - 1)
                                                                           : std::string();
      }
    }
  }
  ::close(fd);
  return acknowledged;
}

// The descriptor named by the image this process replaced, when it still
// holds the lock on `lock_path`; -1 otherwise. The name is dropped either
// way, so no program this one starts inherits it.
int inherited_lock(const std::string& lock_path) {
  const int fd = take_handed_down(kInheritedLockVariable);
  struct stat held {}, file {};
  if (fd < 0 || ::fstat(fd, &held) != 0 || ::lstat(lock_path.c_str(), &file) != 0 ||
      held.st_dev != file.st_dev || held.st_ino != file.st_ino) {
    return -1;  // not this folder's lock: whatever it is, it is not ours to touch
  }
  // Taking the lock again through the same open file succeeds at once.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

tl::expected<InstanceGuard, std::string> InstanceGuard::acquire(const fs::path& data_folder) {
  const std::string lock_path = (data_folder / std::string(kInstanceLockFile)).string();
  InstanceGuard g;
  g.socket_name_ = kAppId;
  g.socket_name_ += '/';
  g.socket_name_ += folder_key(data_folder);
  g.lock_fd_ = inherited_lock(lock_path);
  if (g.lock_fd_ < 0) g.lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (g.lock_fd_ < 0) return tl::unexpected("single instance: " + lock_path + ": " + std::strerror(errno));
  if (::flock(g.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(g.lock_fd_);
    g.lock_fd_ = -1;
    if (err != EWOULDBLOCK) return tl::unexpected(std::string("single instance: lock: ") + std::strerror(err));
    return g;  // secondary
  }
  sockaddr_un addr{};
  const socklen_t len = fill_address(g.socket_name_, addr);
  g.listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (g.listen_fd_ >= 0 &&
      (::bind(g.listen_fd_, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || ::listen(g.listen_fd_, 8) != 0)) {
    ::close(g.listen_fd_);
    g.listen_fd_ = -1;
  }
  return g;
}

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : lock_fd_(other.lock_fd_), listen_fd_(other.listen_fd_), socket_name_(std::move(other.socket_name_)) {
  other.lock_fd_ = -1;
  other.listen_fd_ = -1;
}

InstanceGuard::~InstanceGuard() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool InstanceGuard::take_handover(const std::function<void()>& focus, std::string_view address) {
  if (!primary() || listen_fd_ < 0) return false;
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  char buf[16] = {};
  bool ok = same_user(fd) && wait_for(fd, POLLIN, deadline) && ::recv(fd, buf, sizeof buf - 1, 0) > 0 &&
            std::strncmp(buf, kRequest, sizeof kRequest - 1) == 0;
  if (ok) {
    // The launch's arguments and folder are not used.
    if (focus) focus();
    std::string ack(kAck);
    if (!address.empty()) ack += " " + std::string(address);
    ack += "\n";
    ok = ::send(fd, ack.data(), ack.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ack.size());
  }
  ::close(fd);
  return ok;
}

int InstanceGuard::keep_across_exec() {
  if (lock_fd_ < 0 || ::fcntl(lock_fd_, F_SETFD, 0) != 0) return -1;
  const int fd = lock_fd_;
  lock_fd_ = -1;
  return fd;
}

std::optional<std::string> InstanceGuard::hand_over(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto acknowledged = try_hand_over(socket_name_, deadline)) return acknowledged;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace shell
