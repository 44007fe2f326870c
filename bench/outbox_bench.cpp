#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/sync/outbox.hpp"

namespace ksync = korvane::sync;

namespace {

constexpr std::size_t kRows = 100'000;
constexpr std::uint64_t kMaxFinished = 100'000;

ksync::QueueId qid(std::uint32_t n) {
  ksync::QueueId id{0x01, 0x93, 0x5f, 0x10, 0x20, 0x30, 0x70, 0, 0x80};
  id[12] = static_cast<std::uint8_t>(n >> 24);
  id[13] = static_cast<std::uint8_t>(n >> 16);
  id[14] = static_cast<std::uint8_t>(n >> 8);
  id[15] = static_cast<std::uint8_t>(n);
  return id;
}

// A full round's queue: `lanes` lanes in turn, every item pending and due,
// every `acked_every`-th one acknowledged (0: none).
std::vector<ksync::OutboxItem> rows(std::size_t lanes, std::size_t acked_every) {
  std::vector<ksync::OutboxItem> out;
  out.reserve(kRows);
  for (std::uint32_t n = 0; n < kRows; ++n) {
    ksync::OutboxItem it;
    it.lane = "stock:0193a5f0-0000-7000-8000-" + std::to_string(100'000'000'000 + n % lanes);
    it.id = qid(n);
    it.digest = n;
    if (acked_every != 0 && n % acked_every == 0) {
      it.state = ksync::ItemState::Acked;
      it.attempts = 1;
    }
    out.push_back(std::move(it));
  }
  return out;
}

std::vector<ksync::FinishedItem> tombstones() {
  std::vector<ksync::FinishedItem> out(kMaxFinished);
  for (std::uint32_t n = 0; n < kMaxFinished; ++n) out[n] = {"customers", qid(kRows + n), n, false};
  return out;
}

}  // namespace

// Loading the round's queue from 100,000 rows and 100,000 finished records.
static void BM_OutboxFromRows(benchmark::State& state) {
  const auto items = rows(16, 0);
  const auto fin = tombstones();
  for (auto _ : state) {
    // The store hands its freshly read rows over; copying them is not the queue's work.
    state.PauseTiming();
    auto r = items;
    auto f = fin;
    state.ResumeTiming();
    auto q = ksync::Outbox::from_rows(kRows, kMaxFinished, std::move(r), std::move(f));
    benchmark::DoNotOptimize(q->items().data());
    state.PauseTiming();
    q = tl::unexpected(ksync::OutboxError::Full);  // freed outside the timing
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OutboxFromRows)->Unit(benchmark::kMillisecond)->Iterations(20);

// One round's pick of 50 over 100,000 items. With few lanes the pick walks
// the whole queue (each lane stops at its first item); with one lane per
// item it stops after the fiftieth.
static void BM_OutboxPick50(benchmark::State& state) {
  auto q = *ksync::Outbox::from_rows(kRows, kMaxFinished, rows(static_cast<std::size_t>(state.range(0)), 0), {});
  for (auto _ : state) {
    auto picked = q.pick(1'000, 50);
    benchmark::DoNotOptimize(picked.data());
    state.PauseTiming();
    q.reclaim(1'000, 0);  // the same items are due again at the next pick
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OutboxPick50)->Arg(16)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Iterations(1'000);

// Compacting 100,000 items of which one in two was acknowledged, into a full
// ring of 100,000 finished records.
static void BM_OutboxCompact(benchmark::State& state) {
  const auto loaded = *ksync::Outbox::from_rows(kRows, kMaxFinished, rows(16, 2), tombstones());
  std::optional<ksync::Outbox> q;
  for (auto _ : state) {
    state.PauseTiming();
    q.reset();  // the previous copy is freed outside the timing
    q.emplace(loaded);
    state.ResumeTiming();
    q->compact();
    benchmark::DoNotOptimize(q->items().data());
  }
}
BENCHMARK(BM_OutboxCompact)->Unit(benchmark::kMillisecond)->Iterations(20);
