// A relay round's store work on a full outbox: 100,000 rows and 100,000
// tombstones loaded, leases older than a minute reclaimed, 50 entries picked,
// and the states stored back (target: at most 150 ms a round).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/support.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"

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

}  // namespace
