#include "hub/checkpoints.hpp"

#include <sqlite3.h>

#include <utility>

namespace hub {

WalCheckpointer::WalCheckpointer(Store& store, std::string path)
    : store_(store), path_(path.empty() ? sqlite3_db_filename(store.connection().handle(), "main") : std::move(path)) {
  thread_ = std::thread([this] { run(); });
  sqlite3_wal_hook(store_.connection().handle(), &WalCheckpointer::on_commit, this);
}

WalCheckpointer::~WalCheckpointer() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
  sqlite3_wal_autocheckpoint(store_.connection().handle(), kCheckpointPages);
}

// Called by SQLite on the writer's thread after each commit, with the pages
// the log now holds.
int WalCheckpointer::on_commit(void* self, sqlite3* db, const char* name, int pages) {
  auto& me = *static_cast<WalCheckpointer*>(self);
  // A log started over asks at the mark again. One that keeps growing while
  // the runs copy it asks once more for each mark's worth of pages, not at
  // every commit: a run per commit writes the books beside every commit.
  if (pages < kCheckpointPages) {
    me.next_run_at_ = kCheckpointPages;
    return SQLITE_OK;
  }
  if (pages >= me.next_run_at_) {
    me.next_run_at_ = pages + kCheckpointPages;
    {
      std::lock_guard guard(me.lock_);
      me.wanted_ = true;
    }
    me.changed_.notify_all();
  }
  if (pages >= kWriterCheckpointPages) {
    // As SQLite's own automatic checkpoint would; a failure leaves the log
    // for the next commit, as there.
    (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    std::lock_guard guard(me.lock_);
    ++me.writer_runs_;
  }
  return SQLITE_OK;
}

namespace {

// The books at `path` with their log open: a connection finds its file in
// write-ahead mode only once it has read from it, and until then checkpoints
// nothing.
bool open_log(const std::string& path, sqlite3*& db) {
  return sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
         sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

void WalCheckpointer::run() {
  sqlite3* db = nullptr;  // opened at the first checkpoint, again after a refusal
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return wanted_ || stop_; });
    if (stop_) break;
    wanted_ = false;
    guard.unlock();
    // A store in memory has no file for a second connection: its commits
    // checkpoint at the higher mark.
    if (db == nullptr && !path_.empty() &&
        !open_log(path_, db)) {
      sqlite3_close(db);
      db = nullptr;
    }
    if (db != nullptr) (void)sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    guard.lock();
    ++background_runs_;
    changed_.notify_all();
  }
  guard.unlock();
  // Never the books' last connection: the store's outlives it, so closing
  // this one leaves the log and its index to the store.
  sqlite3_close(db);
}

std::uint64_t WalCheckpointer::background_runs() const {
  std::lock_guard guard(lock_);
  return background_runs_;
}

std::uint64_t WalCheckpointer::writer_runs() const {
  std::lock_guard guard(lock_);
  return writer_runs_;
}

bool WalCheckpointer::wait_for_background_runs(std::uint64_t count, std::chrono::milliseconds patience) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, patience, [&] { return background_runs_ >= count; });
}

}  // namespace hub
