#pragma once
// What the tests' waits share beside their bound (tests/patience.hpp): the
// failure of one whose event did not come, saying what it waited for and
// what it saw instead, a wait on a condition looked at again and again, and
// a socket's next bytes waited for.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "tests/patience.hpp"

namespace korvane_test {

inline void gave_up(std::string_view waited_for, std::string_view saw, std::chrono::milliseconds limit = kPatience) {
  ADD_FAILURE() << "waited " << std::chrono::duration<double>(limit).count() << " s for " << waited_for
                << "; saw " << saw;
}

// Waits until `done()` holds, looking again every few milliseconds: false,
// and a failure saying `what` it waited for and what `seen()` says instead,
// when it did not within `limit`.
template <typename Done, typename Seen>
bool wait_until(Done done, std::string_view what, Seen seen, std::chrono::milliseconds limit = kPatience) {
  const Patience patience(limit);
  while (!done()) {
    if (patience.over()) {
      gave_up(what, seen(), limit);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
template <typename Done>
bool wait_until(Done done, std::string_view what) {
  return wait_until(done, what, [] { return std::string("it not yet so"); });
}

// Whether `answer` came within `limit`; a failure saying `what` when not.
template <typename Future>
bool came(Future& answer, std::string_view what, std::chrono::milliseconds limit = kPatience) {
  if (answer.wait_for(limit) == std::future_status::ready) return true;
  gave_up(what, "no answer yet", limit);
  return false;
}

// The next bytes that come on the socket `fd`, waited for within what is
// left of `patience`: their count, 0 at the end of stream, -1 on a reset or
// (a failure saying `what` it waited for) when the patience ran out.
inline ssize_t receive(int fd, char* buf, std::size_t size, const Patience& patience, const std::string& what) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, patience.left_ms()) <= 0) {
      gave_up(what, "nothing more within the patience", patience.limit());
      return -1;
    }
    const ssize_t n = ::recv(fd, buf, size, MSG_DONTWAIT);
    if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return n;
  }
}

}  // namespace korvane_test
