#pragma once
// The start-up set-up step, run before any command is served: by the window's
// program while its window is made (PendingSetup), by the door's before it
// listens.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <tl/expected.hpp>

#include "desktop/commands/catalogue.hpp"
#include "desktop/commands/dashboard.hpp"
#include "desktop/commands/real_books.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "desktop/demo/setup_steps.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/updater/updater.hpp"
#include "desktop/worker/worker.hpp"
#include "shell/platform/platform.hpp"

namespace shell {

// The threads set-up starts. Declared after the state slot, so they end
// first: the worker stops, the update task is waited for a moment.
struct Background {
  desktop::worker::WorkerSlot worker;
  desktop::updater::UpdateTask update;
};

// The update check of a build: none without a release address or without the
// program's own path; `key` empty stands for the built-in key.
inline std::optional<desktop::updater::UpdaterSettings> release_updates(
    std::string_view url, std::string_view key, const std::optional<std::filesystem::path>& self) {
  if (url.empty() || !self) return std::nullopt;
  return desktop::updater::UpdaterSettings{std::string(url), std::string(key.empty() ? kUpdatePublicKey : key),
                                           std::string(kVersion), *self};
}

// Makes the private data folder, then runs the core's set-up, which places
// the shared state in `slot`. A failure's text goes to the start-up failure
// file. A demo reset asked for by the last run rebuilds the demo books, a
// switch it asked for makes the books real, and demo books get their
// opening stock. The worker starts when the settings
// hold the relay's address and token; the update check runs when `updates`
// is given.
inline tl::expected<void, std::string> setup(const std::filesystem::path& data_folder, desktop::StateSlot& slot,
                                             desktop::CommandIds& ids, Background& background,
                                             std::optional<desktop::updater::UpdaterSettings> updates = std::nullopt) {
  if (auto made = ensure_private_folder(data_folder); !made) return made;
  desktop::SetupSteps steps;
  desktop::demo::add_setup_steps(steps);
  steps.apply_switch_to_real = desktop::apply_switch_to_real;
  steps.start_worker = [&background](const desktop::HubConfig& config, const std::filesystem::path& log,
                                     std::shared_ptr<desktop::Books> books,
                                     std::shared_ptr<desktop::SharedSyncStatus> status) {
    desktop::worker::SnapshotReaders readers;
    readers.stock = desktop::stock_snapshot;
    readers.dashboard = desktop::dashboard;
    return desktop::worker::start_into(background.worker, std::move(readers), config, log, std::move(books),
                                       std::move(status));
  };
  if (updates) {
    steps.spawn_update_task = [&background, &slot, &updates](const std::filesystem::path& log) {
      desktop::updater::spawn_update_task(background.update, std::move(*updates), slot, log);
    };
  }
  return desktop::setup(data_folder, slot, desktop::SetupSeams{desktop::system_clock(), [&ids] { return ids.next(); }},
                        steps);
}

// setup() on a thread of its own, started at construction, so that it runs
// while the window and WebKit start; wait() hands its outcome. Without a
// thread to be had, wait() runs it there and then. The arguments must outlive
// it; it is waited for at the latest when it goes.
class PendingSetup {
 public:
  PendingSetup(const std::filesystem::path& data_folder, desktop::StateSlot& slot, desktop::CommandIds& ids,
               Background& background, std::optional<desktop::updater::UpdaterSettings> updates)
      : run_([&data_folder, &slot, &ids, &background, updates = std::move(updates)]() mutable {
          return setup(data_folder, slot, ids, background, std::move(updates));
        }) {
    try {
      thread_ = std::thread([this] { outcome_ = run_(); });
    } catch (const std::system_error&) {
      // No thread: wait() runs it.
    }
  }
  ~PendingSetup() {
    if (thread_.joinable()) thread_.join();
  }
  PendingSetup(const PendingSetup&) = delete;
  PendingSetup& operator=(const PendingSetup&) = delete;

  tl::expected<void, std::string> wait() {
    if (thread_.joinable()) thread_.join();
    if (!outcome_) outcome_ = run_();
    return *outcome_;
  }

 private:
  std::function<tl::expected<void, std::string>()> run_;
  std::optional<tl::expected<void, std::string>> outcome_;  // set once set-up has returned
  std::thread thread_;
};

}  // namespace shell
