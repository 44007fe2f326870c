// Opening the books: an up-to-date file, a new file, and a version-8 file
// whose 10,000 purchases step 9 renormalises.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/support.hpp"
#include "hub/migrations.hpp"
#include "hub/store.hpp"

namespace {

namespace fs = std::filesystem;

using bench_support::Folder;
using bench_support::must;

// SQLite in WAL mode keeps its -wal and -shm files beside the main one, and all three must go for
// the next open to start from nothing. A name that is not there is no error to fs::remove.
void remove_books(const fs::path& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
}

// A version-8 file with `purchases` purchases, each with one movement and a
// valuation row, as an older program left them.
void build_version8(const fs::path& file, int purchases) {
  auto conn = hub::Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  must(conn.has_value(), "open");
  // WAL is set before BEGIN because SQLite cannot switch to it inside a transaction. The migration
  // and the inserts then share one transaction, ended by the COMMIT below.
  must(conn->execute_batch("PRAGMA journal_mode = WAL; BEGIN IMMEDIATE;").has_value(), "begin");
  must(hub::migrate_to(*conn, 8).has_value(), "migrate to 8");
  auto doc = conn->prepare(
      "INSERT INTO documents (id, kind, number, total_minor, currency, supplier, supplier_number)"
      " VALUES (?1, 'purchase', ?2, 100000, 'DZD', ?3, ?1)");
  auto move = conn->prepare(
      "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)"
      " VALUES (?1, ?2, 'w', 'receipt', 12000, ?3, 0)");
  auto value = conn->prepare("INSERT OR IGNORE INTO valuation VALUES (?1, 0, 100, 'DZD', 2, 1)");
  must(doc && move && value, "prepare");
  for (int i = 0; i < purchases; ++i) {
    const std::string id = "p" + std::to_string(i);
    // The remainder spreads the purchases over 500 products, so 10,000 purchases give each product
    // 20 movements. A product's valuation insert is therefore repeated, and OR IGNORE lets a
    // repeat that meets a key conflict pass.
    const std::string product = "prod" + std::to_string(i % 500);
    // For i = 41 the number is "ACH-41:fa 2024/41", the supplier "s1", and both id and
    // supplier_number "p41".
    must(doc->bind(1, id) && doc->bind(2, "ACH-" + std::to_string(i) + ":fa " + std::to_string(2024) + "/" +
                                              std::to_string(i)) &&
             doc->bind(3, "s" + std::to_string(i % 40)) && doc->run(),
         "document");
    must(move->bind(1, "m" + std::to_string(i)) && move->bind(2, product) && move->bind(3, id) && move->run(),
         "movement");
    must(value->bind(1, product) && value->run(), "valuation");
  }
  // Lets go of the three statements first, so that none is still in progress when COMMIT runs.
  doc = {};
  move = {};
  value = {};
  must(conn->execute_batch("COMMIT;").has_value(), "commit");
}

void BM_OpenCurrentBooks(benchmark::State& state) {
  Folder folder;
  const auto file = folder.path / "hub.sqlite";
  { must(hub::open_store(file).has_value(), "create"); }
  for (auto _ : state) {
    // The store is destroyed at the end of each pass, so closing it is timed along with opening
    // it.
    auto store = hub::open_store(file);
    must(store.has_value(), "open");
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_OpenCurrentBooks)->Unit(benchmark::kMillisecond);

void BM_CreateNewBooks(benchmark::State& state) {
  Folder folder;
  const auto file = folder.path / "hub.sqlite";
  for (auto _ : state) {
    {
      auto store = hub::open_store(file);
      must(store.has_value(), "create");
      benchmark::DoNotOptimize(store);
    }
    // The inner block has closed the store by now, so its files can be deleted, off the clock.
    // Left in place, they would make the next pass open an existing file.
    state.PauseTiming();
    remove_books(file);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateNewBooks)->Unit(benchmark::kMillisecond);

void BM_MigrateVersion8With10kPurchases(benchmark::State& state) {
  Folder folder;
  const auto original = folder.path / "v8.sqlite";
  const auto file = folder.path / "hub.sqlite";
  build_version8(original, 10000);
  for (auto _ : state) {
    state.PauseTiming();
    remove_books(file);
    // Each pass needs a fresh copy, since opening migrates the file. Copying the main file alone
    // relies on SQLite folding the WAL into it when build_version8's connection closed.
    fs::copy_file(original, file);
    state.ResumeTiming();
    auto store = hub::open_store(file);
    must(store.has_value(), "migrate");
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_MigrateVersion8With10kPurchases)->Unit(benchmark::kMillisecond);

}  // namespace
