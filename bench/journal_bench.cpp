// The journal's share of a posting: record_fact of a 50-line sale and the
// journalling of its outbox entry, inside one immediate transaction (target:
// at most 1 ms); and the chain hash against raw SHA-256 over the same bytes.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/support.hpp"
#include "hub/digest.hpp"
#include "hub/journal.hpp"
#include "hub/store.hpp"

namespace {

namespace fs = std::filesystem;

using bench_support::Folder;
using bench_support::must;

constexpr int kLines = 50;

// The rows a sale of 50 lines leaves: the document, 50 priced lines, 50
// movements, two payments and two tax rates.
void insert_sale(hub::Store& store, const std::string& doc) {
  auto d = store.prepare(
      "INSERT INTO documents (id, kind, number, total_minor, currency, customer, day) "
      "VALUES (?1, 'sale', ?1, 1250000, 'DZD', 'c1', 20154)");
  must(d && d->bind(1, doc) && d->run(), "document");
  auto p = store.prepare(
      "INSERT INTO sale_prices (document, n, product, level, count_milli, unit_minor, net_minor, vat) "
      "VALUES (?1, ?2, ?3, 'carton', 12000, 2500, 30000, 'A')");
  auto m = store.prepare(
      "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) "
      "VALUES (?1, ?2, '0190a8e4-5b1c-7000-8000-0000000000ff', 'sale', -12000, ?3, ?4)");
  must(p && m, "prepare lines");
  for (std::int64_t n = 1; n <= kLines; ++n) {
    const std::string product = "0190a8e4-5b1c-7000-8000-0000000001" + std::to_string(10 + n);
    must(p->bind(1, doc) && p->bind(2, n) && p->bind(3, product) && p->run(), "price");
    p->reset();
    must(m->bind(1, doc + "-m" + std::to_string(n)) && m->bind(2, product) && m->bind(3, doc) && m->bind(4, n) &&
             m->run(),
         "movement");
    m->reset();
  }
  must(store.connection()
           .execute_batch(("INSERT INTO payments (document, line, method, amount_minor, currency) VALUES ('" + doc +
                           "', 1, 'cash', 1000000, 'DZD'), ('" + doc +
                           "', 2, 'on_account', 250000, 'DZD');"
                           "INSERT INTO sale_taxes VALUES ('" +
                           doc + "', 'A', 1900, 1000000, 190000), ('" + doc + "', 'B', 900, 60000, 5400);")
                              .c_str())
           .has_value(),
       "payments");
}

// An outbox payload of a 50-line sale, as the posting hands it over.
std::string sale_payload(const std::string& doc) {
  std::string out = R"({"customer":"c1","date":"2025-03-07","document":")" + doc + R"(","kind":"sale","lines":[)";
  for (int n = 1; n <= kLines; ++n) {
    if (n > 1) out += ',';
    out += R"({"movement":")" + doc + "-m" + std::to_string(n) +
           R"(","product":"0190a8e4-5b1c-7000-8000-000000000111","qty":"12"})";
  }
  out += R"(],"number":")" + doc +
         R"(","payments":[{"amount":{"amount":"10000.00","currency":"DZD"},"method":"cash"}],"site":"DEMO1",)"
         R"("total":{"amount":"12500.00","currency":"DZD"},"warehouse":"0190a8e4-5b1c-7000-8000-0000000000ff"})";
  return out;
}

void BM_PostingJournal(benchmark::State& state) {
  Folder folder;
  auto store = hub::open_store(folder.path / "hub.sqlite");
  must(store.has_value(), "open");
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string doc = "doc-" + std::to_string(++i);
    insert_sale(*store, doc);
    const std::string payload = sale_payload(doc);
    auto tx = hub::begin_immediate(*store);
    must(tx.has_value(), "begin");
    state.ResumeTiming();

    must(hub::journal::record_fact(*store, "document", doc).has_value(), "record_fact");
    auto sent = hub::journal::record_sent(store->connection(), "sale:" + doc, payload);
    must(sent.has_value(), "record_sent");
    benchmark::DoNotOptimize(sent->size());

    state.PauseTiming();
    must(hub::commit(std::move(*tx)).has_value(), "commit");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PostingJournal)->Unit(benchmark::kMicrosecond);

// The bytes of one journal line of a 50-line sale (about 7 KiB).
struct Line {
  std::string prev = std::string(64, 'a');
  std::string key = "sent:sale:doc-1";
  std::string payload = sale_payload("doc-1");
  std::string joined = prev + "\n" + key + "\n" + payload;
};

void BM_ChainHash(benchmark::State& state) {
  const Line line;
  for (auto _ : state) benchmark::DoNotOptimize(hub::journal::chain_hash(line.prev, line.key, line.payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.joined.size()));
}
BENCHMARK(BM_ChainHash);

void BM_RawSha256(benchmark::State& state) {
  const Line line;
  for (auto _ : state) benchmark::DoNotOptimize(hub::sha256(line.joined));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.joined.size()));
}
BENCHMARK(BM_RawSha256);

// Both over the same bytes in one run, interleaved: the counter
// journal_over_raw is the chain hash's time over raw SHA-256's.
void BM_HashRatio(benchmark::State& state) {
  const Line line;
  using Clock = std::chrono::steady_clock;
  Clock::duration journal{}, raw{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int k = 0; k < 64; ++k) benchmark::DoNotOptimize(hub::journal::chain_hash(line.prev, line.key, line.payload));
    auto t1 = Clock::now();
    for (int k = 0; k < 64; ++k) benchmark::DoNotOptimize(hub::sha256(line.joined));
    auto t2 = Clock::now();
    journal += t1 - t0;
    raw += t2 - t1;
  }
  state.counters["journal_over_raw"] =
      raw.count() > 0 ? static_cast<double>(journal.count()) / static_cast<double>(raw.count()) : 0.0;
}
BENCHMARK(BM_HashRatio)->Unit(benchmark::kMillisecond);

}  // namespace
