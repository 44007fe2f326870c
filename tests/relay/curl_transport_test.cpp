// The one test of the real libcurl transport, against a small HTTP server of
// its own on 127.0.0.1 that answers each connection from a script.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "relay/cloud_client.hpp"
#include "relay/transport.hpp"
#include "tests/patience.hpp"

namespace relay {
namespace {

// Reads one request (headers and a Content-Length body) from the socket.
std::string read_request(int fd) {
  std::string got;
  char buf[4096];
  // The full length is unknown until the blank line that ends the headers has arrived; npos marks
  // that.
  std::size_t need = std::string::npos;
  while (true) {
    std::size_t head_end = got.find("\r\n\r\n");
    if (head_end != std::string::npos && need == std::string::npos) {
      std::size_t length = 0;
      std::size_t at = got.find("Content-Length: ");
      // The number starts 16 characters on, the length of "Content-Length: ", and stoul stops at
      // the line's end. A match behind the headers belongs to the body and is ignored.
      if (at != std::string::npos && at < head_end) length = std::stoul(got.substr(at + 16));
      // With the blank line at offset 100 and a length of 50, the request is whole at 154 bytes.
      // Without a length header it ends right after the blank line.
      need = head_end + 4 + length;
    }
    if (need != std::string::npos && got.size() >= need) return got;
    pollfd p{fd, POLLIN, 0};
    // A client that stalls or hangs up yields what came so far, so the server thread cannot wait
    // forever.
    if (poll(&p, 1, static_cast<int>(korvane_test::kPatience.count())) <= 0) return got;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
    // closed by the client into an error return instead of a signal that would end the test
    // process.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Serves one scripted answer per connection, then stops.
class LoopbackServer {
 public:
  using Answer = std::function<void(int fd)>;

  // Port 0 lets the system choose a free port, which getsockname then reads back. Listening starts
  // before the thread does, so a client may connect as soon as the constructor returns.
  explicit LoopbackServer(std::vector<Answer> answers) : answers_(std::move(answers)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 8);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread works on this object's members, so the object must stay in place until the thread
    // is joined.
    thread_ = std::thread([this] {
      for (auto& answer : answers_) {
        pollfd p{listener_, POLLIN, 0};
        // If an expected connection does not come within ten seconds the thread ends, and join()
        // returns instead of hanging.
        if (poll(&p, 1, 10000) <= 0) return;
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        // The request is stored before the answer runs, so it is on record even when the answer is
        // silence.
        requests.push_back(read_request(fd));
        answer(fd);
        // Closing the socket is what breaks off an answer shorter than its announced length.
        close(fd);
      }
    });
  }
  ~LoopbackServer() {
    // A test may have joined already, and joining twice would throw. The listener is closed only
    // afterwards because the thread still polls it.
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  // The address ends in a slash: the client trims it, while requests built by hand append a path
  // without a leading one.
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  void join() { thread_.join(); }

  std::vector<std::string> requests;  // read only after join()

 private:
  std::vector<Answer> answers_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

LoopbackServer::Answer reply(std::string text) {
  // The text is captured by copy, since the answer runs later on the server's thread.
  return [text](int fd) { write_all(fd, text); };
}

// The calls must keep the order of the script, as the server matches answers to connections by
// position alone.
TEST(CurlTransport, TalksHttpToALoopbackServer) {
  // The length is given explicitly because the data holds zero bytes, where a plain C string would
  // end. It must agree with the Content-Length in the first answer.
  const std::string gz(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x2a\x2e\x49\x2c\x29\x2d\x56\xb2\x52\x4a\x4c\x4e\x4e\x2d\x28"
      "\x49\x4d\x51\xaa\x05\x00\xbd\x83\x33\x40\x15\x00\x00\x00",
      41);
  LoopbackServer server({
      // 1: the push, answered gzip-encoded
      reply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 41\r\nConnection: close\r\n\r\n" + gz),
      // 2: a status failure with its headers and body
      reply("HTTP/1.1 429 Too Many\r\nRetry-After: 7\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"),
      // 3: closed before the status line
      reply(""),
      // 4: the body breaks off after the status line
      reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"status\""),
      // 5: silent past the deadline
      [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(600)); },
  });
  CloudClient client = CloudClient::make(server.address(), "tok-1");

  EXPECT_EQ(client.push("sales", "01890a5d-ac96-774b-bcce-b302099a8057", -1, R"({"b":1, "a":2})"),
            PushOutcome::accepted());

  auto limited = client.send(client.request("GET", "/v1/phones"));
  ASSERT_FALSE(limited);
  ASSERT_FALSE(limited.error().is_transport());
  EXPECT_EQ(limited.error().reply->status, 429);
  // The server wrote "Retry-After", so the lookup has to ignore letter case.
  EXPECT_EQ(find_header(limited.error().reply->headers, "retry-after"), "7");
  EXPECT_EQ(limited.error().reply->body, "{}");
  EXPECT_EQ(cloud_error(limited.error()), "too_many_codes");

  auto closed = client.send(client.request("GET", "/v1/phones"));
  ASSERT_FALSE(closed);
  EXPECT_EQ(cloud_error(closed.error()), "offline");

  // Nine of the promised 100 bytes arrive. The status line did come, so this counts as a reply
  // with an incomplete body, not as a transport failure.
  auto cut = client.send(client.request("GET", "/v1/phones"));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 200);
  EXPECT_FALSE(cut->body_complete);

  auto transport = make_curl_transport();
  // Both limits are 150 ms against a server silent for 600 ms, so the request gives up first.
  HttpRequest slow{"GET", server.address() + "v1/phones", {}, std::nullopt, 150, 150};
  auto late = transport->send(slow);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().reason.find("tok-1"), std::string::npos);

