// The second door against peers that are slow, greedy or ambiguous: each
// test stands for one way a peer once kept the page from being served.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>

#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace door_peers {

using nlohmann::json;

// Starts a connection without waiting for the door to take it.
int connect_pending(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

// True once the door closed the connection (or reset it) within `limit`;
// what came before the end is added to `more`.
bool closed_by_door(int fd, std::chrono::milliseconds limit, std::string* more = nullptr) {
  const auto deadline = Clock::now() + limit;
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    if (n > 0 && more != nullptr) more->append(buf, static_cast<std::size_t>(n));
  }
}

// Sends one more byte of an unfinished head on each connection, every
// `every`, until stopped: the door never sees any of them fall silent.
class Trickle {
 public:
  Trickle(std::vector<int> fds, std::chrono::milliseconds every) : fds_(std::move(fds)) {
    thread_ = std::thread([this, every] {
      while (!stop_) {
        for (int fd : fds_) ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::unique_lock<std::mutex> lock(mutex_);
        woken_.wait_for(lock, every, [this] { return stop_.load(); });
      }
    });
  }
  ~Trickle() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    woken_.notify_all();
    thread_.join();
    for (int fd : fds_) ::close(fd);
  }
  Trickle(const Trickle&) = delete;
  Trickle& operator=(const Trickle&) = delete;

 private:
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable woken_;
  std::thread thread_;
};

// The resident size of a process now ("VmRSS:"), or the most it has been
// ("VmHWM:"), in KiB.
long rss_kib(pid_t pid, std::string_view which = "VmRSS:") {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(which, 0) == 0) return std::stol(line.substr(which.size()));
  }
  return -1;
}

// One request on a fresh connection: the door's whole reply, and whether it
// closed the connection after it.
struct Raw {
  std::string reply;
  bool closed = false;
};
Raw send_raw(uint16_t port, const std::string& bytes) {
  Raw r;
  const int fd = connect_to(port);
  if (fd < 0) return r;
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  r.reply = read_response(fd, kPatience);
  r.closed = closed_by_door(fd, kPatience, &r.reply);
  ::close(fd);
  return r;
}

