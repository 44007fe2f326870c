#pragma once
// Start-up: everything the commands need, prepared once before the first of
// them is served, then the shared state placed as the last step.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "desktop/dispatch/seams.hpp"
#include "records/hub_config.hpp"
#include "desktop/startup/state.hpp"

namespace desktop {

// The system clock's whole seconds times 1000: always ends in 000; 0 before 1970.
std::int64_t now_ms(Clock& clock);

inline constexpr std::string_view kDefaultWarehouseName = "Dépôt principal";
inline constexpr std::size_t kAutomaticBackupsKept = 14;

// The steps whose pieces live elsewhere. An empty step is skipped.
struct SetupSteps {
  // A demo rebuild asked for by the last run (reset-demo.json): true when done.
  std::function<tl::expected<bool, std::string>(const std::filesystem::path& data)> reset_demo_if_requested;
  // A pending switch to real books (switch-to-real.json): true when done.
  std::function<tl::expected<bool, std::string>(const std::filesystem::path& data, std::int64_t now_ms)>
      apply_switch_to_real;
  // The demo books' opening stock; changes nothing on real books.
  std::function<tl::expected<void, std::string>(hub::Store& books, const HubConfig& config)> opening_stock;
  // Starts the background worker on its own thread with its own references;
  // called only when the settings hold both cloud_url and device_token.
  std::function<tl::expected<void, std::string>(const HubConfig& config, const std::filesystem::path& log,
                                                std::shared_ptr<Books> books,
                                                std::shared_ptr<SharedSyncStatus> status)>
      start_worker;
  // The once-per-start update check; returns at once.
  std::function<void(const std::filesystem::path& log)> spawn_update_task;
};

// What set-up reads of the outside world; tests hand in fakes.
struct SetupSeams {
  Clock& clock;
  std::function<std::string()> new_id;  // a fresh version-7 UUID text (the first start's warehouse)
};

// Set-up's warming (Books::warming): the store's running sums and the
// outbox's counts read a slice per hold of `books.lock`, each slice a few
// milliseconds long whatever its rows hold, until they are up to the books
// or the books close.
void warm_books(Books& books);

// Runs the sequence over `data` and places the state in `slot`. A failure is
// the text for the start-up failure file; nothing is placed then and the
// books are closed. Steps that only log write to <data>/sync.log.
tl::expected<void, std::string> setup(const std::filesystem::path& data, StateSlot& slot, const SetupSeams& seams,
                                      const SetupSteps& steps = {});

}  // namespace desktop
