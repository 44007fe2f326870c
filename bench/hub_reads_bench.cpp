// The price of a login (one Argon2id PIN check) and of a 10,000-row list read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "hub/query.hpp"
#include "hub/staff.hpp"
#include "hub/store.hpp"

namespace {

void BM_PinCheck(benchmark::State& state) {
  // The PIN and salt stay the same throughout, so every iteration repeats identical work and only
  // the hash is timed.
  std::array<std::uint8_t, 16> salt{};
  salt.fill(7);
  for (auto _ : state) {
    auto hash = hub::staff::hash_pin("246813", salt);
    benchmark::DoNotOptimize(hash);
  }
}
BENCHMARK(BM_PinCheck)->Unit(benchmark::kMillisecond);

void BM_ListRead10k(benchmark::State& state) {
  // mkdtemp overwrites the six X's in place, so the path has to be a mutable string and afterwards
  // names the real folder.
  std::string folder = (std::filesystem::temp_directory_path() / "korvane-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  {
    // The inner block destroys the store before remove_all deletes the folder holding its
    // database.
    auto store = hub::open_store(std::filesystem::path(folder) / "hub.sqlite");
    if (!store) {
      state.SkipWithError("open failed");
      return;
    }
    // Seeding runs once, outside the timed loop. Days cycle through 30 values, so insertion order
    // is not the read's order: row 30 gets day 20000 and sorts ahead of row 1 on day 20001.
    auto& conn = store->connection();
    (void)conn.execute_batch(
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)"
        " INSERT INTO expenses (id, day, category, label, amount_minor, currency, method, at_ms, digest)"
        " SELECT printf('0190f5c2-7b1e-7a3c-8d4e-%012d', i), 20000 + i % 30, 'fuel', 'Gasoil ' || i, 100 * i,"
        " 'DZD', 'cash', i, i FROM n;"
        "COMMIT;");
    for (auto _ : state) {
      auto rows = hub::query_list<hub::col::Text, hub::col::Int32, hub::col::Text, hub::col::Text, hub::col::Integer,
                                  hub::col::Text, hub::col::Text, hub::col::OptText, hub::col::OptText, hub::col::Text>(
          conn,
          "SELECT id, day, category, label, amount_minor, currency, method, reference, session, by_user"
          " FROM expenses ORDER BY day, at_ms, id");
      // The seeding call's result is discarded, so this count is what exposes a failed insert.
      if (!rows || rows->size() != 10000) state.SkipWithError("list read failed");
      benchmark::DoNotOptimize(rows);
    }
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ListRead10k)->Unit(benchmark::kMillisecond);

}  // namespace
