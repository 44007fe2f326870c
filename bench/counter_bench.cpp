// The counter on every keystroke: one event on a full cart over a large
// catalogue, building a session from a large snapshot, and the photo check
// of a full camera frame. Targets: apply <= 200 us, make <= 40 ms,
// checkPhoto <= 60 ms, the hub's answer of 20,000 products opened <= 120 ms
// (natively).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "domain/counter_sale/answer.hpp"
#include "domain/counter_sale/session.hpp"
#include "domain/image_check/photo.hpp"

namespace {

std::string id_of(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0190b000-0000-7000-8000-%012x", i);
  return buf;
}

// `count` products with two levels, two barcodes and a name each; two price
// breaks per level. About 2.6 MB of JSON at 5,000.
std::string snapshot_of(int count) {
  std::string prices, products, on_hand;
  for (int i = 0; i < count; ++i) {
    const std::string id = id_of(i);
    const char* sep = i ? "," : "";
    for (const char* level : {"piece", "carton"}) {
      prices += (prices.empty() ? "" : ",") + std::string(R"({"product":")") + id + R"(","level":")" + level +
                R"(","breaks":[{"min":"1","unit":"120.50"},{"min":"10","unit":"115.00"}]})";
    }
    products += sep + std::string(R"({"id":")") + id +
                R"(","name":"Produit de démonstration numéro )" + std::to_string(i) +
                R"( — conditionnement standard","packaging":{"levels":[{"code":"piece","per":"1"},)"
                R"({"code":"carton","per":"24"}],"decimal":false},"vat":"N",)"
                R"("barcodes":[["61300000)" + std::to_string(100000 + i) + R"(","piece"],["61399999)" +
                std::to_string(100000 + i) + R"(","carton"]]})";
    on_hand += sep + std::string("[\"") + id + "\",\"100000\"]";
  }
  return R"({"pack":{"country":"DZ","version":1,"currency":{"code":"DZD","exponent":2},)"
         R"("vat":[{"code":"N","bps":1900},{"code":"R","bps":900}],"tax_basis":"per_rate_total",)"
         R"("tax_rounding":"half_away_from_zero","line_rounding":"half_away_from_zero"},)"
         R"("prices":{"id":"0190a000-0000-7000-8000-0000000000f1","version":1,"entries":[)" +
         prices + R"(]},"products":[)" + products + R"(],"on_hand":[)" + on_hand + R"(],"policy":"block"})";
}

const std::string& big_snapshot() {
  static const std::string text = snapshot_of(5000);
  return text;
}

void BM_SessionMake(benchmark::State& state) {
  const std::string& text = big_snapshot();
  for (auto _ : state) {
    auto s = wasm::Session::make(text);
    if (!s) state.SkipWithError(s.error().c_str());
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SessionMake)->Unit(benchmark::kMillisecond);

// The page's opening of the counter in the module: the hub's answer of
// 20,000 products read into the session, the other members and the tiles.
void BM_OpenAnswer20000(benchmark::State& state) {
  static const std::string answer = R"({"demo":true,"names":{},"snapshot":)" + snapshot_of(20000) + R"(,"version":1})";
  for (auto _ : state) {
    auto opened = wasm::open_answer(answer);
    if (!opened) state.SkipWithError(opened.error().c_str());
    benchmark::DoNotOptimize(opened);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_OpenAnswer20000)->Unit(benchmark::kMillisecond);

void BM_ApplySetCountOnFullCart(benchmark::State& state) {
  auto s = wasm::Session::make(big_snapshot());
  for (int i = 0; i < 200; ++i) {
    const std::string a = s->apply(R"({"add":[")" + id_of(i * 25) + R"(","piece","3"]})");
    if (a.find("\"error\"") != std::string::npos) state.SkipWithError(a.c_str());
  }
  int n = 0;
  for (auto _ : state) {
    const std::string event = R"({"set_count":[117,")" + std::to_string(1 + n++ % 20) + "\"]}";
    benchmark::DoNotOptimize(s->apply(event));
  }
}
BENCHMARK(BM_ApplySetCountOnFullCart)->Unit(benchmark::kMicrosecond);

void BM_CheckPhoto4000x3000(benchmark::State& state) {
  std::vector<std::uint8_t> rgba(4000u * 3000u * 4u);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  for (auto _ : state) {
    benchmark::DoNotOptimize(image_check::check_photo_json(4000, 3000, rgba.data(), rgba.size()));
  }
}
BENCHMARK(BM_CheckPhoto4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace
