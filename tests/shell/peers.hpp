#pragma once
// Peers of the door as the tests and the benchmarks make them: a
// connection, floods of peers without the token that connect again as fast
// as they are closed, silent or sending the first bytes of a head that
// never ends, connections asking HEAD of a file in bursts, and slow
// readers. Every wait here has a bound.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/patience.hpp"

namespace korvane_test {

// A connection to the door on this machine, or -1. `receive_buffer` (bytes)
// is set before connecting, so the window the peer offers stays that small.
// A read or a write on it that waits gives up after the patience.
inline int connect_to(uint16_t port, int receive_buffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kPatience).count();
  const timeval patience{static_cast<time_t>(seconds), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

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

// Peers without the token that open connections to the door, send nothing
// or `first`, and open a new one for each the door closes, as a hostile
// local process does: the door's places and its queue stay full of them.
class Flood {
 public:
  // `first`: what each sends once connected (nothing: an idle flood);
  // `half_close`: each then ends its side, as a peer that says no more.
  Flood(uint16_t port, std::size_t connections, std::string first = {}, bool half_close = false)
      : port_(port), first_(std::move(first)), half_close_(half_close), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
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
  // Waits until the door has ended `count` of them: false when it had not
  // within `limit`.
  bool wait_ended(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_cv_.wait_for(lock, limit, [&] { return ended_ >= count; });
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
    const bool sent = (first_.empty() && !half_close_) ||
                      (!first_.empty() && ::send(fd, first_.data(), first_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                                              static_cast<ssize_t>(first_.size()));
    if (sent && half_close_) ::shutdown(fd, SHUT_WR);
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
          if (!first_.empty()) ::send(fd, first_.data(), first_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (half_close_) ::shutdown(fd, SHUT_WR);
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
  bool half_close_;
  int epoll_;
  std::vector<int> open_;  // by descriptor; -1 where none of ours
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  std::size_t ended_ = 0;  // under mutex_
  std::thread thread_;
};

// One HEAD answer for `path` on a connection kept open: its size in bytes.
// 0 when none came within `limit`.
inline std::size_t head_answer_size(uint16_t port, const std::string& path, std::chrono::milliseconds limit) {
  const int fd = connect_to(port);
  const std::string ask = "HEAD " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
  std::string in;
  char buf[1024];
  const auto until = std::chrono::steady_clock::now() + limit;
  while (in.find("\r\n\r\n") == std::string::npos) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return in.find("\r\n\r\n") == std::string::npos ? 0 : in.size();
}

// Connections that each ask HEAD of a file `burst` times in one go, read
// the answers and ask again, until the flood ends.
class HeadFlood {
 public:
  // `limit` bounds the first HEAD answer, which sizes the others.
  HeadFlood(uint16_t port, const std::string& path, int connections, int burst, std::chrono::milliseconds limit)
      : answers_bytes_(head_answer_size(port, path, limit) * static_cast<std::size_t>(burst)) {
    for (int i = 0; i < burst; ++i) burst_ += "HEAD " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < connections; ++i) fds_.push_back(connect_to(port));
    thread_ = std::thread([this] { run(); });
  }
  ~HeadFlood() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) ::close(fd);
  }
  HeadFlood(const HeadFlood&) = delete;
  HeadFlood& operator=(const HeadFlood&) = delete;

  // Waits until every connection has had a whole burst answered: false
  // when they had not within `limit`.
  bool wait_all_answered(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return answers_bytes_ > 0 && answered_cv_.wait_for(lock, limit, [this] { return answered_ == fds_.size(); });
  }
  // Connections that have had a whole burst answered.
  std::size_t answered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answered_;
  }

 private:
  void run() {
    std::vector<std::size_t> left(fds_.size(), 0);
    std::vector<bool> counted(fds_.size(), false);
    char buf[65536];
    while (!stop_ && answers_bytes_ > 0) {
      std::vector<pollfd> ps;
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (left[i] == 0) {
          if (::send(fds_[i], burst_.data(), burst_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(burst_.size())) return;
          left[i] = answers_bytes_;
        }
        ps.push_back({fds_[i], POLLIN, 0});
      }
      if (::poll(ps.data(), ps.size(), 100) <= 0) continue;  // now and then, to see the flood end
      for (std::size_t i = 0; i < ps.size(); ++i) {
        if ((ps[i].revents & POLLIN) == 0) continue;
        const ssize_t n = ::recv(fds_[i], buf, std::min(sizeof buf, left[i]), 0);
        if (n <= 0) return;
        left[i] -= static_cast<std::size_t>(n);
        if (left[i] == 0 && !counted[i]) {
          counted[i] = true;
          std::lock_guard<std::mutex> lock(mutex_);
          ++answered_;
          answered_cv_.notify_all();
        }
      }
    }
  }

  std::size_t answers_bytes_;  // what one burst is answered with
  std::string burst_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable answered_cv_;
  std::size_t answered_ = 0;  // connections that have had a burst answered
  std::thread thread_;
};

// Of what was sent on `fd`, the bytes the door's end of the connection
// holds unread, as the system says (/proc/net/tcp); -1 once that end is gone
// (the door closed or reset it) or cannot be told.
inline long unread_by_door(int fd) {
  sockaddr_in mine{}, door{};
  socklen_t n = sizeof mine, m = sizeof door;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &n) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&door), &m) != 0) {
    return -1;
  }
  char ends[64];
  // The door's end: its own address first, then ours.
  std::snprintf(ends, sizeof ends, "%08X:%04X %08X:%04X 01 ", door.sin_addr.s_addr, ntohs(door.sin_port),
                mine.sin_addr.s_addr, ntohs(mine.sin_port));
  std::ifstream table("/proc/net/tcp");
  for (std::string line; std::getline(table, line);) {
    const auto at = line.find(ends);
    if (at == std::string::npos) continue;
    // "tx_queue:rx_queue" follows the state, in hex.
    const auto queues = at + std::strlen(ends);
    return std::strtol(line.c_str() + queues + 9, nullptr, 16);
  }
  return -1;
}

// Waits until the door has read everything sent on `fd` so far, or ended
// the connection: false when neither came within `limit`.
inline bool door_read_or_ended(int fd, std::chrono::milliseconds limit = kPatience) {
  const Patience patience(limit);
  while (unread_by_door(fd) > 0) {
    if (patience.over()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// `count` connections with a 4 KiB receive buffer, each asking for `path`
// 20 times in one go, once the first answer of each has begun to come (or
// `patience` has passed): the door holds them, and the rest of their answers
// unsent.
inline std::vector<int> slow_readers(uint16_t port, const std::string& path, int count, std::chrono::milliseconds patience) {
  std::string pipeline;
  for (int i = 0; i < 20; ++i) pipeline += "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    const int fd = connect_to(port, 4096);
    if (fd < 0) continue;
    ::send(fd, pipeline.data(), pipeline.size(), MSG_NOSIGNAL);
    fds.push_back(fd);
  }
  const auto until = std::chrono::steady_clock::now() + patience;
  for (int fd : fds) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
  }
  return fds;
}

}  // namespace korvane_test
