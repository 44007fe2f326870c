// fake-relay: the relay stand-in as a program, for tests that are not C++.
// Prints its address on the first line of standard output, then serves until
// SIGINT or SIGTERM. Options: --port N (default: any free port), --token T
// (default "test-device-token").
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <pthread.h>

#include "tests/relay/fake/fake_relay.hpp"

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  std::string token = "test-device-token";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--port") port = static_cast<std::uint16_t>(std::strtoul(argv[i + 1], nullptr, 10));
    if (key == "--token") token = argv[i + 1];
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  fake_relay::FakeRelay relay(token);
  if (relay.start(port) == 0) {
    std::fprintf(stderr, "fake-relay: cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("%s\n", relay.address().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop_signals, &sig);
  relay.stop();
  return 0;
}
