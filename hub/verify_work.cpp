// The connections and threads that share the journal's check: the helpers'
// read transactions begun on the caller's state of the file, how many
// helpers to take, and the tasks' queue they all take from.
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "hub/verify_detail.hpp"

namespace hub::journal::detail {

namespace {

// The lowest and highest seq: read first in each transaction, it also opens
// the transaction's state of the file.
HubResult<SeqBounds> seq_bounds(Connection& conn) {
  // Each its own query: SQLite takes a lone min() or max() from the end of
  // the table, both together from a scan of it.
  return required(query_row<col::OptInteger, col::OptInteger>(
      conn, "SELECT (SELECT min(seq) FROM journal), (SELECT max(seq) FROM journal)", {}));
}

// The processors this process may run on: a program pinned to some of the
// machine's (by taskset, a container's share) has no more to share the work
// among, and threads beyond them only take turns on the same ones.
unsigned usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace

unsigned helpers_wanted(Connection& conn) {
  const unsigned cores = usable_processors();
  const unsigned by_cores = cores == 0 ? 1 : std::min(cores - 1, kMostHelpers);
  auto top = required(query_row<col::OptInteger>(conn, "SELECT max(seq) FROM journal", {}));
  if (!top || !*top) return 0;
  return static_cast<unsigned>(std::clamp<std::int64_t>(**top / kLinesPerPart, 0, by_cores));
}

HubResult<SeqBounds> begin_reads(Connection& conn, std::optional<ReadTransaction>& own, Helpers& helpers, unsigned wanted,
                                 const std::function<void()>& between) {
  const char* file = sqlite3_db_filename(conn.handle(), "main");
  std::optional<Connection> lock;
  if (wanted > 0 && file != nullptr && *file != '\0') {
    for (unsigned i = 0; i < wanted; ++i) {
      auto opened = Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
      if (!opened) break;
      sqlite3_busy_timeout(opened->handle(), kBusyTimeoutMs);
      helpers.connections.push_back(std::move(*opened));
    }
    if (!helpers.connections.empty()) {
      auto opened = Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
      if (opened) {
        sqlite3_busy_timeout(opened->handle(), 1000);
        if (opened->execute_batch("BEGIN IMMEDIATE")) lock.emplace(std::move(*opened));
      }
    }
    if (!lock) helpers.connections.clear();
  }

  auto begun = ReadTransaction::begin(conn);
  if (!begun) return tl::unexpected(begun.error());
  own.emplace(std::move(*begun));
  auto bounds = seq_bounds(conn);
  if (!bounds) return bounds;
  if (lock && between) between();
  for (std::size_t i = 0; i < helpers.connections.size(); ++i) {
    bool same = false;
    {
      auto read = ReadTransaction::begin(helpers.connections[i]);
      auto theirs = read.and_then([&](const ReadTransaction&) { return seq_bounds(helpers.connections[i]); });
      same = theirs && *theirs == *bounds;
      if (same) helpers.reads.push_back(std::move(*read));
    }
    if (!same) {
      // Cannot happen under the lock; the caller then reads with fewer.
      helpers.connections.resize(i);
      break;
    }
  }
  if (lock) (void)lock->execute_batch("ROLLBACK");
  return bounds;
}

void Tasks::add(Task task) {
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(task));
  }
  changed_.notify_one();
}

void Tasks::work(Connection& conn) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !waiting_.empty() || running_ == 0; });
    if (waiting_.empty()) break;
    Task task = std::move(waiting_.front());
    waiting_.pop_front();
    ++running_;
    lock.unlock();
    task(conn);
    task = nullptr;
    lock.lock();
    --running_;
    changed_.notify_all();
  }
  changed_.notify_all();
}

bool HelperThreads::start(std::function<void()> job) {
  try {
    threads_.emplace_back(std::move(job));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void HelperThreads::join() {
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

}  // namespace hub::journal::detail
