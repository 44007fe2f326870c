// A request to the second door while 200 other connections each hold an
// unfinished head open: the time from connect to the whole answer. The door
// is to answer within 100 ms however many slow heads wait beside it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "desktop/dispatch/command_id.hpp"
#include "shell/http/door.hpp"

namespace {

int connect_to(uint16_t port, bool wait) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

// Connect, ask for a command id, read until the door closes.
bool one_request(uint16_t port, const std::string& raw) {
  const int fd = connect_to(port, true);
  ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string in;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return in.rfind("HTTP/1.1 200", 0) == 0;
}

void BM_RequestBesideSlowHeads(benchmark::State& state) {
  desktop::Dispatcher dispatcher;
  desktop::CommandIds ids{desktop::system_clock(), desktop::system_random()};
  desktop::add_new_command_id(dispatcher, ids);
  const std::string token = shell::new_door_token();
  shell::Door door(shell::embedded_assets(), dispatcher, token);
  const auto port = door.bind(0);
  if (!port) {
    state.SkipWithError("bind");
    return;
  }
  std::thread server([&] { door.run(); });

  std::vector<int> slow;
  for (int i = 0; i < state.range(0); ++i) {
    slow.push_back(connect_to(*port, false));
  }
  const std::string raw = "POST /ipc/new_command_id HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvane-Token: " + token +
                          "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  for (auto _ : state) {
    // Each slow head grows by a byte, as a trickling peer's would; one the
    // door closed comes back, as a hostile peer's would.
    state.PauseTiming();
    for (int& fd : slow) {
      if (::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && (errno == EPIPE || errno == ECONNRESET)) {
        ::close(fd);
        fd = connect_to(*port, false);
      }
    }
    state.ResumeTiming();
    if (!one_request(*port, raw)) state.SkipWithError("no answer");
  }
  for (int fd : slow) ::close(fd);
  door.stop();
  server.join();
}
BENCHMARK(BM_RequestBesideSlowHeads)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
