#pragma once
// Peers without the token that open connections to the door, send nothing
// or the first bytes of a head that never ends, and open a new one for each
// the door closes, as a hostile local process does: the door's places and
// its queue stay full of them.

#include <sys/epoll.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "tests/patience.hpp"
#include "tests/shell/app/program.hpp"

namespace korvane_test {

// The system's longest listening queue (net.core.somaxconn), or 4096.
inline std::size_t system_queue_depth() {
  std::ifstream in("/proc/sys/net/core/somaxconn");
  std::size_t depth = 0;
  return in >> depth ? depth : 4096;
}

// Raises this process's descriptor limit to its hard limit: whether it may
// then hold `wanted` descriptors.
inline bool can_hold_descriptors(std::size_t wanted) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return false;
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  return files.rlim_max == RLIM_INFINITY || files.rlim_max >= wanted;
}

class Flood {
 public:
  // `first`: what each sends once connected (nothing: an idle flood).
  Flood(uint16_t port, std::size_t connections, std::string first = {})
      : port_(port), first_(std::move(first)), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    for (std::size_t i = 0; i < connections; ++i) open_one();
    thread_ = std::thread([this] { run(); });
  }
  ~Flood() {
    stop_ = true;
    thread_.join();
    for (int fd : open_) {
      if (fd >= 0) ::close(fd);
    }
    ::close(epoll_);
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // Connections the door has ended so far, each opened again at once.
  std::size_t ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }
  // Waits until the door has ended `count` of them.
  void wait_ended(std::size_t count) {
    const Patience patience;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ended_cv_.wait_for(lock, patience.limit(), [&] { return ended_ >= count; })) {
      gave_up("the door to end " + std::to_string(count) + " peers of the flood",
              std::to_string(ended_) + " ended");
    }
  }

 private:
  void open_one() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Its bytes go as soon as it is connected, which may take the system's
    // retry when the door's queue is full.
    const bool sent = first_.empty() ||
                      ::send(fd, first_.data(), first_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                          static_cast<ssize_t>(first_.size());
    epoll_event ev{};
    ev.events = sent ? EPOLLIN | EPOLLRDHUP : EPOLLOUT;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    if (static_cast<std::size_t>(fd) >= open_.size()) open_.resize(static_cast<std::size_t>(fd) + 1, -1);
    open_[static_cast<std::size_t>(fd)] = fd;
  }
  void run() {
    epoll_event events[256];
    while (!stop_) {
      const int n = ::epoll_wait(epoll_, events, 256, 100);  // now and then, to see the flood end
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        const bool gone = (events[i].events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) != 0;
        if (!gone && (events[i].events & EPOLLOUT) != 0) {
          ::send(fd, first_.data(), first_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          epoll_event ev{};
          ev.events = EPOLLIN | EPOLLRDHUP;
          ev.data.fd = fd;
          ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
          continue;
        }
        char c;
        // Anything but a close is not the door ending it; it says nothing more.
        if (!gone && ::recv(fd, &c, 1, MSG_DONTWAIT) != 0) continue;
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        open_[static_cast<std::size_t>(fd)] = -1;
        open_one();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++ended_;
        }
        ended_cv_.notify_all();
      }
    }
  }

  uint16_t port_;
  std::string first_;
  int epoll_;
  std::vector<int> open_;  // by descriptor; -1 where none of ours
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  std::size_t ended_ = 0;  // under mutex_
  std::thread thread_;
};

}  // namespace korvane_test
