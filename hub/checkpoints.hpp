#pragma once
// Checkpoints of the books' write-ahead log away from the writer. SQLite's
// own automatic checkpoint runs inside the commit that takes the log past
// 1,000 pages: the sale that happens to commit then waits while the log is
// copied into the books. Here a commit that leaves the log past that mark
// only wakes a thread of this object's, which checkpoints on a connection of
// its own (passive: it never waits for the writer, nor the writer for it);
// while commits keep coming faster than a run catches up, the thread is
// woken again only for each further mark's worth of pages, not by every
// commit. Waiting for a pause in the commits instead let the log grow, and a
// longer log slowed every commit more than the copying beside them does.
// Should the log still reach a higher mark (the thread held up, its
// connection refused), the commit checkpoints it as SQLite's own would, so
// the log never grows without bound.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hub/store.hpp"

namespace hub {

inline constexpr int kCheckpointPages = 1000;        // the log's size that wakes the thread
inline constexpr int kWriterCheckpointPages = 8000;  // the size at which the commit checkpoints itself

class WalCheckpointer {
 public:
  // Takes the store's checkpoints over: the store must stay open, on the
  // same connection, until this is gone, and neither may be in use when it
  // goes. The thread's connection opens `path` (the store's own file when
  // empty; tests give one that does not open).
  explicit WalCheckpointer(Store& store, std::string path = {});
  // Stops and joins the thread (a checkpoint under way ends first), closes
  // its connection and gives the store SQLite's automatic checkpoint back.
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Checkpoints the thread has run, and those the writer's commits ran.
  std::uint64_t background_runs() const;
  std::uint64_t writer_runs() const;
  // Waits until the thread has run at least `count` checkpoints, or for
  // `patience` at most; false when they did not come in that time.
  bool wait_for_background_runs(std::uint64_t count, std::chrono::milliseconds patience) const;

 private:
  static int on_commit(void* self, sqlite3* db, const char* name, int pages);
  void run();

  Store& store_;
  const std::string path_;  // the books file, for the thread's own connection
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool wanted_ = false;  // a commit asked for a run since the last one began
  int next_run_at_ = kCheckpointPages;  // the log's size that asks for the next run; the writer's thread only
  bool stop_ = false;
  std::uint64_t background_runs_ = 0;
  std::uint64_t writer_runs_ = 0;  // written by the writer's thread only, read under lock_
  std::thread thread_;
};

}  // namespace hub
