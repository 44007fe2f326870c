#pragma once
// One running copy per data folder. The first copy holds an flock on a file
// and listens on a Unix socket beside it; a later launch finds the lock held,
// tells the first copy through the socket to bring its window forward, and
// ends. Works without a session bus.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <tl/expected.hpp>

#include "shell/platform/platform.hpp"

namespace shell {

// $XDG_RUNTIME_DIR/dz.korva.desktop when XDG_RUNTIME_DIR is absolute, else
// the data folder itself. Computes only.
std::filesystem::path instance_folder(const Environment& env, const std::filesystem::path& data_folder);

class InstanceGuard {
 public:
  // Takes the lock for `data_folder` in `dir` (created 0700). The lock and
  // socket names come from a hash of the data folder's path.
  static tl::expected<InstanceGuard, std::string> acquire(const std::filesystem::path& dir,
                                                          const std::filesystem::path& data_folder);
  InstanceGuard(InstanceGuard&& other) noexcept;
  InstanceGuard& operator=(InstanceGuard&&) = delete;
  InstanceGuard(const InstanceGuard&) = delete;
  ~InstanceGuard();

  // True in the copy that holds the lock.
  bool primary() const { return lock_fd_ >= 0 && listen_fd_ >= 0; }

  // Primary: the listening socket, non-blocking, to watch for readability.
  int listen_fd() const { return listen_fd_; }
  // Primary: takes one waiting hand-over, if any, calls `focus` and
  // acknowledges. Never blocks for more than a second.
  bool take_handover(const std::function<void()>& focus);

  // Secondary: hands over to the running copy, retrying while it is not yet
  // listening, for at most `limit`. True once the running copy acknowledged.
  bool hand_over(std::chrono::milliseconds limit) const;

 private:
  InstanceGuard() = default;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::string socket_path_;
};

}  // namespace shell
