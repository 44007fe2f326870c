#include "shell/platform/instance.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace shell {
namespace fs = std::filesystem;
namespace {

constexpr char kRequest[] = "focus\n";
constexpr char kAck[] = "ok\n";

// FNV-1a 64: stable across builds, so every copy finds the same names.
std::string path_key(const fs::path& p) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : p.string()) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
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
bool try_hand_over(const std::string& path, std::chrono::steady_clock::time_point deadline) {
  sockaddr_un addr{};
  if (!fill_address(path, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = false;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (rc == 0 || (errno == EINPROGRESS || errno == EAGAIN)) {
    if (rc == 0 || wait_for(fd, POLLOUT, deadline)) {
      if (::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRequest - 1) &&
          wait_for(fd, POLLIN, deadline)) {
        char buf[8] = {};
        ok = ::recv(fd, buf, sizeof buf - 1, 0) >= 2 && std::strncmp(buf, kAck, 2) == 0;
      }
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

fs::path instance_folder(const Environment& env, const fs::path& data_folder) {
  if (auto run = env.get("XDG_RUNTIME_DIR"); run && !run->empty() && (*run)[0] == '/') {
    return fs::path(*run) / std::string(kAppId);
  }
  return data_folder;
}

tl::expected<InstanceGuard, std::string> InstanceGuard::acquire(const fs::path& dir, const fs::path& data_folder) {
  if (auto made = ensure_private_folder(dir); !made) return tl::unexpected("single instance: " + made.error());
  const std::string key = path_key(data_folder);
  const std::string lock_path = (dir / (key + ".lock")).string();
  InstanceGuard g;
  g.socket_path_ = (dir / (key + ".sock")).string();
  sockaddr_un addr{};
  if (!fill_address(g.socket_path_, addr)) return tl::unexpected(std::string("single instance: socket path too long"));

  g.lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (g.lock_fd_ < 0) return tl::unexpected("single instance: " + lock_path + ": " + std::strerror(errno));
  if (::flock(g.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return tl::unexpected(std::string("single instance: lock: ") + std::strerror(errno));
    ::close(g.lock_fd_);
    g.lock_fd_ = -1;
    return g;  // secondary
  }
  // The lock is ours, so a socket file left there belongs to a dead copy.
  ::unlink(g.socket_path_.c_str());
  g.listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (g.listen_fd_ < 0 || ::bind(g.listen_fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(g.listen_fd_, 8) != 0) {
    return tl::unexpected(std::string("single instance: socket: ") + std::strerror(errno));
  }
  return g;
}

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : lock_fd_(other.lock_fd_), listen_fd_(other.listen_fd_), socket_path_(std::move(other.socket_path_)) {
  other.lock_fd_ = -1;
  other.listen_fd_ = -1;
}

InstanceGuard::~InstanceGuard() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool InstanceGuard::take_handover(const std::function<void()>& focus) {
  if (!primary()) return false;
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  char buf[16] = {};
  bool ok = wait_for(fd, POLLIN, deadline) && ::recv(fd, buf, sizeof buf - 1, 0) > 0 &&
            std::strncmp(buf, kRequest, sizeof kRequest - 1) == 0;
  if (ok) {
    // The launch's arguments and folder are not used.
    if (focus) focus();
    ok = ::send(fd, kAck, sizeof kAck - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kAck - 1);
  }
  ::close(fd);
  return ok;
}

bool InstanceGuard::hand_over(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (try_hand_over(socket_path_, deadline)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace shell
