// sha256_many on each way this CPU runs, against one_by_one (OpenSSL, one
// message after the other, as the journal's check hashed before), in bytes
// per second of message (targets: sha_ni at least 1.5 times one_by_one;
// avx2 at least twice one_by_one run with OpenSSL kept off the SHA
// instructions, as on a CPU without them: OPENSSL_ia32cap="~0x20000000000000000000"):
//   BM_Sha256Kilobyte/<way>: batches of 64 messages of 1,024 bytes, cut as
//     a chain line is (64 + 1 + 40 + 1 + 918);
//   BM_Sha256Lines/<way>: batches of 64 chain lines, 64 + 1 + 40 + 1 bytes
//     and a payload of 200 to 3,000 bytes (seeded, the same every run).
// Ways: 0 one_by_one, 1 avx2, 2 sha_ni; one this CPU lacks is skipped.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "hub/sha256_lanes.hpp"

namespace {

using hub::detail::Sha256Way;

constexpr std::size_t kBatch = 64;

struct Batch {
  std::vector<std::string> prev, key, payload;
  std::vector<hub::Sha256Parts> messages;
  std::size_t bytes = 0;
};

Batch lines(std::size_t (*payload_size)(std::mt19937&)) {
  std::mt19937 random(2024);
  Batch b;
  for (std::size_t i = 0; i < kBatch; ++i) {
    std::string prev(64, '0');
    for (char& c : prev) c = "0123456789abcdef"[random() % 16];
    b.prev.push_back(prev);
    b.key.push_back("sent:command:01935f10-2030-7abc-8def-" + std::to_string(100 + i));
    std::string payload(payload_size(random), ' ');
    for (char& c : payload) c = static_cast<char>('!' + random() % 90);
    b.payload.push_back(payload);
  }
  for (std::size_t i = 0; i < kBatch; ++i) {
    b.messages.push_back({{b.prev[i], "\n", b.key[i], "\n", b.payload[i]}});
    for (const std::string_view part : b.messages.back().parts) b.bytes += part.size();
  }
  return b;
}

void run(benchmark::State& state, const Batch& batch) {
  const auto way = static_cast<Sha256Way>(state.range(0));
  state.SetLabel(hub::detail::sha256_way_name(way));
  if (!hub::detail::sha256_way_runs(way)) {
    state.SkipWithError("this CPU lacks it");
    return;
  }
  std::vector<hub::Sha256Digest> out(batch.messages.size());
  for (auto _ : state) {
    hub::detail::sha256_many(way, batch.messages, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(batch.bytes));
}

void BM_Sha256Kilobyte(benchmark::State& state) {
  static const Batch batch = lines([](std::mt19937&) -> std::size_t { return 1024 - 106; });
  run(state, batch);
}
BENCHMARK(BM_Sha256Kilobyte)->DenseRange(0, 2);

void BM_Sha256Lines(benchmark::State& state) {
  static const Batch batch = lines([](std::mt19937& random) -> std::size_t { return 200 + random() % 2801; });
  run(state, batch);
}
BENCHMARK(BM_Sha256Lines)->DenseRange(0, 2);

}  // namespace
