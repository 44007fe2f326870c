// libcurl is loaded by the first request, not by the program's start: a
// process of its own, so no other test has loaded it before.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "relay/transport.hpp"

namespace relay {
namespace {

bool curl_loaded() {
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  ::dlclose(library);
  return true;
}

// A port on this machine bound but not listening: a connection is refused.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST(CurlLoad, TheLibraryComesWithTheFirstRequest) {
  EXPECT_FALSE(curl_loaded()) << "libcurl is loaded with the program";
  auto transport = make_curl_transport();
  EXPECT_FALSE(curl_loaded()) << "libcurl is loaded by making a transport";

  RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  HttpRequest request;
  request.method = "GET";
  request.url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/v1/ping";
  auto reply = transport->send(request);
  ASSERT_FALSE(reply.has_value());
  EXPECT_NE(reply.error().reason, "the program is closing");
  EXPECT_TRUE(curl_loaded());
  cancel_all_requests();
}

}  // namespace
}  // namespace relay
