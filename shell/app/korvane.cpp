// korvane: the windowed program.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "desktop/cloud/tasks.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "desktop/handlers/register.hpp"
#include "shell/app/services.hpp"
#include "shell/app/setup.hpp"
#include "shell/assets/serve.hpp"
#include "shell/platform/instance.hpp"
#include "shell/platform/platform.hpp"
#include "shell/window/window.hpp"

#ifndef KORVANE_RELEASE_URL
#define KORVANE_RELEASE_URL ""
#endif
#ifndef KORVANE_RELEASE_PUBLIC_KEY
#define KORVANE_RELEASE_PUBLIC_KEY ""
#endif

namespace {

int fail(const shell::Environment& env, std::string_view reason) {
  shell::write_startup_failure(shell::temp_folder(env), reason);
  return 1;
}

struct Handover {
  shell::InstanceGuard* guard;
  shell::MainWindow* window;
};

// The window a logout or a shutdown closes (SIGTERM), while the run has it.
GtkWidget* closed_by_terminate = nullptr;

// SIGTERM ends the program as its close button does: the window goes, the
// counter's keep finishes writing, the books close.
gboolean on_terminate(gpointer) {
  if (closed_by_terminate != nullptr) gtk_widget_destroy(std::exchange(closed_by_terminate, nullptr));
  return G_SOURCE_CONTINUE;
}
struct ClosedByTerminate {
  explicit ClosedByTerminate(GtkWindow* window) { closed_by_terminate = GTK_WIDGET(window); }
  ~ClosedByTerminate() { closed_by_terminate = nullptr; }
  ClosedByTerminate(const ClosedByTerminate&) = delete;
  ClosedByTerminate& operator=(const ClosedByTerminate&) = delete;
};

gboolean on_handover(gint, GIOCondition, gpointer data) {
  auto* h = static_cast<Handover*>(data);
  h->guard->take_handover([h] { h->window->focus(); });
  return G_SOURCE_CONTINUE;
}

// How a run ended: its exit code, or a restart asked for by a command.
struct Ending {
  int code = 0;
  bool restart = false;
  int lock_fd = -1;  // the single-instance lock, kept open across the restart
};

// Everything of a run lives in here, so leaving it is the exit clean-up: the
// worker stops, the books close, the window goes, the single-instance lock is
// let go (or kept for the restart).
Ending run(int argc, char** argv) {
  const shell::Environment& env = shell::process_environment();
  auto data = shell::data_folder_path(env);
  if (!data) return {fail(env, data.error())};

  // A second launch hands over to the running copy before anything else;
  // the lock lives in the data folder, so the folder comes first.
  if (auto made = shell::ensure_private_folder(*data); !made) return {fail(env, made.error())};
  auto guard = shell::InstanceGuard::acquire(*data);
  if (!guard) return {fail(env, guard.error())};
  if (!guard->primary()) {
    // A running door has no window to bring forward: its page is where to go.
    const auto running = guard->hand_over(std::chrono::seconds(10));
    if (running && !running->empty()) {
      std::fprintf(stderr, "Korvane is already running on this data folder: %s\n", running->c_str());
    }
    return {0};
  }

  if (!gtk_init_check(&argc, &argv)) return {fail(env, "the window system could not be opened")};

  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandIds ids(desktop::system_clock(), desktop::system_random());
  desktop::add_new_command_id(dispatcher, ids);
  shell::AppServices services(env, [] { gtk_main_quit(); });
  desktop::CommandContext commands{slot,          desktop::system_clock(), desktop::system_monotonic(),
                                   desktop::system_random(), ids, &services};
  desktop::register_commands(dispatcher, commands);

  // The update check needs a release address, which only release builds carry.
  std::optional<std::filesystem::path> self;
  if (auto own = desktop::updater::own_executable()) self = *own;
  auto updates = shell::release_updates(KORVANE_RELEASE_URL, KORVANE_RELEASE_PUBLIC_KEY, self);
  shell::Background background;
  // Set-up touches only the data folder and the books, never the window: it
  // runs while WebKit starts, and is waited for before the loop, so no
  // command and no page request is served until it has returned.
  shell::PendingSetup setup(*data, slot, ids, background, std::move(updates));

  shell::MainWindow window(shell::embedded_assets(), dispatcher, shell::WindowOptions{*data, false});
  g_signal_connect(window.window(), "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const ClosedByTerminate terminate(window.window());
  g_unix_signal_add(SIGTERM, &on_terminate, nullptr);
  Handover handover{&*guard, &window};
  if (guard->listen_fd() >= 0) g_unix_fd_add(guard->listen_fd(), G_IO_IN, &on_handover, &handover);
  window.load();

  if (auto ready = setup.wait(); !ready) return {fail(env, ready.error())};

  gtk_main();
  desktop::stop_cloud_tasks();  // their answers would have no window left
  if (!services.restart_requested()) return {0};
  return {0, true, guard->keep_across_exec()};
}

}  // namespace

int main(int argc, char** argv) {
  shell::prepare_dialog_language();
  shell::private_file_modes();
  sigset_t signals;
  pthread_sigmask(SIG_SETMASK, nullptr, &signals);
  const Ending ending = run(argc, argv);
  if (!ending.restart) return ending.code;
  const shell::HandedDown handed_down[] = {{shell::kInheritedLockVariable, ending.lock_fd}};
  const std::string failed = shell::restart_self(argv, signals, handed_down);
  return fail(shell::process_environment(), failed);
}
