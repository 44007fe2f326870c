#pragma once
// HubState: the one shared state of the running program, built by set-up and
// placed once; every command handler finds it in the StateSlot.
//
// Lock order wherever several are held: the books' reader, then books, then
// login_locks, then session. The session lock is held only briefly and never while waiting for
// books; the sync status lock is never taken while books is held.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "desktop/commands/common.hpp"
#include "desktop/commands/staff.hpp"
#include "records/hub_config.hpp"
#include "hub/checkpoints.hpp"
#include "hub/store.hpp"

namespace desktop {

// A lock handed over in the order it was asked for: the warming reads on
// the books' reader twice over, and a list that asked in between (the
// counter's snapshot) goes before its second read.
class TurnLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> held(mutex_);
    const std::uint64_t mine = asked_++;
    turn_.wait(held, [&] { return serving_ == mine; });
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> held(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t asked_ = 0;    // guarded by mutex_
  std::uint64_t serving_ = 0;  // guarded by mutex_
};

// The open books and the mutex every use of them holds; shared with the
// background worker.
struct Books {
  explicit Books(hub::Store opened) : store(std::move(opened)) {}
  Books(const Books&) = delete;
  Books& operator=(const Books&) = delete;
  ~Books() {
    closing.store(true);
    if (warming.joinable()) warming.join();
  }
  std::mutex lock;
  hub::Store store;
  // A second connection to the same books that only reads (hub::open_reader):
  // the big lists read on it, each inside a read transaction matched to the
  // books (hub::read_beside), holding the books only for the match. None
  // when it could not be opened; the lists then read on `store`.
  std::optional<hub::Store> reader;
  TurnLock reader_lock;  // held by the one list reading on `reader`; taken before `lock`
  // The log's checkpoints, on a thread of their own rather than in a commit.
  hub::WalCheckpointer checkpoints{store};
  // Set-up's thread that warms the store's running sums and the outbox's
  // counts right after the start (warm_books); it refers to these books and
  // is joined before they go, told to stop by `closing`.
  std::thread warming;
  std::atomic<bool> closing{false};
};


// The counts of one outbox round (the relay's own record, copied over).
struct RoundCounts {
  std::uint64_t attempted = 0;
  std::uint64_t accepted = 0;
  std::uint64_t rejected = 0;
  std::uint64_t retried = 0;
  std::uint64_t pending = 0;
  bool operator==(const RoundCounts&) const = default;
};

// The background worker's last round.
// A round is good when it ended without error and the relay took what it
// was sent; a round that sent nothing is as good as the last one that did,
// but only a round the relay took something of moves last_ok_ms.
struct SyncStatus {
  std::optional<std::int64_t> last_round_ms;  // Unix ms of the last finished round
  std::optional<std::int64_t> last_ok_ms;     // Unix ms of the last good round
  std::optional<RoundCounts> stats;           // the last outbox step; none when it failed
  bool ok = false;                            // the last round was good
  bool token_refused = false;                 // the relay refused the device token when last sent anything
  std::optional<std::int64_t> wait_until_ms{};  // Unix ms until which the relay asked to be left alone (Retry-After)
  // The settings field the relay cannot be reached with, "cloud_url" or
  // "device_token"; empty when both are fit. Set once, before the first round.
  std::string unfit{};
};

struct SharedSyncStatus {
  std::mutex lock;
  SyncStatus value;
};

struct HubState {
  HubConfig config;                    // as read at start-up; never changes while running
  std::filesystem::path backups_dir;   // <data>/backups
  std::filesystem::path db_path;       // <data>/hub.sqlite
  std::shared_ptr<Books> books;
  std::mutex session_lock;
  std::optional<Session> session;      // under session_lock; none at start
  std::mutex login_locks_lock;
  LoginLocks login_locks;              // under login_locks_lock; empty at start
  std::shared_ptr<SharedSyncStatus> sync_status;  // present exactly when the worker runs
};

// A copy of the current session, taken under its lock and released at once.
std::optional<Session> current_session(HubState& state);

// The shell's keeping of the state: placed once, found by every handler.
// A second placement is dropped and the first kept. Thread-safe.
class StateSlot {
 public:
  bool place(std::shared_ptr<HubState> state);
  // None before set-up has placed it.
  std::shared_ptr<HubState> get() const;
  // Empties the slot, as the end of a run does; the state goes once its
  // last user lets it go. Lets a test start the program again in place.
  std::shared_ptr<HubState> take();

 private:
  mutable std::mutex lock_;
  std::shared_ptr<HubState> state_;
};

}  // namespace desktop
