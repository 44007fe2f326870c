// An answer of many megabytes leaves the door in many sends from one buffer;
// it must arrive whole, and a request that waited behind it on the same
// connection must be answered after it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/dispatch/command_id.hpp"
#include "tests/shell/peers.hpp"
#include "tests/waiting.hpp"
#include "shell/http/door.hpp"

namespace {

std::string post(const std::string& name, const std::string& token, bool close) {
  return "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvane-Token: " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: " + (close ? "close" : "keep-alive") +
         "\r\n\r\n{}";
}

// The body of the response at `from` in `in`, and where the next begins;
// none until it has all come.
std::optional<std::pair<std::string, std::size_t>> body_at(const std::string& in, std::size_t from) {
  const auto end = in.find("\r\n\r\n", from);
  if (end == std::string::npos) return std::nullopt;
  const auto cl = in.find("Content-Length: ", from);
  if (cl == std::string::npos || cl > end) return std::nullopt;
  const std::size_t length = std::stoul(in.substr(cl + 16));
  if (in.size() < end + 4 + length) return std::nullopt;
  return std::make_pair(in.substr(end + 4, length), end + 4 + length);
}

// Everything the door sends on `fd` until it closes the connection.
std::string read_all(int fd) {
  std::string in;
  char buf[16384];
  const korvane_test::Patience patience;
  for (;;) {
    const ssize_t n = korvane_test::receive(fd, buf, sizeof buf, patience, "the door's close");
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  return in;
}

TEST(LargeAnswer, ArrivesWholeAndTheNextRequestAfterIt) {
  // Every byte value a JSON string may hold unescaped, over and over.
  std::string big = "\"";
  while (big.size() < 24'000'000) {
    for (int c = 0x20; c < 0x7f; ++c) {
      if (c != '"' && c != '\\') big.push_back(static_cast<char>(c));
    }
    big += "é٣";
  }
  big += "\"";

  desktop::Dispatcher dispatcher;
  desktop::CommandIds ids{desktop::system_clock(), desktop::system_random()};
  desktop::add_new_command_id(dispatcher, ids);
  dispatcher.add("hub_big", [&](desktop::Invocation&& c) { c.responder.resolve_text(big); });
  dispatcher.add("hub_small", [](desktop::Invocation&& c) { c.responder.resolve_text("[1]"); });
  const std::string token = shell::new_door_token();
  shell::Door door(shell::embedded_assets(), dispatcher, token);
  auto port = door.bind(0);
  ASSERT_TRUE(port.has_value()) << port.error();
  std::thread server([&] { door.run(); });

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small_buffer = 64 * 1024;  // the door must send in many pieces
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(*port);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string requests = post("hub_big", token, false) + post("hub_small", token, true);
  ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL);
  const std::string in = read_all(fd);
  ::close(fd);
  door.stop();
  server.join();

  const auto first = body_at(in, 0);
  ASSERT_TRUE(first) << in.size() << " bytes came";
  EXPECT_TRUE(first->first == "{\"ok\":true,\"value\":" + big + "}") << "the large answer changed";
  const auto second = body_at(in, first->second);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->first, R"({"ok":true,"value":[1]})");
  EXPECT_EQ(second->second, in.size());
}

// A door serving `big` (a JSON text), a small answer, a refusal and raw
// bytes, on a thread of its own until the end of the scope.
struct BigDoor {
  desktop::Dispatcher dispatcher;
  desktop::CommandIds ids{desktop::system_clock(), desktop::system_random()};
  const std::string token = shell::new_door_token();
  std::optional<shell::Door> door;
  std::thread server;
  uint16_t port = 0;

  BigDoor(const std::string& big, const std::string& bytes) {
    desktop::add_new_command_id(dispatcher, ids);
    dispatcher.add("hub_big", [&big](desktop::Invocation&& c) { c.responder.resolve_text(big); });
    dispatcher.add("hub_small", [](desktop::Invocation&& c) { c.responder.resolve_text("[1]"); });
    dispatcher.add("hub_refused", [](desktop::Invocation&& c) { c.responder.reject("login \"x\""); });
    dispatcher.add("hub_bytes", [&bytes](desktop::Invocation&& c) { c.responder.resolve_bytes(bytes); });
    door.emplace(shell::embedded_assets(), dispatcher, token);
    port = door->bind(0).value();
    server = std::thread([this] { door->run(); });
  }
  ~BigDoor() {
    door->stop();
    server.join();
  }

