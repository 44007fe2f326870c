#include "desktop/startup/setup.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "desktop/commands/backups.hpp"
#include "records/settings_file.hpp"
#include "desktop/startup/log.hpp"
#include "hub/outbox.hpp"
#include "hub/tallies.hpp"
#include "hub/warehouses.hpp"

namespace desktop {

std::int64_t now_ms(Clock& clock) {
  const std::int64_t ms = clock.now_unix_ms();
  if (ms < 0) return 0;
  return ms / 1000 * 1000;
}

void warm_books(Books& books) {
  // A slice holds the books about kSlice, however large the rows it meets;
  // a command waiting for them is woken when a slice lets them go, but would
  // find them taken again at once without the pause.
  constexpr std::chrono::microseconds kSlice{2000};
  constexpr std::chrono::microseconds kPause{500};
  constexpr std::size_t kRows = 256;         // read between two looks at the clock
  constexpr std::size_t kRowsApart = 65536;  // read on the reader between two looks at `closing`
  const auto closing = [&books] { return books.closing.load(); };
  const auto in_slices = [&](bool (*step)(hub::Store&)) {
    for (bool done = false; !done && !closing(); std::this_thread::sleep_for(kPause)) {
      std::lock_guard<std::mutex> held(books.lock);
      const auto until = std::chrono::steady_clock::now() + kSlice;
      do {
        done = step(books.store);
      } while (!done && std::chrono::steady_clock::now() < until);
    }
  };
  // The stock's and the accounts' history are read on the books' reader,
  // without holding them, and handed back, from the start and beside the
  // outbox's count: a sale before the stock's hand-back reads its products'
  // whole history, and would leave the count's slices few chances. The
  // stock goes first, the sales need it; a list read apart (the counter's
  // snapshot) comes in between the two. The slices then read what came
  // meanwhile, or the whole history when it could not be handed back.
  const auto warm_apart = [&books, &closing] {
    const auto hold = [&books](auto&& f) {
      std::lock_guard<std::mutex> held(books.lock);
      f();
    };
    {
      std::lock_guard<TurnLock> reading(books.reader_lock);
      (void)hub::warm_apart(books.store, *books.reader, &hub::Store::on_hand_tally, kRowsApart, hold, closing);
    }
    std::lock_guard<TurnLock> reading(books.reader_lock);
    (void)hub::warm_apart(books.store, *books.reader, &hub::Store::account_tally, kRowsApart, hold, closing);
  };
  std::thread apart;
  if (books.reader) {
    try {
      apart = std::thread(warm_apart);
    } catch (const std::system_error&) {
      // No thread: read apart after the count.
    }
  }
  // The outbox's count: the badge polls as soon as a page is up. A count
  // that fails is left to the badge's poll, which answers the failure.
  in_slices([](hub::Store& store) { return hub::warm_outbox_counts(store, kRows).value_or(true); });
  if (apart.joinable()) {
    apart.join();
  } else if (books.reader) {
    warm_apart();
  }
  in_slices([](hub::Store& store) { return store.on_hand_tally().warm(store.connection(), kRows); });
  in_slices([](hub::Store& store) { return store.account_tally().warm(store.connection(), kRows); });
}

namespace {

// The store error's debug text; a full disk also says which disk, in words,
// as the only one who reads it is the person who must make room.
std::string open_failure(const hub::HubError& error, const std::filesystem::path& data) {
  std::string text = hub::debug_text(error);
  if (error.is(hub::HubErrorKind::DiskFull)) text += ": the disk that holds " + data.string() + " is full";
  return text;
}

// The allocator's arenas: one for every thread that starts from here on.
// glibc gives each new thread an arena of its own, up to eight per core,
// and an arena other than the main one keeps the memory its threads last
// held, which the program's give-back cannot take from it: the journal
// check's helpers, the cloud commands' threads and the relay's each held a
// check's or a burst's worth, and the program grew with every check that
// landed on a thread that had not held one. The main arena is given back
// whole; each thread's own cache of small blocks still spares it most locks.
void one_allocator_arena() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace

tl::expected<void, std::string> setup(const std::filesystem::path& data, StateSlot& slot, const SetupSeams& seams,
                                      const SetupSteps& steps) {
  one_allocator_arena();
  const std::filesystem::path log_path = data / "sync.log";
  auto log = [&](std::string_view what, std::string_view error) {
    append_log(log_path, now_ms(seams.clock), std::string(what) + std::string(error));
  };

  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  if (ec) return tl::unexpected(ec.message());
  // A settings or marker write cut short by a kill left its temporary copy,
  // the device token in it; nothing else writes there before this point.
  remove_replace_leftovers(data);

  // Books made at this start, by a demo reset or the switch, are copied
  // even when other books were copied earlier that day.
  bool new_books = false;
  if (steps.reset_demo_if_requested) {
    if (auto reset = steps.reset_demo_if_requested(data); !reset) {
      log("demo reset: ", reset.error());
    } else {
      new_books = *reset;
    }
  }
  if (steps.apply_switch_to_real) {
    if (auto switched = steps.apply_switch_to_real(data, now_ms(seams.clock)); !switched) {
      log("switch: ", switched.error());
    } else {
      new_books = new_books || *switched;
    }
  }

  auto config = load_config(data / "hub-config.json", seams.new_id);
  if (!config) return tl::unexpected(std::move(config.error()));

  const std::filesystem::path db_path = data / "hub.sqlite";
  auto opened = hub::open_store(db_path);
  if (!opened) return tl::unexpected(open_failure(opened.error(), data));
  auto books = std::make_shared<Books>(std::move(*opened));

  if (steps.opening_stock) {
    if (auto stocked = steps.opening_stock(books->store, *config); !stocked) {
      return tl::unexpected(std::move(stocked.error()));
    }
  }

  // The settings check has already demanded a version-7 id; the outcome is
  // ignored, as a missing row only shows later as an unknown warehouse.
  if (auto warehouse = hub::warehouses::WarehouseId::parse(config->warehouse)) {
    (void)hub::warehouses::ensure_default(books->store, *warehouse, kDefaultWarehouseName, now_ms(seams.clock));
  }

  // The lists' own connection; without it they read on the books, held.
  if (auto reader = hub::open_reader(db_path)) books->reader.emplace(std::move(*reader));

  if (auto anchored = close_drawer_anchor(books->store, now_ms(seams.clock)); !anchored) {
    log("anchor: ", anchored.error());
  }
  const std::filesystem::path backups_dir = data / "backups";
  if (auto copied = startup_backup(books->store, backups_dir, now_ms(seams.clock), kAutomaticBackupsKept, new_books,
                                   config->demo);
      !copied) {
    log("backup: ", copied.error());
  }

  std::shared_ptr<SharedSyncStatus> status;
  if (config->cloud_url && config->device_token && steps.start_worker) {
    status = std::make_shared<SharedSyncStatus>();
    if (auto started = steps.start_worker(*config, log_path, books, status); !started) {
      return tl::unexpected(std::move(started.error()));
    }
  }
  if (steps.spawn_update_task) steps.spawn_update_task(log_path);

  // The first reads of stock and accounts, and the sync badge's first poll,
  // would otherwise read the whole history; the login gives this time. The
  // warming takes the books lock a slice at a time, so that the login and
  // any other command come through between two slices.
  try {
    books->warming = std::thread([warm = books.get()] { warm_books(*warm); });
  } catch (const std::system_error&) {
    // No thread: the first reads warm the sums themselves.
  }

  auto state = std::make_shared<HubState>();
  state->config = std::move(*config);
  state->backups_dir = backups_dir;
  state->db_path = db_path;
  state->books = std::move(books);
  state->sync_status = std::move(status);
  slot.place(std::move(state));
  return {};
}

}  // namespace desktop