// 200 connections each holding an unfinished head open, one byte at a time:
// the page and a command are still answered, and a head that never ends is
// cut off even while bytes keep coming.
TEST(DoorPeers, SlowHeadsGiveWayToARequest) {
  TempDir tmp;
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);

  {
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
      const int fd = connect_pending(serve.port());
      ASSERT_GE(fd, 0);
      slow.push_back(fd);
    }
    // Their first bytes go with the first round of the trickle.
    Trickle trickle(std::move(slow), 2s);
    const json answer = call(serve, "new_command_id");
    EXPECT_EQ(answer.is_object() && answer.value("ok", false), true) << answer.dump();
    const Raw page = send_raw(serve.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(page.reply.substr(0, 12), "HTTP/1.1 200") << page.reply.substr(0, 40);
  }

  // Alone at the door, a head that grows by a byte a second never finishes.
  const int fd = connect_to(serve.port());
  ASSERT_GE(fd, 0);
  const std::string start = "GET / HTTP/1.1\r\nX-Slow: ";
  ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
  std::atomic<bool> done{false};
  std::thread dribble([&] {
    while (!done) {
      if (::send(fd, "y", 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(1s);
    }
  });
  EXPECT_TRUE(closed_by_door(fd, kPatience)) << "a head that never ends kept its connection";
  done = true;
  dribble.join();
  ::close(fd);
}

// One connection asks for the page's script 150 times in one go and reads
// nothing: the door holds back the rest instead of piling up the answers,
// and still answers everyone else.
TEST(DoorPeers, UnreadAnswersDoNotPileUp) {
  TempDir tmp;
  // A sanitized program keeps freed answers in quarantine, which its size
  // would count: only what it still holds is measured.
  std::vector<std::string> env = data_env(tmp.path / "share", tmp.path / "home");
  env.push_back("ASAN_OPTIONS=quarantine_size_mb=1");
  Serve serve(env);
  expect_running(serve);
  const Raw page = send_raw(serve.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  std::smatch script;
  ASSERT_TRUE(std::regex_search(page.reply, script, std::regex(R"re(src="(/assets/[^"]+\.js)")re")))
      << page.reply;
  // Served once, so what the first answer costs is in the starting figure.
  const Raw once =
      send_raw(serve.port(), "GET " + script[1].str() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(once.reply.substr(0, 12), "HTTP/1.1 200");
  const std::size_t script_bytes = once.reply.size();
  const long before = rss_kib(serve.pid());

  const int greedy = connect_to(serve.port());
  ASSERT_GE(greedy, 0);
  std::string pipeline;
  for (int i = 0; i < 150; ++i) pipeline += "GET " + script[1].str() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(greedy, pipeline.data(), pipeline.size(), MSG_NOSIGNAL), static_cast<ssize_t>(pipeline.size()));
  // The first answer's first byte: the door has read the requests.
  pollfd p{greedy, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, Patience().left_ms()), 1) << "no answer began on the greedy connection";
  const json answer = call(serve, "new_command_id");
  EXPECT_EQ(answer.is_object() && answer.value("ok", false), true) << answer.dump();

  const long grown_kib = rss_kib(serve.pid()) - before;
  const long all_answers_kib = static_cast<long>(150 * script_bytes / 1024);
  EXPECT_LT(grown_kib, all_answers_kib / 4) << "the door grew by " << grown_kib << " KiB for answers nobody read";
  ::close(greedy);
}

// A request that two readers could read two ways, or whose head is too
// long, is refused, and the connection closed: nothing after it is taken
// as a request.
TEST(DoorPeers, AmbiguousRequestsAreRefused) {
  TempDir tmp;
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);
  const std::string smuggled = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string host = "Host: 127.0.0.1\r\n";
  struct Row {
    const char* what;
    std::string headers;  // between the token's line and the blank line
    int status = 400;
  };
  const Row rows[] = {
      {"two different lengths",
       host + "Content-Length: 2\r\nContent-Length: " + std::to_string(smuggled.size() + 2) + "\r\n"},
      {"a space before the colon", host + "Content-Length : 2\r\n"},
      {"a sign", host + "Content-Length: +2\r\n"},
      {"a list", host + "Content-Length: 2, 2\r\n"},
      {"a folded line", host + "Content-Length:\r\n 2\r\n"},
      // Sent in one piece, so no read of the door ends before the head does.
      {"a head of 70,000 bytes", host + "X-Long: " + std::string(70'000, 'a') + "\r\nContent-Length: 2\r\n", 431},
      {"no Host", "Content-Length: 2\r\n"},
      {"two Hosts", host + host + "Content-Length: 2\r\n"},
      {"two different Hosts", host + "Host: 127.0.0.2\r\nContent-Length: 2\r\n"},
      {"a bare CR in a value", host + "X-Note: a\rb\r\nContent-Length: 2\r\n"},
      {"a NUL in a value", host + "X-Note: a" + std::string(1, '\0') + "b\r\nContent-Length: 2\r\n"},
      {"a bare LF in a value", host + "X-Note: a\nContent-Length: 9\r\nContent-Length: 2\r\n"},
  };
  for (const Row& row : rows) {
    const Raw got = send_raw(serve.port(), "POST /ipc/new_command_id HTTP/1.1\r\nX-Korvane-Token: " + serve.token() +
                                               "\r\n" + row.headers + "\r\n{}" + smuggled);
    EXPECT_EQ(got.reply.substr(0, 12), "HTTP/1.1 " + std::to_string(row.status))
        << row.what << ": " << got.reply.substr(0, 60);
    EXPECT_EQ(got.reply.find("HTTP/1.1", 12), std::string::npos) << row.what << ": a second answer came";
    EXPECT_TRUE(got.closed) << row.what;
  }
  // The same request with one plain length and one Host is served, and so
  // is one whose head, blank line included, is 64 KiB to the byte.
  const std::string plain = "POST /ipc/new_command_id HTTP/1.1\r\nX-Korvane-Token: " + serve.token() + "\r\n" + host +
                            "Content-Length: 2\r\nConnection: close\r\n";
  const std::string at_limit = plain + "X-Long: " + std::string(65'536 - plain.size() - 12, 'a') + "\r\n";
  ASSERT_EQ(at_limit.size() + 2, 65'536u);
  for (const std::string& head : {plain, at_limit}) {
    const Raw got = send_raw(serve.port(), head + "\r\n{}");
    EXPECT_NE(got.reply.find(R"("ok":true)"), std::string::npos) << head.size() << " bytes: " << got.reply.substr(0, 60);
  }
}

// The path of the page's largest script, read from the page.
std::string largest_script(const Serve& serve) {
  const Raw page = send_raw(serve.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  std::string largest;
  std::size_t largest_size = 0;
  const std::regex src(R"re(src="(/assets/[^"]+\.js)")re");
  for (auto it = std::sregex_iterator(page.reply.begin(), page.reply.end(), src); it != std::sregex_iterator(); ++it) {
    const Raw got = send_raw(serve.port(), "GET " + (*it)[1].str() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    if (got.reply.size() > largest_size) {
      largest = (*it)[1].str();
      largest_size = got.reply.size();
    }
  }
  return largest;
}

// Of `fds`, those with bytes from the door to read.
std::size_t answered(const std::vector<int>& fds) {
  std::size_t n = 0;
  for (int fd : fds) {
    char c;
    n += ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0 ? 1 : 0;
  }
  return n;
}

// 200 connections that ask for the page's largest script 20 times each and
// then take 4 KiB every 5 s: a command is answered beside them, and
// each of them is ended for taking its answers too slowly, though none of
// them ever falls silent.
TEST(DoorPeers, SlowReadersLeaveRoomAndEnd) {
  TempDir tmp;
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);
  const std::string script = largest_script(serve);
  ASSERT_FALSE(script.empty());

  // The patience is far more than they need: it only ends a door that
  // never takes them all.
  std::vector<int> readers = slow_readers(serve.port(), script, 200, kPatience);
  ASSERT_EQ(answered(readers), readers.size()) << "readers the door took and was answering";
  const json beside = call(serve, "new_command_id");
  EXPECT_TRUE(beside.is_object() && beside.value("ok", false)) << "a command beside 200 slow readers: " << beside.dump();

  std::size_t open = readers.size();
  const Patience patience;
  while (open > 0) {
    if (patience.over()) {
      gave_up("the door to end 200 slow readers", std::to_string(open) + " still open");
      break;
    }
    for (int& fd : readers) {
      if (fd < 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ::close(fd);
        fd = -1;
        --open;
      }
    }
    if (open > 0) std::this_thread::sleep_for(5s);  // the readers' own pace
  }
}

// 32 connections asking HEAD of the page's largest script in bursts of 300
// as fast as they are answered: a command is answered beside them (how
// soon is bench/door's).
TEST(DoorPeers, HeadFloodsLeaveRoomForACommand) {
  TempDir tmp;
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);
  const std::string script = largest_script(serve);
  ASSERT_FALSE(script.empty());
  HeadFlood flood(serve.port(), script, 32, 300, kPatience);
  if (!flood.wait_all_answered(kPatience)) {
    gave_up("a burst answered on each of 32 connections", std::to_string(flood.answered()) + " answered");
  }
  const json beside = call(serve, "new_command_id");
  EXPECT_TRUE(beside.is_object() && beside.value("ok", false))
      << "a command beside 32 connections of HEAD floods: " << beside.dump();
}

// One connection sends HEAD requests far faster than its share of each turn
// serves them, and reads the answers as they come: the door reads no more
// of them than it serves, instead of piling up what it has read.
TEST(DoorPeers, RequestsSentFasterThanServedDoNotPileUp) {
  TempDir tmp;
  std::vector<std::string> env = data_env(tmp.path / "share", tmp.path / "home");
  env.push_back("ASAN_OPTIONS=quarantine_size_mb=1");  // as above
  Serve serve(env);
  expect_running(serve);
  const std::string script = largest_script(serve);
  ASSERT_FALSE(script.empty());
  const std::size_t answer = head_answer_size(serve.port(), script, kPatience);
  constexpr std::size_t kRequests = 200'000;
  std::string requests;
  for (std::size_t i = 0; i < kRequests; ++i) requests += "HEAD " + script + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

  const long before = rss_kib(serve.pid(), "VmHWM:");
  const int fd = connect_to(serve.port());
  ASSERT_GE(fd, 0);
  std::thread sender([&] { ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL); });
  std::size_t left = answer * kRequests;
  char buf[65536];
  const Patience patience;
  while (left > 0) {
    const ssize_t n = receive(fd, buf, std::min(sizeof buf, left), patience, "the answers to every request");
    if (n <= 0) break;
    left -= static_cast<std::size_t>(n);
  }
  sender.join();
  ::close(fd);
  EXPECT_EQ(left, 0u) << "answers missing";
  const long grown_kib = rss_kib(serve.pid(), "VmHWM:") - before;
  EXPECT_LT(grown_kib, static_cast<long>(requests.size() / 1024 / 4))
      << "the door grew by " << grown_kib << " KiB for " << requests.size() / 1024 << " KiB of requests";
}

}  // namespace door_peers
}  // namespace korvane_test