  int connect(int receive_buffer = 0) const { return korvane_test::connect_to(port, receive_buffer); }

  // The body of the answer to one call on a connection of its own; empty
  // when none came whole.
  std::string ask(const std::string& command) const {
    const int fd = connect();
    if (fd < 0) return {};
    const std::string request = post(command, token, true);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const std::string in = read_all(fd);
    ::close(fd);
    const auto answer = body_at(in, 0);
    return answer ? answer->first : std::string();
  }
};

std::string big_text(std::size_t size) {
  std::string big = "[";
  for (std::size_t i = 0; big.size() < size; ++i) big += std::to_string(i) + ",";
  big.back() = ']';
  return big;
}

// Answers of every kind asked for in one go on one connection, read through
// a small window: each arrives whole, in the order asked, whether it went
// out joined to its neighbours or in pieces of its own.
TEST(LargeAnswer, AnswersOfEveryKindInOneGoArriveWholeAndInOrder) {
  const std::string big = big_text(3'000'000);
  std::string bytes;
  for (int i = 0; i < 70'000; ++i) bytes.push_back(static_cast<char>(i * 7));
  BigDoor door(big, bytes);
  const struct {
    const char* command;
    std::string body;
  } cases[] = {
      {"hub_small", R"({"ok":true,"value":[1]})"},
      {"hub_big", "{\"ok\":true,\"value\":" + big + "}"},
      {"hub_refused", R"({"ok":false,"error":"login \"x\""})"},
      {"hub_bytes", bytes},
      {"hub_small", R"({"ok":true,"value":[1]})"},
      {"hub_nothing", R"({"ok":false,"error":"Command hub_nothing not found"})"},
      {"hub_small", R"({"ok":true,"value":[1]})"},
      {"hub_big", "{\"ok\":true,\"value\":" + big + "}"},
      {"hub_small", R"({"ok":true,"value":[1]})"},
  };
  std::string requests;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    requests += post(cases[i].command, door.token, i + 1 == std::size(cases));
  }
  const int fd = door.connect(16 * 1024);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL), static_cast<ssize_t>(requests.size()));
  const std::string in = read_all(fd);
  ::close(fd);

  std::size_t at = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto answer = body_at(in, at);
    ASSERT_TRUE(answer) << "answer " << i << " (" << cases[i].command << ") missing; " << in.size() << " bytes came";
    const std::string& expected = cases[i].body;
    EXPECT_TRUE(answer->first == expected)
        << "answer " << i << " (" << cases[i].command << "): " << answer->first.size() << " bytes, "
        << expected.size() << " expected; starts " << answer->first.substr(0, 60);
    at = answer->second;
  }
  EXPECT_EQ(at, in.size());
}

// A peer that asks for a large answer, takes a little of it and goes away
// leaves the door serving others, and the same answer again whole.
TEST(LargeAnswer, APeerGoneMidAnswerLeavesTheDoorServing) {
  const std::string big = big_text(24'000'000);
  BigDoor door(big, "");
  for (int round = 0; round < 3; ++round) {
    const int gone = door.connect(16 * 1024);
    ASSERT_GE(gone, 0);
    const std::string ask = post("hub_big", door.token, false);
    ::send(gone, ask.data(), ask.size(), MSG_NOSIGNAL);
    char buf[4096];
    ASSERT_GT(korvane_test::receive(gone, buf, sizeof buf, korvane_test::Patience(), "the answer's first bytes"), 0);
    ::close(gone);
  }

  EXPECT_EQ(door.ask("hub_small"), R"({"ok":true,"value":[1]})");
  EXPECT_TRUE(door.ask("hub_big") == "{\"ok\":true,\"value\":" + big + "}") << "the large answer changed";
}

}  // namespace
