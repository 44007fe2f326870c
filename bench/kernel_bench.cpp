#include "domain/kernel/card.hpp"

#include <benchmark/benchmark.h>

static void BM_CardFromId(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kernel::card::from_id("edahabia"));
}
BENCHMARK(BM_CardFromId);
