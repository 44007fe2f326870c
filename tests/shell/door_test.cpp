#include "shell/http/door.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/dispatch/command_id.hpp"
#include "tests/patience.hpp"
#include "tests/shell/door_support.hpp"
#include "tests/waiting.hpp"
#include "tests/shell/peers.hpp"

namespace {

struct Reply {
  int status = 0;
  std::string head;
  std::string body;
};

using korvane_test::connect_to;

// One request on a fresh connection; the door closes or keeps it, we close.
Reply request(uint16_t port, const std::string& raw) {
  const int fd = connect_to(port);
  Reply r;
  if (fd < 0) return r;
  ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string in;
  char buf[8192];
  const korvane_test::Patience patience;
  for (;;) {
    const auto end = in.find("\r\n\r\n");
    if (end != std::string::npos) {
      const auto cl = in.find("Content-Length: ");
      if (cl != std::string::npos && cl < end) {
        const std::size_t len = std::stoul(in.substr(cl + 16));
        if (in.size() >= end + 4 + len) break;
      }
    }
    const ssize_t n = korvane_test::receive(fd, buf, sizeof buf, patience, "an answer or the door's close");
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const auto end = in.find("\r\n\r\n");
  if (in.size() < 12 || end == std::string::npos) return r;
  r.status = std::stoi(in.substr(9, 3));
  r.head = in.substr(0, end);
  r.body = in.substr(end + 4);
  return r;
}

std::string post(const std::string& name, const std::string& body, const std::string& extra) {
  return "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extra +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::add_new_command_id(dispatcher_, ids_);
    dispatcher_.add("hub_echo_args", [](desktop::Invocation&& c) {
      if (c.bytes_payload) return c.responder.reject("bytes");
      c.responder.resolve(c.payload);
    });
    dispatcher_.add("hub_later", [this](desktop::Invocation&& c) {
      later_ = std::thread([r = std::move(c.responder)]() mutable { r.reject("late \"answer\""); });
    });
    door_.emplace(shell::embedded_assets(), dispatcher_, token_);
    auto port = door_->bind(0);
    ASSERT_TRUE(port.has_value()) << port.error();
    port_ = *port;
    origin_ = "http://127.0.0.1:" + std::to_string(port_);
    server_ = std::thread([this] { door_->run(); });
  }
  void TearDown() override {
    door_->stop();
    server_.join();
    if (later_.joinable()) later_.join();
  }
  std::string auth() const { return "X-Korvane-Token: " + token_ + "\r\n"; }

  desktop::Dispatcher dispatcher_;
  desktop::CommandIds ids_{desktop::system_clock(), desktop::system_random()};
  std::string token_ = shell::new_door_token();
  std::optional<shell::Door> door_;
  std::thread server_;
  std::thread later_;
  uint16_t port_ = 0;
  std::string origin_;
};

TEST_F(DoorTest, AddressCarriesTheTokenInTheFragment) {
  EXPECT_EQ(door_->address(), origin_ + "/#token=" + token_);
  EXPECT_EQ(token_.size(), 64u);
  EXPECT_NE(token_, shell::new_door_token());
}

TEST_F(DoorTest, ServesThePageWithItsPolicy) {
  const Reply r = request(port_, "GET /some/screen?x=1 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.head.find("Content-Type: text/html"), std::string::npos);
  EXPECT_NE(r.head.find("Content-Security-Policy: default-src 'self';"), std::string::npos);
  EXPECT_TRUE(r.body == shell::embedded_assets().serve("/").body);
}

// The page is asked for again each time; a content-hashed file of the build
// may be kept, with no second header saying otherwise.
TEST_F(DoorTest, HashedFilesMayBeKeptThePageNot) {
  const Reply page = request(port_, "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_NE(page.head.find("Cache-Control: no-cache"), std::string::npos) << page.head;
  const auto at = page.body.find("/assets/");
  ASSERT_NE(at, std::string::npos);
  const std::string path = page.body.substr(at, page.body.find('"', at) - at);
  const Reply file = request(port_, "GET " + path + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(file.status, 200) << path;
  EXPECT_NE(file.head.find("Cache-Control: public, max-age=31536000, immutable"), std::string::npos) << file.head;
  EXPECT_EQ(file.head.find("no-cache"), std::string::npos) << file.head;
}

TEST_F(DoorTest, CommandsNeedTheTokenAndOurOrigin) {
  struct Row {
    const char* what;
    std::string extra;
    int status;
  };
  const Row rows[] = {
      {"no token", "", 403},
      {"wrong token", "X-Korvane-Token: " + std::string(64, '0') + "\r\n", 403},
      {"token prefix", "X-Korvane-Token: " + token_.substr(0, 10) + "\r\n", 403},
      {"foreign origin", auth() + "Origin: http://evil.example\r\n", 403},
      {"other local port", auth() + "Origin: http://127.0.0.1:1\r\n", 403},
      {"token, no origin", auth(), 200},
      {"token, our origin", auth() + "Origin: " + origin_ + "\r\n", 200},
  };
  for (const Row& r : rows) {
    const Reply got = request(port_, post("new_command_id", "{}", r.extra));
    EXPECT_EQ(got.status, r.status) << r.what;
    if (r.status == 200) {
      const auto env = nlohmann::json::parse(got.body);
      EXPECT_TRUE(env["ok"].get<bool>()) << r.what;
      EXPECT_EQ(env["value"].get<std::string>().size(), 36u) << r.what;
    } else {
      EXPECT_EQ(got.body, "forbidden") << r.what;
    }
  }
}

TEST_F(DoorTest, AnswersAndErrorsTravelInTheEnvelope) {
  struct Row {
    std::string name, body;
    std::string envelope;
  };
  const Row rows[] = {
      {"hub_echo_args", R"({"a":[1,"é"]})", R"({"ok":true,"value":{"a":[1,"é"]}})"},
      {"hub_echo_args", "", R"({"ok":true,"value":{}})"},
      {"hub_echo_args", "not json", R"({"ok":false,"error":"bytes"})"},
      {"hub_nope", "{}", R"({"ok":false,"error":"Command hub_nope not found"})"},
      {"hub%20nope", "{}", R"({"ok":false,"error":"Command hub nope not found"})"},
      {"hub_later", "{}", R"({"ok":false,"error":"late \"answer\""})"},
  };
  for (const Row& r : rows) {
    const Reply got = request(port_, post(r.name, r.body, auth()));
    EXPECT_EQ(got.status, 200) << r.name;
    EXPECT_EQ(got.body, r.envelope) << r.name << " " << r.body;
  }
}

// Requests sent in one piece on one connection are answered in their order,
// whether a command answers on the door's own thread, on another, or a file
// comes between them.
TEST_F(DoorTest, PipelinedRequestsAreAnsweredInOrder) {
  const auto kept = [&](const std::string& name, const std::string& body) {
    return "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth() +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string raw = kept("hub_echo_args", R"({"n":1})") + kept("hub_later", "{}") +
                          "GET / HTTP/1.1\r\nHost: h\r\n\r\n" + kept("hub_echo_args", R"({"n":2})") +
                          post("hub_echo_args", R"({"n":3})", auth());
  const int fd = connect_to(port_);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
  std::string in;
  char buf[65536];
  const korvane_test::Patience patience;
  for (ssize_t n; (n = korvane_test::receive(fd, buf, sizeof buf, patience, "the door's close")) > 0;) {
    in.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::vector<std::string> bodies;
  for (std::size_t at = 0; at < in.size();) {
    const auto end = in.find("\r\n\r\n", at);
    const auto cl = in.find("Content-Length: ", at);
    ASSERT_NE(end, std::string::npos);
    ASSERT_LT(cl, end);
    const std::size_t len = std::stoul(in.substr(cl + 16));
    bodies.push_back(in.substr(end + 4, len));
    at = end + 4 + len;
  }
  ASSERT_EQ(bodies.size(), 5u);
  EXPECT_EQ(bodies[0], R"({"ok":true,"value":{"n":1}})");
  EXPECT_EQ(bodies[1], R"({"ok":false,"error":"late \"answer\""})");
  EXPECT_TRUE(bodies[2] == shell::embedded_assets().serve("/").body);
  EXPECT_EQ(bodies[3], R"({"ok":true,"value":{"n":2}})");
  EXPECT_EQ(bodies[4], R"({"ok":true,"value":{"n":3}})");
}

TEST_F(DoorTest, RefusesMalformedRequests) {
  EXPECT_EQ(request(port_, "GET /ipc/new_command_id HTTP/1.1\r\nHost: h\r\n\r\n").status, 405);
  EXPECT_EQ(request(port_, "DELETE / HTTP/1.1\r\nHost: h\r\n\r\n").status, 405);
  EXPECT_EQ(request(port_, "nonsense\r\n\r\n").status, 400);
  EXPECT_EQ(request(port_, "POST /ipc/x HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999\r\n\r\n").status, 413);
  EXPECT_EQ(request(port_, "POST /ipc/x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n").status, 411);
  // A page request has no body to wait for.
  EXPECT_EQ(request(port_, "GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 1000000\r\n\r\n").status, 413);
  // Still serving.
  EXPECT_EQ(request(port_, "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n").status, 200);
}

// Everything the door sends on one connection until it closes it.
std::string until_closed(uint16_t port, const std::string& raw) {
  const int fd = connect_to(port);
  std::string in;
  if (fd < 0) return in;
  ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  char buf[65536];
  const korvane_test::Patience patience;
  for (ssize_t n; (n = korvane_test::receive(fd, buf, sizeof buf, patience, "the door's close")) > 0;) {
    in.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return in;
}

using korvane_test::largest_asset;

// HEAD says what GET would send, the length of the whole file, and sends
// none of it; the connection then goes on with the next request.
TEST_F(DoorTest, HeadAnswersTheHeadersOfGetAlone) {
  const std::string path(largest_asset().path);
  const std::string get = "GET " + path + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  const std::string got = until_closed(port_, get);
  const std::string head = until_closed(port_, "HEAD" + get.substr(3));
  EXPECT_EQ(head, got.substr(0, got.find("\r\n\r\n") + 4)) << "HEAD's headers differ from GET's";
  EXPECT_EQ(got.size() - head.size(), largest_asset().raw_size);

  std::string keep_alive = head;
  keep_alive.replace(keep_alive.find("Connection: close"), 17, "Connection: keep-alive");
  const std::string both = until_closed(port_, "HEAD " + path + " HTTP/1.1\r\nHost: h\r\n\r\n" + get);
  EXPECT_TRUE(both == keep_alive + got) << "HEAD then GET on one connection: " << both.substr(0, 300);
}

// While the door holds its most, a connection that says nothing gives way
// to a new one, which is served; the other is closed after the idle time.
TEST(DoorLimitsTest, SilentConnectionsGoAndMakeRoom) {
  desktop::Dispatcher dispatcher;
  desktop::CommandIds ids{desktop::system_clock(), desktop::system_random()};
  desktop::add_new_command_id(dispatcher, ids);
  const std::string token = shell::new_door_token();
  shell::Door door(shell::embedded_assets(), dispatcher, token,
                   shell::DoorLimits{2, std::chrono::milliseconds(300), std::chrono::milliseconds(50)});
  auto port = door.bind(0);
  ASSERT_TRUE(port.has_value());
  std::thread server([&] { door.run(); });

  int silent[2];
  for (int& fd : silent) {
    fd = connect_to(*port);
    ASSERT_GE(fd, 0);
  }
  const Reply r = request(*port, post("new_command_id", "{}", "X-Korvane-Token: " + token + "\r\n"));
  EXPECT_EQ(r.status, 200) << "the third connection was served in place of a silent one";
  for (int fd : silent) {
    char c;
    // Closed once silent too long, or reset to make room.
    const ssize_t n = korvane_test::receive(fd, &c, 1, korvane_test::Patience(), "the door's close");
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "a silent connection was not closed by the door";
    ::close(fd);
  }
  door.stop();
  server.join();
}

using korvane_test::HeldDoor;

// A connection with a small receive buffer that asks for the largest file
// 20 times in one go; returned once the first answer has begun to come, so
// the door holds the rest unsent.
int slow_reader(uint16_t port) {
  const int fd = connect_to(port, 4096);
  if (fd < 0) return fd;
  std::string pipeline;
  for (int i = 0; i < 20; ++i) pipeline += "GET " + std::string(largest_asset().path) + " HTTP/1.1\r\nHost: h\r\n\r\n";
  ::send(fd, pipeline.data(), pipeline.size(), MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, korvane_test::Patience().left_ms());
  return fd;
}

// Reads `step` bytes every `every` until the door ends the connection.
void sip_until_closed(int fd, std::size_t step, std::chrono::milliseconds every) {
  std::string buf(step, '\0');
  const korvane_test::Patience patience;
  while (korvane_test::receive(fd, buf.data(), buf.size(), patience, "the door's close") > 0) {
    std::this_thread::sleep_for(every);
  }
  ::close(fd);
}

// While the door holds its most, a connection whose answers are not taken
// gives way to a newcomer once it has been stuck a while, however long its
// own clocks would let it stay.
TEST(DoorLimitsTest, AReaderThatStoppedTakingGivesWay) {
  shell::DoorLimits limits;
  limits.connections = 1;
  limits.idle = limits.head = limits.answer = std::chrono::hours(1);
  limits.stuck = std::chrono::milliseconds(100);
  HeldDoor door(limits);
  const int stalled = slow_reader(door.port());
  const Reply r = request(door.port(), door.command("new_command_id"));
  EXPECT_EQ(r.status, 200) << "the newcomer was served in place of the stalled reader";
  sip_until_closed(stalled, 65536, std::chrono::milliseconds(0));
}

// A reader that never falls silent, taking a little at a time but slower
// than the least rate, is closed once its grace is spent.
TEST(DoorLimitsTest, AnswersTakenTooSlowlyEnd) {
  shell::DoorLimits limits;
  limits.idle = limits.head = limits.stuck = std::chrono::hours(1);
  limits.answer = std::chrono::milliseconds(300);
  limits.taken_per_second = 64 * 1024;
  HeldDoor door(limits);
  // 20 KiB a second.
  sip_until_closed(slow_reader(door.port()), 1024, std::chrono::milliseconds(50));
  // A reader that takes its answer at once is served whole.
  const std::string got = until_closed(door.port(), "GET " + std::string(largest_asset().path) +
                                                        " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(got.size() - got.find("\r\n\r\n") - 4, largest_asset().raw_size);
}

}  // namespace
