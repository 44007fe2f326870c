#pragma once
// The local HTTP door: the same pages, policy and commands as the window, for
// a browser on this machine. Listens on 127.0.0.1 only. Commands need the
// launch's token in the X-Korvane-Token header and, when the request carries
// an Origin, the door's own origin; both are checked on the request's head,
// before any of its body is read.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/dispatch/dispatcher.hpp"
#include "shell/assets/serve.hpp"

namespace shell {

// How much one door holds open at once.
// While the door holds `connections`, a newcomer takes the place of the
// oldest connection that has no request under way (nothing asked, or only
// part of a head); when none can give way, newcomers wait in the system's
// queue.
struct DoorLimits {
  std::size_t connections = 64;
  std::chrono::milliseconds idle{30'000};            // a connection silent this long is closed
  std::chrono::milliseconds accept_pause{250};       // after the system refuses a new descriptor
  std::chrono::milliseconds head{10'000};            // a head not whole this long after its first byte: closed
  std::size_t unsent = 256 * 1024;                   // bytes of answers not yet taken above which no more is read
};

class Door {
 public:
  // Both must outlive the door. `token` is compared in constant time.
  Door(const AssetServer& assets, const desktop::Dispatcher& dispatcher, std::string token, DoorLimits limits = {});
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // Binds 127.0.0.1:`port` (0: a free port chosen by the system).
  tl::expected<uint16_t, std::string> bind(uint16_t port = 0);
  // Serves on a socket already listening on 127.0.0.1 instead (one handed
  // down across a restart, see handover.hpp); the door owns it from here.
  tl::expected<uint16_t, std::string> adopt(int listen_fd);
  // Before the program starts itself again in place, after run(): the
  // listening socket stays open across the exec, so connections made
  // meanwhile wait for the new image; the door no longer closes it.
  // Answers its descriptor, or -1.
  int keep_across_exec();
  // The page's address, token in the fragment so it never reaches a log.
  std::string address() const;
  // Serves on the calling thread until stop(). Commands are dispatched on
  // this thread, one at a time; answers from other threads come back here.
  void run();
  // From any thread.
  void stop();

 private:
  struct Answer {
    uint64_t conn;
    bool ok;
    std::string text;
    bool bytes = false;  // raw bytes, sent as they are
  };
  struct Conn;
  void post(Answer a);
  void wake();

  const AssetServer& assets_;
  const desktop::Dispatcher& dispatcher_;
  std::string token_;
  DoorLimits limits_;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex answers_mutex_;
  std::vector<Answer> answers_;  // guarded by answers_mutex_
};

// A fresh token of 32 random bytes as 64 hex characters.
std::string new_door_token();

}  // namespace shell
