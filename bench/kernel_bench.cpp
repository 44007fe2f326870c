/*
 * Times small text conversions on fixed inputs: amounts and quantities are parsed and written
 * back, and a card is looked up by one constant id. The two parsing loops take one text per
 * iteration, so each reported time averages over the mix of formats.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "domain/kernel/card.hpp"
#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"

namespace {

// Every text here must parse, because the loop dereferences the result untested.
const std::array<std::string, 6> kAmounts = {"1250.00", "19,99", "1 234 567,89", "-45.5", "0.05", "350"};
const std::array<std::string, 6> kQtys = {"12", "1,5", "0.25", "-3", "144.125", "1000"};

}  // namespace

// One typed amount read and written back, cycling through typical counter texts.
static void BM_MoneyParseAndText(benchmark::State& state) {
  const auto dzd = *kernel::money::Currency::make("DZD", 2);
  std::size_t i = 0;
  for (auto _ : state) {
    auto m = kernel::money::Money::parse(kAmounts[i], dzd);
    std::string text = m->to_decimal_string();
    benchmark::DoNotOptimize(text.data());
    // Wraps from index 5 to 0 without a division in the timed loop.
    i = i + 1 == kAmounts.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_MoneyParseAndText);

static void BM_QtyParseAndText(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto q = kernel::Qty::parse(kQtys[i]);
    std::string text = q->to_string();
    benchmark::DoNotOptimize(text.data());
    i = i + 1 == kQtys.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_QtyParseAndText);

static void BM_CardFromId(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kernel::card::from_id("edahabia"));
}
BENCHMARK(BM_CardFromId);
