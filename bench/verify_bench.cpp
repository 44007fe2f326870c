// Verification of the journal, with the speed of raw SHA-256 (OpenSSL's, one
// thread) over the same line bytes measured in the same run (target:
// hash_share_wall, raw SHA-256's time over the verification's, at least 0.5;
// its peak memory at most 64 MB above the memory before it; and linear in
// the lines):
//   BM_Verify/<lines>: sent lines up to <lines>, with one document (a payment,
//     two movements) and one receipt journalled per eight lines; 20,000 and
//     200,000 lines show the growth for ten times the lines;
//   BM_VerifySales/<sales>/<helpers>: 100,000 three-line cash sales as a
//     posting leaves them (document, payment, priced lines, tax, movements,
//     the document's fact line and its outbox entry's sent line); helpers -1
//     is the verification as the program runs it (helpers by the processor
//     count), 1 as it runs on two cores, 0 on one.
// Counters: verify_cpu_ms and raw_sha256_ms in process CPU time (every
// thread of the verification counted), verify_wall_ms, hash_share = raw /
// verify in CPU time, hash_share_wall in wall time; peak_above_idle_mb, the
// highest resident memory during the verifications less the memory before.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/hub/journalled_sales.hpp"
#include "bench/support.hpp"
#include <openssl/sha.h>

#include "hub/journal.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"
#include "hub/verify.hpp"

namespace {

namespace fs = std::filesystem;

using bench_support::Folder;
using bench_support::must;

using hub::testing::journal_uuid;

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Resident memory now, or its peak since the last reset_peak(), in MB.
double status_mb(const char* field) { return bench_support::status_field(field) / 1024; }

void reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// lines / 8 documents and as many receipts journalled, then sent lines up
// to `lines` lines.
void fill_lines(hub::Store& store, int lines) {
  const int documents = lines / 8;
  const int receipts = lines / 8;
  hub::Connection& conn = store.connection();
  must(conn.execute_batch("BEGIN IMMEDIATE").has_value(), "begin");
  auto doc = store.prepare(
      "INSERT INTO documents (id, kind, number, total_minor, currency, customer, day) "
      "VALUES (?1, 'sale', ?2, 125000, 'DZD', 'c1', 20154)");
  auto pay = store.prepare(
      "INSERT INTO payments (document, line, method, amount_minor, currency) VALUES (?1, 1, 'cash', 125000, 'DZD')");
  auto move = store.prepare(
      "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) "
      "VALUES (?1, 'p1', 'w1', 'sale', -12000, ?2, ?3)");
  auto receipt = store.prepare(
      "INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method) "
      "VALUES (?1, 'c1', 20154, 5000, 'DZD', 'cash')");
  must(doc && pay && move && receipt, "prepare");
  for (int n = 0; n < documents; ++n) {
    const std::string id = journal_uuid(n, 1);
    must(doc->bind(1, id) && doc->bind(2, "T-" + std::to_string(n)) && doc->run(), "document");
    doc->reset();
    must(pay->bind(1, id) && pay->run(), "payment");
    pay->reset();
    for (int line = 1; line <= 2; ++line) {
      must(move->bind(1, journal_uuid(n * 2 + line, 2)) && move->bind(2, id) && move->bind(3, std::int64_t{line}) &&
               move->run(),
           "movement");
      move->reset();
    }
    must(hub::journal::record_fact(store, "document", id).has_value(), "record document");
  }
  for (int n = 0; n < receipts; ++n) {
    const std::string id = journal_uuid(n, 3);
    must(receipt->bind(1, id) && receipt->run(), "receipt");
    receipt->reset();
    must(hub::journal::record_fact(store, "receipt", id).has_value(), "record receipt");
  }
  const std::string payload = R"({"document":"01935f10-2030-7abc-8def-000100000001","kind":"sale","lines":[]})";
  for (int n = documents + receipts; n < lines; ++n) {
    must(hub::journal::append(conn, "sent:command:" + journal_uuid(n, 4), std::nullopt, payload).has_value(), "sent line");
  }
  must(conn.execute_batch("COMMIT").has_value(), "commit");
}

// The bytes each line's hash is computed over.
std::vector<std::string> hashed_texts(hub::Store& store) {
  std::vector<std::string> out;
  auto stmt = store.prepare("SELECT prev, key, payload FROM journal ORDER BY seq");
  must(stmt.has_value(), "prepare lines");
  while (*stmt->step()) {
    std::string text(stmt->column_text(0));
    text.append("\n").append(stmt->column_text(1)).append("\n").append(stmt->column_text(2));
    out.push_back(std::move(text));
  }
  return out;
}

// Verification on a store of its own (as the integrity check opens it),
// then raw SHA-256 over the same bytes. The books just written are first put
// on disk, as books are when they are checked, so that the system's write-back
// of them does not run beside the measure.
void verify_against_raw(benchmark::State& state, const fs::path& file, std::uint64_t lines, int helpers = -1) {
  ::sync();
  auto own = hub::open_store(file);
  must(own.has_value(), "open again");
  double cpu = 0, wall = 0;
  reset_peak();
  const double idle = status_mb("VmRSS:");
  for (auto _ : state) {
    const double cpu0 = process_cpu_ms(), wall0 = wall_ms();
    auto v = helpers < 0 ? hub::journal::verify(*own) : hub::journal::verify(*own, static_cast<unsigned>(helpers));
    cpu += process_cpu_ms() - cpu0;
    wall += wall_ms() - wall0;
    must(v.has_value() && v->intact() && v->lines == lines, "verify");
  }
  const double peak = status_mb("VmHWM:");
  cpu /= static_cast<double>(state.iterations());
  wall /= static_cast<double>(state.iterations());

  const std::vector<std::string> texts = hashed_texts(*own);
  const double cpu0 = process_cpu_ms(), wall0 = wall_ms();
  std::uint8_t sink = 0;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  for (const std::string& text : texts) {
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    sink ^= digest[0];
  }
  benchmark::DoNotOptimize(sink);
  const double raw_cpu = process_cpu_ms() - cpu0, raw_wall = wall_ms() - wall0;
  state.counters["verify_cpu_ms"] = cpu;
  state.counters["verify_wall_ms"] = wall;
  state.counters["raw_sha256_ms"] = raw_cpu;
  state.counters["hash_share"] = raw_cpu / cpu;
  state.counters["hash_share_wall"] = raw_wall / wall;
  state.counters["peak_above_idle_mb"] = peak - idle;
}

void BM_Verify(benchmark::State& state) {
  Folder folder;
  const fs::path file = folder.path / "hub.sqlite";
  const int lines = static_cast<int>(state.range(0));
  {
    auto opened = hub::open_store(file);
    must(opened.has_value(), "open");
    fill_lines(*opened, lines);
  }
  verify_against_raw(state, file, static_cast<std::uint64_t>(lines));
}
BENCHMARK(BM_Verify)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VerifySales(benchmark::State& state) {
  Folder folder;
  const fs::path file = folder.path / "hub.sqlite";
  const int sales = static_cast<int>(state.range(0));
  {
    auto opened = hub::open_store(file);
    must(opened.has_value(), "open");
    hub::testing::fill_journalled_sales(*opened, sales);
  }
  verify_against_raw(state, file, 2 * static_cast<std::uint64_t>(sales), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_VerifySales)
    ->Args({100'000, -1})
    ->Args({100'000, 1})
    ->Args({100'000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
