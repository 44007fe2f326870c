#pragma once
// A door of the test's own, in its process, and the door tests' reads of
// what a door sends, each wait within the patience.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "desktop/dispatch/command_id.hpp"
#include "shell/http/door.hpp"
#include "tests/waiting.hpp"

namespace korvane_test {

// The status of one answer read on `fd`, or 0 when the door closed it first.
inline int answer_status(int fd) {
  std::string in;
  char buf[4096];
  const Patience patience;
  for (;;) {
    const auto end = in.find("\r\n\r\n");
    const auto cl = in.find("Content-Length: ");
    if (end != std::string::npos && cl != std::string::npos && in.size() >= end + 4 + std::stoul(in.substr(cl + 16))) {
      return std::stoi(in.substr(9, 3));
    }
    const ssize_t n = receive(fd, buf, sizeof buf, patience, "an answer or the door's close");
    if (n <= 0) return 0;
    in.append(buf, static_cast<std::size_t>(n));
  }
}

// The answers read on `fd` until the door closes it, and whether all were 200.
inline std::pair<int, bool> answers_until_closed(int fd) {
  std::string in;
  char buf[4096];
  const Patience patience;
  for (;;) {
    const ssize_t n = receive(fd, buf, sizeof buf, patience, "the door to close the connection");
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  int answers = 0;
  bool all_ok = true;
  for (std::size_t at = in.find("HTTP/1.1 "); at != std::string::npos; at = in.find("HTTP/1.1 ", at + 1)) {
    ++answers;
    all_ok = all_ok && in.compare(at + 9, 3, "200") == 0;
  }
  return {answers, all_ok};
}

// Closed by the door: end of stream, or a reset.
inline bool ended_by_door(int fd) {
  char c;
  const ssize_t n = receive(fd, &c, 1, Patience(), "the door to close the connection");
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Closed by the door, once what it had sent is read.
inline bool ended_after_reading(int fd) {
  char buf[65536];
  const Patience patience;
  ssize_t n;
  while ((n = receive(fd, buf, sizeof buf, patience, "the door to close the connection")) > 0) {
  }
  return n == 0 || errno == ECONNRESET;
}

// A door of its own with `limits`, serving new_command_id, `hub_big` (a
// text of kBigAnswer bytes) and `hub_hold`, which keeps the door's loop
// inside it until released.
class HeldDoor {
 public:
  static constexpr std::size_t kBigAnswer = 300'000;
  explicit HeldDoor(shell::DoorLimits limits) : door_(shell::embedded_assets(), dispatcher_, token_, limits) {
    desktop::add_new_command_id(dispatcher_, ids_);
    dispatcher_.add("hub_big", [](desktop::Invocation&& c) {
      c.responder.resolve_text("\"" + std::string(kBigAnswer - 2, 'b') + "\"");
    });
    dispatcher_.add("hub_hold", [this](desktop::Invocation&& c) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++holding_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return released_ > 0; });
      --released_;
      c.responder.resolve(nullptr);
    });
    port_ = door_.bind(0).value_or(0);
    server_ = std::thread([this] { door_.run(); });
  }
  ~HeldDoor() {
    release();
    door_.stop();
    server_.join();
  }
  uint16_t port() const { return port_; }
  std::string command(const std::string& name, bool close = true) const {
    return "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvane-Token: " + token_ +
           "\r\nContent-Length: 2\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n{}";
  }
  // Waits until the loop is inside its `n`th hub_hold.
  void wait_holding(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, kPatience, [&] { return holding_ >= n; })) {
      gave_up("the door's loop inside hub_hold " + std::to_string(n), std::to_string(holding_) + " holds");
    }
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++released_;
    cv_.notify_all();
  }

 private:
  desktop::Dispatcher dispatcher_;
  desktop::CommandIds ids_{desktop::system_clock(), desktop::system_random()};
  std::string token_ = shell::new_door_token();
  shell::Door door_;
  std::thread server_;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  int holding_ = 0, released_ = 0;
};

// The page's largest file, and its path.
inline const shell::Asset& largest_asset() {
  const shell::Asset* largest = &shell::asset_table()[0];
  for (const shell::Asset& a : shell::asset_table()) {
    if (a.raw_size > largest->raw_size) largest = &a;
  }
  return *largest;
}
inline std::string largest_path() { return std::string(largest_asset().path); }

}  // namespace korvane_test
