// Verification of books with 200,000 journal lines and 50,000 facts (target:
// at most 5 s), with the share of the time that raw SHA-256 over the same
// line bytes takes, measured in the same run (counters raw_sha256_ms and
// hash_share).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support.hpp"
#include "hub/digest.hpp"
#include "hub/journal.hpp"
#include "hub/store.hpp"
#include "hub/verify.hpp"

namespace {

namespace fs = std::filesystem;

using bench_support::Folder;
using bench_support::must;

constexpr int kDocuments = 25'000;  // each with a payment and two movements
constexpr int kReceipts = 25'000;
constexpr int kLines = 200'000;

std::string uuid(int n, int kind) {
  char tail[13];
  snprintf(tail, sizeof tail, "%04x%08x", kind, n);
  return std::string("01935f10-2030-7abc-8def-") + tail;
}

// 50,000 journalled facts, then sent lines up to 200,000 lines.
void fill(hub::Store& store) {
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
  for (int n = 0; n < kDocuments; ++n) {
    const std::string id = uuid(n, 1);
    must(doc->bind(1, id) && doc->bind(2, "T-" + std::to_string(n)) && doc->run(), "document");
    doc->reset();
    must(pay->bind(1, id) && pay->run(), "payment");
    pay->reset();
    for (int line = 1; line <= 2; ++line) {
      must(move->bind(1, uuid(n * 2 + line, 2)) && move->bind(2, id) && move->bind(3, std::int64_t{line}) &&
               move->run(),
           "movement");
      move->reset();
    }
    must(hub::journal::record_fact(store, "document", id).has_value(), "record document");
  }
  for (int n = 0; n < kReceipts; ++n) {
    const std::string id = uuid(n, 3);
    must(receipt->bind(1, id) && receipt->run(), "receipt");
    receipt->reset();
    must(hub::journal::record_fact(store, "receipt", id).has_value(), "record receipt");
  }
  const std::string payload = R"({"document":"01935f10-2030-7abc-8def-000100000001","kind":"sale","lines":[]})";
  for (int n = kDocuments + kReceipts; n < kLines; ++n) {
    must(hub::journal::append(conn, "sent:command:" + uuid(n, 4), std::nullopt, payload).has_value(), "sent line");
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

void BM_Verify(benchmark::State& state) {
  Folder folder;
  const fs::path file = folder.path / "hub.sqlite";
  {
    auto opened = hub::open_store(file);
    must(opened.has_value(), "open");
    fill(*opened);
  }
  auto own = hub::open_store(file);  // the integrity check's own store
  must(own.has_value(), "open again");
  double verify_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto v = hub::journal::verify(*own);
    verify_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    must(v.has_value() && v->intact() && v->lines == kLines, "verify");
  }
  verify_ms /= static_cast<double>(state.iterations());

  const std::vector<std::string> texts = hashed_texts(*own);
  const auto start = std::chrono::steady_clock::now();
  std::uint8_t sink = 0;
  for (const std::string& text : texts) sink ^= hub::sha256(text)[0];
  benchmark::DoNotOptimize(sink);
  const double raw_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  state.counters["raw_sha256_ms"] = raw_ms;
  state.counters["hash_share"] = raw_ms / verify_ms;
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
