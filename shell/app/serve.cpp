// korvane-serve: the same page and commands over HTTP on 127.0.0.1, for a
// browser on this machine (tests, machines without a display). Prints the
// page's address with this launch's token; ends on SIGINT or SIGTERM. A
// restarting command starts it again in place: the new launch prints its
// own address on the same output.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <poll.h>
#include <pthread.h>

#include "desktop/cloud/tasks.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "desktop/handlers/register.hpp"
#include "shell/app/services.hpp"
#include "shell/app/setup.hpp"
#include "shell/assets/serve.hpp"
#include "shell/http/door.hpp"
#include "shell/platform/instance.hpp"
#include "shell/platform/platform.hpp"

namespace {
// The reason goes to the start-up failure file, as the windowed program
// leaves it, and to the standard error stream of whoever launched the door.
int fail(std::string_view reason) {
  shell::write_startup_failure(shell::temp_folder(shell::process_environment()), reason);
  std::fprintf(stderr, "Korvane could not start: %.*s\n", static_cast<int>(reason.size()), reason.data());
  return 1;
}

// How a run ended: its exit code, or a restart asked for by a command.
struct Ending {
  int code = 0;
  bool restart = false;
  int lock_fd = -1;  // the single-instance lock, kept open across the restart
};

// Everything of a run lives in here, so leaving it is the exit clean-up: the
// worker stops, the books close, the single-instance lock is let go (or
// kept for the restart).
Ending run() {
  const shell::Environment& env = shell::process_environment();
  auto data = shell::data_folder_path(env);
  if (!data) return {fail(data.error())};
  // The lock lives in the data folder, so the folder comes first.
  if (auto made = shell::ensure_private_folder(*data); !made) return {fail(made.error())};
  auto guard = shell::InstanceGuard::acquire(*data);
  if (!guard) return {fail(guard.error())};
  if (!guard->primary()) {
    guard->hand_over(std::chrono::seconds(10));
    std::fprintf(stderr, "Korvane is already running on this data folder\n");
    return {0};
  }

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

  shell::raise_descriptor_limit();  // room for the door's connections and the relay's
  shell::Door door(shell::embedded_assets(), dispatcher, shell::new_door_token());
  shell::AppServices services(env, [&door] { door.stop(); });
  desktop::add_new_command_id(dispatcher, ids);
  desktop::CommandContext commands{slot,          desktop::system_clock(), desktop::system_monotonic(),
                                   desktop::system_random(), ids, &services};
  desktop::register_commands(dispatcher, commands);

  if (auto port = door.bind(0); !port) return {fail(port.error())};
  std::printf("%s\n", door.address().c_str());
  std::fflush(stdout);

  std::thread signals([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    door.stop();
  });
  // A later launch finds no window here; it is acknowledged and ends.
  std::atomic<bool> stopped{false};
  std::thread handovers([&] {
    while (!stopped && guard->listen_fd() >= 0) {
      pollfd p{guard->listen_fd(), POLLIN, 0};
      if (::poll(&p, 1, 200) > 0) guard->take_handover(nullptr);
    }
  });

  door.run();
  desktop::stop_cloud_tasks();  // their answers would have no door left
  stopped = true;
  // The signal thread waits for a signal that a restart never sends.
  if (services.restart_requested()) pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  handovers.join();
  if (!services.restart_requested()) return {0};
  return {0, true, guard->keep_across_exec()};
}

}  // namespace

int main(int, char** argv) {
  shell::private_file_modes();
  sigset_t signals;
  pthread_sigmask(SIG_SETMASK, nullptr, &signals);
  const Ending ending = run();
  if (!ending.restart) return ending.code;
  return fail(shell::restart_self(argv, signals, ending.lock_fd));
}
