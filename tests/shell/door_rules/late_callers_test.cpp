// Callers that connect and send their command a while after, beside idle
// peers that connect again as fast as they are closed, more of them than
// the system holds back in one listening socket's queue. The door's grace
// (how long the system holds a silent newcomer back) is 30 s here: a window
// the slowest machine's callers send within.
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/shell/door_support.hpp"
#include "tests/shell/peers.hpp"

namespace korvane_test {
namespace {

// Connections to `port` the system holds back, silent, in the listening
// sockets' queues (SYN_RECV in /proc/net/tcp).
std::size_t held_back(uint16_t port) {
  char local[16];
  std::snprintf(local, sizeof local, ":%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::size_t n = 0;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, mine, theirs, state;
    fields >> slot >> mine >> theirs >> state;
    n += mine.ends_with(local) && state == "03" ? 1 : 0;
  }
  return n;
}

struct Limit {
  const char* name;
  shell::DoorLimits limits;
};
std::vector<Limit> limits() {
  shell::DoorLimits at_the_limit;
  at_the_limit.grace = std::chrono::seconds(30);
  return {{"1,024 files", shell::fit_to_descriptors(at_the_limit, 1024)}, {"the machine's limit", at_the_limit}};
}

// Beside 6,000 idle peers, a command sent 20, 100 or 500 ms after its
// connection was made is answered.
TEST(LateCallers, ACommandSentAfterTheConnectionIsAnsweredBesideIdlePeers) {
  constexpr std::size_t kPeers = 6000;
  if (!can_hold_descriptors(kPeers + 4096)) GTEST_SKIP() << "this machine cannot hold the flood";
  for (const Limit& limit : limits()) {
    SCOPED_TRACE(limit.name);
    HeldDoor door(limit.limits);
    Flood flood(door.port(), kPeers);
    // In place: held back by the system, or turned over by the door.
    wait_until([&] { return held_back(door.port()) + flood.ended() >= kPeers; }, "the flood in place",
               [&] { return std::to_string(held_back(door.port())) + " held back, " + std::to_string(flood.ended()) + " ended"; });
    for (const auto late : {20, 100, 500}) {
      for (int i = 0; i < 3; ++i) {
        const int fd = connect_to(door.port());
        ASSERT_GE(fd, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(late));  // the caller's own pace
        const std::string command = door.command("new_command_id");
        ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
        EXPECT_EQ(answer_status(fd), 200) << "sent " << late << " ms late";
        ::close(fd);
      }
    }
  }
}

// With nobody else at the door, 400 callers that all connect and then all
// send their command are all answered: more than the places of those who
// have not shown the token.
TEST(LateCallers, CallersThatConnectThenSendAreAllAnswered) {
  constexpr int kCallers = 400;
  if (!can_hold_descriptors(4096)) GTEST_SKIP() << "this machine cannot hold the callers";
  for (const Limit& limit : limits()) {
    SCOPED_TRACE(limit.name);
    HeldDoor door(limit.limits);
    std::vector<int> fds;
    for (int i = 0; i < kCallers; ++i) fds.push_back(connect_to(door.port()));
    const std::string command = door.command("new_command_id");
    for (int fd : fds) ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
    int answered = 0;
    for (int fd : fds) {
      answered += answer_status(fd) == 200 ? 1 : 0;
      ::close(fd);
    }
    EXPECT_EQ(answered, kCallers);
  }
}

}  // namespace
}  // namespace korvane_test
