#pragma once
// One running copy per data folder, whatever the environment of each launch.
// The first copy holds an flock on `korvane.lock` inside the data folder and
// listens on an abstract Unix socket named from a hash of the folder's real
// path (no file, so no path-length limit). A later launch finds the lock
// held, tells the first copy through the socket to bring its window forward,
// hears back the address of the first copy's page when it serves one, and
// ends. Works without a session bus.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <optional>

#include <tl/expected.hpp>

namespace shell {

inline constexpr std::string_view kInstanceLockFile = "korvane.lock";
// Names, to the program started again in place of itself, the descriptor
// that still holds the lock; the new image takes it over and drops the name.
inline constexpr char kInheritedLockVariable[] = "KORVANE_INSTANCE_LOCK_FD";

class InstanceGuard {
 public:
  // Takes the lock of `data_folder`, which must exist. A copy that holds
  // the lock is primary even when its socket name is taken by someone else:
  // the books stay single-owner, only the hand-over is lost. A lock handed
  // down by the image this process replaced (see keep_across_exec) is taken
  // over when it is this folder's.
  static tl::expected<InstanceGuard, std::string> acquire(const std::filesystem::path& data_folder);
  InstanceGuard(InstanceGuard&& other) noexcept;
  InstanceGuard& operator=(InstanceGuard&&) = delete;
  InstanceGuard(const InstanceGuard&) = delete;
  ~InstanceGuard();

  // True in the copy that holds the lock.
  bool primary() const { return lock_fd_ >= 0; }

  // Primary: the listening socket, non-blocking, to watch for readability;
  // -1 when the hand-over could not be set up.
  int listen_fd() const { return listen_fd_; }
  // Primary: takes one waiting hand-over from a process of this user, if
  // any, calls `focus` and acknowledges, with `address` (the page's, on a
  // line of its own) when it serves one. Never blocks for more than a second.
  bool take_handover(const std::function<void()>& focus, std::string_view address = {});

  // Secondary: hands over to the running copy, retrying while it is not yet
  // listening, for at most `limit`. None when the running copy did not
  // acknowledge; the address of its page, or "" when it told none.
  std::optional<std::string> hand_over(std::chrono::milliseconds limit) const;

  // Primary, before the program starts itself again in place: the lock's
  // descriptor stays open across the exec, so no other launch can take the
  // books in between; the guard no longer closes it. Answers the descriptor
  // to hand down to restart_self under kInheritedLockVariable, or -1.
  int keep_across_exec();

 private:
  InstanceGuard() = default;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::string socket_name_;  // abstract: no leading NUL stored
};

}  // namespace shell