  // The requests are filled by the server's thread without a lock; joining it makes them readable
  // here.
  server.join();
  ASSERT_EQ(server.requests.size(), 5u);
  const std::string& push = server.requests[0];
  EXPECT_EQ(push.rfind("POST /v1/inbox HTTP/1.1\r\n", 0), 0u) << push;
  EXPECT_NE(push.find("\r\nAuthorization: Bearer tok-1\r\n"), std::string::npos);
  EXPECT_NE(push.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(push.find("\r\nAccept-Encoding: gzip\r\n"), std::string::npos);
  // The search text starts with the blank line, which pins the match to the start of the body. The
  // payload was given with b first and a space, and arrives sorted and compact.
  EXPECT_NE(push.find("\r\n\r\n{\"command_id\":\"01890a5d-ac96-774b-bcce-b302099a8057\",\"digest\":-1,\"lane\":\"sales\","
                      "\"payload\":{\"a\":2,\"b\":1}}"),
            std::string::npos);
  const std::string& get = server.requests[1];
  EXPECT_EQ(get.rfind("GET /v1/phones HTTP/1.1\r\n", 0), 0u) << get;
  EXPECT_EQ(get.find("Content-Type"), std::string::npos);
  EXPECT_EQ(get.find("Content-Length"), std::string::npos);
}

// The replies' shared budget: a body is held in it while its reply lives,
// a body that does not fit beside those held is stopped as too large, and
// every byte comes back once the replies are dropped (a leak would end in
// every reply refused).
TEST(CurlTransport, ReplyBodiesShareOneBudget) {
  // Just over half the budget: one such body fits, but two together exceed it by at least one
  // byte.
  const std::string big(kReplyBudget / 2 + 1, 'x');
  auto answer = reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size()) +
                      "\r\nConnection: close\r\n\r\n" + big);
  LoopbackServer server({answer, answer, answer});
  auto transport = make_curl_transport();
  HttpRequest get{"GET", server.address() + "v1/orders", {}, std::nullopt};
  // The limit for a single reply is raised to the whole budget, so it cannot be what stops the
  // second body.
  get.max_body = kReplyBudget;
  // Usage is compared with this starting value, so the test does not assume that the budget is
  // empty.
  const std::size_t before = reply_budget_in_use();
  {
    auto first = transport->send(get);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->body_complete);
    EXPECT_EQ(first->body.size(), big.size());
    EXPECT_GE(reply_budget_in_use() - before, big.size());

    // The first reply is still alive here and holds its share; dropping it earlier would let this
    // one fit.
    auto second = transport->send(get);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->body_too_large);
    EXPECT_FALSE(second->body_complete);
  }
  EXPECT_EQ(reply_budget_in_use(), before);
  // Again more than half the budget is needed, which is there only if both earlier replies gave
  // theirs back.
  auto third = transport->send(get);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->body_complete);
  EXPECT_EQ(third->body, big);
  server.join();
}

}  // namespace
}  // namespace relay
