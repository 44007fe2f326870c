// An answer of many megabytes leaves the door in many sends from one buffer;
// it must arrive whole, and a request that waited behind it on the same
// connection must be answered after it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/dispatch/command_id.hpp"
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
  std::string in;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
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

}  // namespace
