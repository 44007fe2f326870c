// korvane-serve: the same page and commands over HTTP on 127.0.0.1, for a
// browser on this machine (tests, machines without a display). Prints the
// page's address with this launch's token; ends on SIGINT or SIGTERM. A
// restarting command starts it again in place, on the same address and
// token (the listening socket and the token are handed down), which the
// new launch prints again on the same output: the page waiting for it
// finds it where it was.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <iterator>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "desktop/cloud/tasks.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/log.hpp"
#include "desktop/startup/setup.hpp"
#include "shell/app/services.hpp"
#include "shell/app/setup.hpp"
#include "shell/assets/serve.hpp"
#include "shell/http/door.hpp"
#include "shell/http/handover.hpp"
#include "shell/platform/instance.hpp"
#include "shell/platform/platform.hpp"

#ifdef KORVANE_TEST_RELAY_SETTINGS
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "relay/transport.hpp"
#endif

namespace {

#ifdef KORVANE_TEST_RELAY_SETTINGS
// Only in the tests' own build of the door: their relay's certificate
// authority, and a longer deadline on a loaded machine, from the
// environment the test launches it with. The shipped programs read neither.
void take_test_relay_settings(const shell::Environment& env) {
  if (auto file = env.get("KORVANE_RELAY_CA_FILE")) relay::set_trust_anchors(*file);
  if (auto ms = env.get("KORVANE_RELAY_DEADLINE_MS")) {
    const unsigned long value = std::strtoul(ms->c_str(), nullptr, 10);
    relay::set_default_deadline_ms(static_cast<std::uint32_t>(std::min<unsigned long>(value, UINT32_MAX)));
  }
}
#endif

// The reason goes to the start-up failure file, as the windowed program
// leaves it, and to the standard error stream of whoever launched the door.
int fail(std::string_view reason) {
  shell::write_startup_failure(shell::temp_folder(shell::process_environment()), reason);
  std::fprintf(stderr, "Korvane could not start: %.*s\n", static_cast<int>(reason.size()), reason.data());
  return 1;
}

// A later launch on the same data folder: the running copy's page address,
// asked over the hand-over, printed as a first launch prints its own (0);
// otherwise where to find it said (1).
int already_running(const shell::InstanceGuard& guard) {
  constexpr auto kWait = std::chrono::seconds(10);
  const auto running = guard.hand_over(kWait);
  if (running && running->rfind("http://127.0.0.1:", 0) == 0) {
    std::printf("%s\n", running->c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "Korvane is already running on this data folder: its page is at the address above\n");
    return 0;
  }
  if (running) {
    std::fprintf(stderr, "Korvane is already running on this data folder, in its window\n");
  } else {
    std::fprintf(stderr,
                 "Korvane is already running on this data folder and did not answer within %lld s: its page's "
                 "address is the one it printed where it was started\n",
                 static_cast<long long>(kWait.count()));
  }
  return 1;
}

// How a run ended: its exit code, or a restart asked for by a command.
struct Ending {
  int code = 0;
  bool restart = false;
  int lock_fd = -1;  // the single-instance lock, kept open across the restart
  std::vector<int> door_fds = {};  // the door's listening sockets, likewise
  int token_fd = -1;  // a pipe holding the door's token, likewise
};

// Everything of a run lives in here, so leaving it is the exit clean-up: the
// worker stops, the books close, the single-instance lock is let go (or
// kept for the restart).
Ending run() {
  const shell::Environment& env = shell::process_environment();
#ifdef KORVANE_TEST_RELAY_SETTINGS
  take_test_relay_settings(env);
#endif
  auto data = shell::data_folder_path(env);
  if (!data) return {fail(data.error())};
  // The lock lives in the data folder, so the folder comes first.
  if (auto made = shell::ensure_private_folder(*data); !made) return {fail(made.error())};
  auto guard = shell::InstanceGuard::acquire(*data);
  if (!guard) return {fail(guard.error())};
  if (!guard->primary()) return {already_running(*guard)};
  // After a restart in place, the page's address and token, taken (and
  // their names dropped) before the set-up starts anything.
  const auto handed_down = shell::take_inherited_door();
  const std::optional<shell::InheritedDoor> inherited = handed_down ? *handed_down : std::nullopt;

  // Signals are taken by one thread with sigwait; block them everywhere first.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandIds ids(desktop::system_clock(), desktop::system_random());
  shell::Background background;  // the worker; this door never checks for updates
  if (auto ready = shell::setup(*data, slot, ids, background); !ready) return {fail(ready.error())};
  if (!handed_down) {
    desktop::append_log(*data / "sync.log", desktop::now_ms(desktop::system_clock()),
                        "door: " + handed_down.error() + "; a new door is opened");
  }

  shell::raise_descriptor_limit();  // room for the door's connections and the relay's
  const std::string token = inherited ? inherited->token : shell::new_door_token();
  shell::Door door(shell::embedded_assets(), dispatcher, token);
  shell::AppServices services(env, [&door] { door.stop(); });
  desktop::add_new_command_id(dispatcher, ids);
  desktop::CommandContext commands{slot,          desktop::system_clock(), desktop::system_monotonic(),
                                   desktop::system_random(), ids, &services};
  desktop::register_commands(dispatcher, commands);

  if (auto port = inherited ? door.adopt(inherited->listen_fds) : door.bind(0); !port) return {fail(port.error())};
  std::printf("%s\n", door.address().c_str());
  std::fflush(stdout);

  std::thread signals([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    door.stop();
  });
  // A later launch finds no window here; it is told the page's address.
  std::atomic<bool> stopped{false};
  std::thread handovers([&] {
    while (!stopped && guard->listen_fd() >= 0) {
      pollfd p{guard->listen_fd(), POLLIN, 0};
      if (::poll(&p, 1, 200) > 0) guard->take_handover(nullptr, door.address());
    }
  });

  door.run();
  // The calls still under way end first (a copy on request, an import), so
  // that each call the page made is sent its own answer.
  desktop::stop_cloud_tasks();
  door.finish(std::chrono::seconds(5));
  stopped = true;
  // The signal thread waits for a signal that a restart never sends.
  if (services.restart_requested()) pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  handovers.join();
  if (!services.restart_requested()) return {0};
  Ending restart{0, true, guard->keep_across_exec(), door.keep_across_exec(), shell::hand_down_token(token)};
  if (restart.door_fds.empty() || restart.token_fd < 0) {  // the new image then opens a door of its own
    for (int fd : restart.door_fds) ::close(fd);
    if (restart.token_fd >= 0) ::close(restart.token_fd);
    restart.door_fds.clear();
    restart.token_fd = -1;
  }
  return restart;
}

}  // namespace

int main(int, char** argv) {
  shell::private_file_modes();
  sigset_t signals;
  pthread_sigmask(SIG_SETMASK, nullptr, &signals);
  const Ending ending = run();
  if (!ending.restart) return ending.code;
  std::vector<shell::HandedDown> handed_down = {{shell::kInheritedLockVariable, ending.lock_fd},
                                               {shell::kInheritedTokenVariable, ending.token_fd}};
  for (std::size_t i = 0; i < ending.door_fds.size() && i < std::size(shell::kInheritedDoorVariables); ++i) {
    handed_down.push_back({shell::kInheritedDoorVariables[i], ending.door_fds[i]});
  }
  return fail(shell::restart_self(argv, signals, handed_down));
}
