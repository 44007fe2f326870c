// The door's places: how many the descriptor limit allows, and who keeps one
// while connections without the token keep coming.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/dispatch/command_id.hpp"
#include "shell/http/door.hpp"
#include "tests/waiting.hpp"
#include "tests/shell/door_support.hpp"
#include "tests/shell/peers.hpp"

namespace {

TEST(DoorPlaces, FitBelowTheDescriptorLimit) {
  struct Row {
    std::size_t descriptors;
    std::size_t connections, tokenless;  // asked for, and a hall of 8192
    std::size_t fitted_connections, fitted_tokenless, fitted_hall;
  };
  const Row rows[] = {
      {65536, 1024, 256, 1024, 256, 8192},  // room for all: nothing lowered
      {10368, 1024, 256, 1024, 256, 8192},  // just room for the hall too
      {10367, 1024, 256, 1024, 256, 8191},  // the hall takes what the places leave
      {2176, 1024, 256, 1024, 256, 0},      // just room: each place and its relay socket, and the rest kept
      {2175, 1024, 256, 1023, 255, 1},
      {1024, 1024, 256, 448, 112, 0},       // the tokenless keep a quarter of what is left
      {200, 1024, 256, 50, 12, 0},          // half of a small limit kept
      {3, 1024, 256, 1, 1, 0},              // never none
      {65536, 2, 256, 2, 2, 8192},          // never more tokenless places than places
      {65536, 8, 3, 8, 3, 8192},
  };
  for (const Row& r : rows) {
    shell::DoorLimits asked;
    asked.connections = r.connections;
    asked.tokenless = r.tokenless;
    asked.hall = 8192;
    const shell::DoorLimits fitted = shell::fit_to_descriptors(asked, r.descriptors);
    EXPECT_EQ(fitted.connections, r.fitted_connections) << r.descriptors;
    EXPECT_EQ(fitted.tokenless, r.fitted_tokenless) << r.descriptors;
    EXPECT_EQ(fitted.hall, r.fitted_hall) << r.descriptors;
  }
}

using korvane_test::answer_status;
using korvane_test::answers_until_closed;
using korvane_test::connect_to;
using korvane_test::ended_after_reading;
using korvane_test::ended_by_door;
using korvane_test::HeldDoor;
using korvane_test::largest_path;

// Two places for tokenless connections, full of silent ones, and no hall:
// each silent newcomer either takes the place of an older one or is closed
// at once, none waits in the queue; a connection that showed the token
// keeps its place however long it is silent; a command on a fresh
// connection is answered.
TEST(DoorPlaces, TokenlessNewcomersGoFirstAndTheTokenStays) {
  shell::DoorLimits limits;
  limits.connections = 4;
  limits.tokenless = 2;
  limits.stuck = std::chrono::milliseconds(1);
  limits.hall = 0;
  HeldDoor door(limits);
  const int kept = connect_to(door.port());
  ASSERT_GE(kept, 0);
  const std::string keep_alive = door.command("new_command_id", false);
  ASSERT_EQ(::send(kept, keep_alive.data(), keep_alive.size(), MSG_NOSIGNAL), static_cast<ssize_t>(keep_alive.size()));
  ASSERT_EQ(answer_status(kept), 200);

  std::vector<int> silent;
  for (int i = 0; i < 40; ++i) silent.push_back(connect_to(door.port()));
  // Every one of them but the two the door holds is ended: none is left
  // waiting in the queue for a place.
  std::vector<bool> open(silent.size(), true);
  std::size_t ended = 0;
  const korvane_test::Patience patience;
  while (ended < silent.size() - 2) {
    std::vector<pollfd> ps;
    for (std::size_t i = 0; i < silent.size(); ++i) {
      if (open[i]) ps.push_back({silent[i], POLLIN, 0});
    }
    ASSERT_GT(::poll(ps.data(), ps.size(), patience.left_ms()), 0)
        << "waited " << korvane_test::kPatience.count() << " ms for the door to end them; " << ended << " ended";
    for (const pollfd& p : ps) {
      if (p.revents == 0) continue;
      EXPECT_TRUE(ended_by_door(p.fd));
      const auto at = std::find(silent.begin(), silent.end(), p.fd) - silent.begin();
      open[static_cast<std::size_t>(at)] = false;
      ++ended;
    }
  }

  const int fresh = connect_to(door.port());
  const std::string once = door.command("new_command_id");
  ::send(fresh, once.data(), once.size(), MSG_NOSIGNAL);
  EXPECT_EQ(answer_status(fresh), 200) << "a command beside the silent ones";
  ::close(fresh);
  ASSERT_EQ(::send(kept, keep_alive.data(), keep_alive.size(), MSG_NOSIGNAL), static_cast<ssize_t>(keep_alive.size()));
  EXPECT_EQ(answer_status(kept), 200) << "the connection that showed the token lost its place";
  ::close(kept);
  for (int fd : silent) ::close(fd);
}

// A tokenless connection whose first bytes have come but wait unread (the
// loop was busy when they came) never gives way: with no hall, a silent
// newcomer takes the place of a silent one instead, and the request is
// served.
TEST(DoorPlaces, UnreadBytesNeverGiveWay) {
  shell::DoorLimits limits;
  limits.connections = 8;
  limits.tokenless = 2;
  limits.stuck = std::chrono::milliseconds(1);
  limits.grace = std::chrono::seconds(0);  // silent ones taken as they connect, before the holds
  limits.hall = 0;
  HeldDoor door(limits);
  // The holder shows the token first, so that it takes no tokenless place.
  const int holder = connect_to(door.port());
  const std::string once = door.command("new_command_id", false);
  ::send(holder, once.data(), once.size(), MSG_NOSIGNAL);
  ASSERT_EQ(answer_status(holder), 200);
  const int a = connect_to(door.port());
  const int b = connect_to(door.port());
  // Answered once the door has taken both, in the turn that read it.
  ::send(holder, once.data(), once.size(), MSG_NOSIGNAL);
  ASSERT_EQ(answer_status(holder), 200);

  // Two holds in one go: the loop is held in the first while a newcomer
  // queues, then in the second, run as the first's answer is taken at the
  // top of the next turn (after that turn's poll found the newcomer and
  // found `a` silent), while `a`'s request comes.
  const std::string holds = door.command("hub_hold", false) + door.command("hub_hold");
  ::send(holder, holds.data(), holds.size(), MSG_NOSIGNAL);
  door.wait_holding(1);
  const int newcomer = connect_to(door.port());
  door.release();
  door.wait_holding(2);
  const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  // Sent on this machine, its bytes are in the door's socket once sent.
  ::send(a, get.data(), get.size(), MSG_NOSIGNAL);
  door.release();

  EXPECT_TRUE(ended_by_door(b)) << "the silent one gave way";
  EXPECT_EQ(answer_status(a), 200) << "the one whose bytes waited unread";
  EXPECT_EQ(answers_until_closed(holder), std::make_pair(2, true));
  for (int fd : {a, b, holder, newcomer}) ::close(fd);
}

// Two places for tokenless connections and a hall of three: silent
// newcomers beyond the places wait in the hall, the oldest there going
// when it is full; one that sends a request from the hall takes the place
// of the oldest silent one, one that sends a command is answered beside
// them.
TEST(DoorPlaces, SilentNewcomersWaitInTheHall) {
  shell::DoorLimits limits;
  limits.connections = 4;
  limits.tokenless = 2;
  limits.grace = std::chrono::seconds(0);  // taken in the order they connect,
  limits.listeners = 1;                    // from one queue
  limits.hall = 3;
  HeldDoor door(limits);
  // a and b take the places; c, d and e wait in the hall, and f comes to it
  // once it is full.
  std::vector<int> peers;
  for (int i = 0; i < 6; ++i) peers.push_back(connect_to(door.port()));
  const int a = peers[0], c = peers[2], d = peers[3], e = peers[4];
  EXPECT_TRUE(ended_by_door(c)) << "the oldest in the full hall";

  const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ::send(d, get.data(), get.size(), MSG_NOSIGNAL);
  EXPECT_EQ(answer_status(d), 200) << "a request sent from the hall";
  EXPECT_TRUE(ended_by_door(a)) << "the oldest silent one gave way to it";
  const std::string command = door.command("new_command_id");
  ::send(e, command.data(), command.size(), MSG_NOSIGNAL);
  EXPECT_EQ(answer_status(e), 200) << "a command sent from the hall";
  for (int fd : peers) ::close(fd);
}

// The tokenless places full of connections owed answers without end (each
// asked for the page's largest file 20 times and takes nothing), which
// neither end nor stop being answered on their own clocks: once they have
// been owed for the claim's time or sent more than its bytes, they have had
// their share, and a fresh request for the page, a command whose head comes
// in two pieces, and the page asked for before a command on the same
// connection are each answered beside them.
TEST(DoorPlaces, ACrowdOwedAnswersWithoutEndLeavesRoomForThePage) {
  struct Row {
    const char* what;
    std::chrono::milliseconds claim;
    std::size_t claim_bytes;
  };
  const Row rows[] = {
      {"owed for the claim's time", std::chrono::milliseconds(0), SIZE_MAX},
      {"sent more than the claim's bytes", std::chrono::hours(1), 64 * 1024},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    shell::DoorLimits limits;
    limits.idle = limits.answer = limits.stuck = std::chrono::hours(1);
    limits.claim = row.claim;
    limits.claim_bytes = row.claim_bytes;
    if (!korvane_test::can_hold_descriptors(4 * limits.connections)) GTEST_SKIP() << "too few descriptors";
    HeldDoor door(limits);
    const std::vector<int> crowd =
        korvane_test::slow_readers(door.port(), largest_path(), static_cast<int>(limits.tokenless), korvane_test::kPatience);
    ASSERT_EQ(crowd.size(), limits.tokenless);

    const std::string page = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int fresh = connect_to(door.port());
    ::send(fresh, page.data(), page.size(), MSG_NOSIGNAL);
    EXPECT_EQ(answer_status(fresh), 200) << "a fresh request for the page";

    // The first piece read by the door as a head not yet whole.
    const std::string command = door.command("new_command_id", false);
    const std::size_t cut = command.find("X-Korvane-Token");
    const int halves = connect_to(door.port());
    ::send(halves, command.data(), cut, MSG_NOSIGNAL);
    EXPECT_TRUE(korvane_test::door_read_or_ended(halves)) << "the door to read the head's first piece";
    ::send(halves, command.data() + cut, command.size() - cut, MSG_NOSIGNAL);
    EXPECT_EQ(answer_status(halves), 200) << "a command's head in two pieces";

    const int both = connect_to(door.port());
    ::send(both, page.data(), page.size(), MSG_NOSIGNAL);
    EXPECT_EQ(answer_status(both), 200) << "the page, first on its connection";
    ::send(both, command.data(), command.size(), MSG_NOSIGNAL);
    EXPECT_EQ(answer_status(both), 200) << "a command after the page on the same connection";
    for (int fd : crowd) ::close(fd);
    for (int fd : {fresh, halves, both}) ::close(fd);
  }
}

// A head not yet whole is not the first to go while a slower peer could:
// beside one whose answers are not taken, a newcomer's request puts that
// one out, and the head, once whole, is answered.
TEST(DoorPlaces, AHeadNotYetWholeGoesAfterAnswersNotTaken) {
  shell::DoorLimits limits;
  limits.connections = 8;
  limits.tokenless = 2;
  limits.stuck = std::chrono::milliseconds(0);  // answers owed are not taken until they are
  limits.claim = std::chrono::hours(1);
  limits.claim_bytes = SIZE_MAX;
  HeldDoor door(limits);
  const std::vector<int> untaken = korvane_test::slow_readers(door.port(), largest_path(), 1, korvane_test::kPatience);
  ASSERT_EQ(untaken.size(), 1u);
  const std::string page = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const int head = connect_to(door.port());
  ::send(head, page.data(), 16, MSG_NOSIGNAL);
  ASSERT_TRUE(korvane_test::door_read_or_ended(head)) << "the door to read the head's first bytes";

  const int newcomer = connect_to(door.port());
  ::send(newcomer, page.data(), page.size(), MSG_NOSIGNAL);
  EXPECT_EQ(answer_status(newcomer), 200) << "the newcomer's request";
  EXPECT_TRUE(ended_after_reading(untaken[0])) << "the one whose answers were not taken gave way";
  ::send(head, page.data() + 16, page.size() - 16, MSG_NOSIGNAL);
  EXPECT_EQ(answer_status(head), 200) << "the head not yet whole kept its place";
  for (int fd : {untaken[0], head, newcomer}) ::close(fd);
}

}  // namespace
