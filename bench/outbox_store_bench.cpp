// A relay round's store work on a full outbox: 100,000 rows and 100,000
// tombstones loaded, leases older than a minute reclaimed, 50 entries picked,
// and the states stored back (target: at most 150 ms a round).
//
// Then the worker's whole outbox round on the same books (400 lanes), the
// relay accepting every entry at once, 50 new entries posted between rounds as sales
// would: its time, and the longest wait for the books' lock of a thread that
// takes it again and again meanwhile, as a sale would (the longest hold): the
// median of the rounds (`lock_ms`) and the worst (`lock_worst_ms`, which on a
// loaded machine also counts a holder or the probe put off the processor). The worker keeps its queue from round to round (target: a round at
// most 50 ms, the lock at most 10 ms); its first round after a start loads
// everything, a slice per hold of the lock, as a round over a queue of its
// own does every time (`LoadingAll`).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"
#include "relay/sync_round.hpp"

namespace {

namespace fs = std::filesystem;

using bench_support::Folder;
using bench_support::must;

constexpr int kRows = 100'000;
constexpr int kLanes = 400;

// A version-7 uuid text whose last 12 digits count `n`.
std::string uuid(int n, int salt) {
  char tail[13];
  snprintf(tail, sizeof tail, "%04x%08x", salt, n);
  return std::string("01935f10-2030-7abc-8def-") + tail;
}

// Entry ids in the writers' forms, cheque moves included.
std::string entry_id(int n, int salt) {
  switch (n % 5) {
    case 0: return "command:" + uuid(n, salt);
    case 1: return "movement:" + uuid(n, salt);
    case 2: return "cheque:sale:" + uuid(n, salt) + ":2:" + std::to_string(n);
    case 3: return "expense:" + uuid(n, salt);
    default: return "opening-" + std::to_string(n) + ":" + uuid(n, salt);
  }
}

void fill(hub::Store& store) {
  must(store.connection().execute_batch("BEGIN IMMEDIATE").has_value(), "begin");
  auto row = store.prepare(
      "INSERT INTO outbox (id, lane, digest, state, attempts, payload) VALUES (?1, ?2, ?3, ?4, ?5, '{\"n\":1}')");
  auto stone = store.prepare("INSERT INTO outbox_tombstones (id, lane, digest, rejected) VALUES (?1, ?2, ?3, 0)");
  must(row && stone, "prepare");
  for (int n = 0; n < kRows; ++n) {
    const std::string lane = "lane-" + std::to_string(n % kLanes);
    const char* state = n % 97 == 0 ? "rejected:409" : "pending";
    must(row->bind(1, entry_id(n, 1)) && row->bind(2, lane) && row->bind(3, std::int64_t{n}) && row->bind(4, state) &&
             row->bind(5, std::int64_t{n % 3}) && row->run(),
         "row");
    row->reset();
    must(stone->bind(1, entry_id(n, 2)) && stone->bind(2, lane) && stone->bind(3, std::int64_t{n}) && stone->run(),
         "tombstone");
    stone->reset();
  }
  must(store.connection().execute_batch("COMMIT").has_value(), "commit");
}

void BM_OutboxRound(benchmark::State& state) {
  Folder folder;
  auto opened = hub::open_store(folder.path / "hub.sqlite");
  must(opened.has_value(), "open");
  hub::Store store = std::move(*opened);
  fill(store);
  std::int64_t now_ms = 1'700'000'000'000;
  for (auto _ : state) {
    now_ms += 61'000;  // the previous round's leases are stale by now
    auto loaded = hub::load_outbox(store, 100'000, 100'000);
    must(loaded.has_value(), "load");
    loaded->queue.reclaim(now_ms, 60'000);
    auto picked = loaded->queue.pick(now_ms, 50);
    must(picked.size() == 50, "pick");
    must(hub::store_outbox_states(store, *loaded).has_value(), "store");
  }
}
BENCHMARK(BM_OutboxRound)->Unit(benchmark::kMillisecond)->MinTime(2.0);

using Clock = std::chrono::steady_clock;
using bench_support::LockProbe;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Accepts every entry at once, but the first of a round after a millisecond,
// as a request takes at least that: without it the round would take the lock
// back before the probe wakes, and the probe would count both holds as one.
class InstantRelay final : public relay::OutboxSender {
 public:
  void new_round() { first_ = true; }
  relay::PushOutcome push(std::string_view, std::string_view, std::int64_t, std::string_view) override {
    if (std::exchange(first_, false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return relay::PushOutcome::accepted();
  }

 private:
  bool first_ = true;
};

// Entries posted as sales would, under the lock: `count` rows after `next`.
void post(hub::Store& store, std::mutex& lock, int& next, int count) {
  std::lock_guard hold(lock);
  must(store.connection().execute_batch("BEGIN IMMEDIATE").has_value(), "begin");
  auto row = store.prepare("INSERT INTO outbox (id, lane, digest, state, payload) VALUES (?1, ?2, ?3, 'pending', '{\"n\":1}')");
  must(row.has_value(), "prepare");
  for (int i = 0; i < count; ++i, ++next) {
    must(row->bind(1, entry_id(next, 3)) && row->bind(2, "lane-" + std::to_string(next % kLanes)) &&
             row->bind(3, std::int64_t{next}) && row->run(),
         "post");
    row->reset();
  }
  must(store.connection().execute_batch("COMMIT").has_value(), "commit");
}

enum class Kind { Kept, First, LoadingAll };

void worker_round(benchmark::State& state, Kind kind) {
  Folder folder;
  auto opened = hub::open_store(folder.path / "hub.sqlite");
  must(opened.has_value(), "open");
  hub::Store store = std::move(*opened);
  fill(store);
  std::mutex lock;
  const relay::SharedBooks books{lock, store};
  InstantRelay relay_answers;
  relay::KeptOutbox kept;
  LockProbe probe(lock);
  std::int64_t now_ms = 1'700'000'000'000;
  int next = kRows;
  std::uint64_t sent = 0;
  std::vector<double> longest;  // per round
  for (auto _ : state) {
    now_ms += 15'000;
    post(store, lock, next, 50);
    if (kind == Kind::First) kept.forget();
    relay_answers.new_round();
    probe.measure(true);
    const auto began = Clock::now();
    auto round = kind == Kind::LoadingAll ? relay::sync_round(books, relay_answers, now_ms, 500, 50, false)
                                          : relay::sync_round(books, kept, relay_answers, now_ms, 500, 50,
                                                              kind == Kind::First);
    const auto ended = Clock::now();
    probe.measure(false);
    longest.push_back(probe.longest_ms());
    must(round.has_value(), "round");
    sent += round->accepted;
    state.SetIterationTime(ms_between(began, ended) / 1000);
  }
  std::sort(longest.begin(), longest.end());
  state.counters["lock_ms"] = longest.empty() ? 0 : longest[longest.size() / 2];
  state.counters["lock_worst_ms"] = longest.empty() ? 0 : longest.back();
  state.counters["sent"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
}

void BM_WorkerRoundKept(benchmark::State& state) { worker_round(state, Kind::Kept); }
void BM_WorkerFirstRound(benchmark::State& state) { worker_round(state, Kind::First); }
void BM_WorkerRoundLoadingAll(benchmark::State& state) { worker_round(state, Kind::LoadingAll); }
BENCHMARK(BM_WorkerRoundKept)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_WorkerFirstRound)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_WorkerRoundLoadingAll)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace
