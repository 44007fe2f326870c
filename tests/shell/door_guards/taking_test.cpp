// Rules of the door that only a reader still taking its answers shows: it
// keeps its place in a full door, and what it takes from the system's
// buffer counts toward its rate.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/shell/door_support.hpp"
#include "tests/shell/peers.hpp"

namespace korvane_test {
namespace {

// A reader that takes what the door sends at `per_second`, from its start
// on: after a wait the machine made longer it takes more at once.
class PacedReader {
 public:
  PacedReader(int fd, std::size_t per_second) : fd_(fd), per_second_(per_second) {}
  // Reads until `bytes` have come in all: false when the door ended the
  // connection first, or the patience did.
  bool read_to(std::size_t bytes) {
    char buf[4096];
    while (got_.size() < bytes) {
      const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      const auto due = std::min(bytes, static_cast<std::size_t>(elapsed * static_cast<double>(per_second_)));
      if (due <= got_.size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the reader's own pace
        continue;
      }
      const ssize_t n = receive(fd_, buf, std::min(sizeof buf, due - got_.size()), patience_, "the rest of the answers");
      if (n <= 0) return false;
      got_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads the answer that begins at `at`, head and body: where the next one
  // begins, or npos when it did not come whole.
  std::size_t read_answer(std::size_t at) {
    while (got_.find("\r\n\r\n", at) == std::string::npos) {
      if (!read_to(got_.size() + 1)) return std::string::npos;
    }
    const auto end = got_.find("\r\n\r\n", at) + 4;
    const auto length = got_.find("Content-Length: ", at);
    if (length == std::string::npos || length > end) return std::string::npos;
    const auto next = end + std::stoul(got_.substr(length + 16));
    return read_to(next) ? next : std::string::npos;
  }
  std::size_t received() const { return got_.size(); }

 private:
  int fd_;
  std::size_t per_second_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  Patience patience_;
  std::string got_;
};

// A door of one place, held by a reader that asked for the page's largest
// file three times and takes it at a steady pace: a newcomer without the
// token waits until it has taken them all, and then is answered.
TEST(DoorGuards, AReaderStillTakingItsAnswersKeepsItsPlaceInAFullDoor) {
  shell::DoorLimits limits;
  limits.connections = 1;
  // However slowly this machine lets the reader take, it is still taking
  // and within its share.
  limits.stuck = limits.claim = std::chrono::hours(1);
  limits.claim_bytes = SIZE_MAX;
  HeldDoor door(limits);
  const std::string get = "GET " + largest_path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const int fd = connect_to(door.port(), 4096);
  ASSERT_GE(fd, 0);
  const std::string asked = get + get + get;
  ::send(fd, asked.data(), asked.size(), MSG_NOSIGNAL);
  PacedReader reader(fd, 256 * 1024);
  ASSERT_TRUE(reader.read_to(1)) << "the reader's first answer";

  const int newcomer = connect_to(door.port());
  const std::string page = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ::send(newcomer, page.data(), page.size(), MSG_NOSIGNAL);
  int answers = 0;
  for (std::size_t at = 0; answers < 3 && (at = reader.read_answer(at)) != std::string::npos;) ++answers;
  EXPECT_EQ(answers, 3) << "a reader still taking its answers gave way to a newcomer without the token, after "
                        << reader.received() << " bytes";
  EXPECT_EQ(answer_status(newcomer), 200) << "the newcomer, once the reader had all its answers";
  for (int f : {fd, newcomer}) ::close(f);
}

// A reader kept alive, with a small window, takes an answer of 300 KB at 8
// times the least rate, after a grace of 3 s: most of the answer waits in
// the system's buffer after the door's first writes, and what the reader
// takes from it there is asked of the system before the door judges the
// reader slow.
TEST(DoorGuards, BytesTakenFromTheSystemsBufferBuyTime) {
  constexpr std::size_t kPerSecond = HeldDoor::kBigAnswer / 6;  // 6 s for the whole answer
  shell::DoorLimits limits;
  limits.answer = std::chrono::seconds(3);
  limits.taken_per_second = kPerSecond / 8;
  HeldDoor door(limits);
  const int fd = connect_to(door.port(), 4096);
  ASSERT_GE(fd, 0);
  const std::string command = door.command("hub_big", false);
  ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
  PacedReader reader(fd, kPerSecond);
  EXPECT_TRUE(reader.read_answer(0) != std::string::npos)
      << "a reader taking its answer from the system's buffer above the least rate was cut after "
      << reader.received() << " bytes";
  ::close(fd);
}

}  // namespace
}  // namespace korvane_test
