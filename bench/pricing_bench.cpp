/*
 * Times two calls on fixed input: pricing a quote of 1000 lines and passing a settlement request
 * through payment::settle_json. Both benchmarks build their input before the timed loop, so the
 * figures cover the call and the freeing of its result, not the set-up. DoNotOptimize takes a
 * value from each result so that the compiler can't drop the work.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "domain/payment/settle_json.hpp"
#include "domain/pricing/quote.hpp"

namespace {

pricing::CountryPack pack() {
  const auto dzd = *kernel::money::Currency::make("DZD", 2);
  return pricing::CountryPack{1,
                              "DZ",
                              dzd,
                              {{"TVA19", 1900}, {"TVA9", 900}, {"EXO", 0}},
                              pricing::TaxBasis::per_rate_total,
                              kernel::money::Rounding::half_away_from_zero,
                              kernel::money::Rounding::half_away_from_zero};
}

// 1000 lines spread over the three rates, a third of them discounted.
std::vector<pricing::LineInput> lines() {
  const auto dzd = *kernel::money::Currency::make("DZD", 2);
  const auto product = *kernel::ids::ProductId::parse("018f3a5c-7b2e-7c4d-8e9f-0123456789ab");
  const char* rates[] = {"TVA19", "TVA9", "EXO"};
  std::vector<pricing::LineInput> out;
  for (int i = 0; i < 1000; ++i) {
    // The discount and the rate both follow i % 3, so the discounted lines are exactly the 334
    // TVA19 ones.
    const auto discount = i % 3 == 0 ? pricing::Discount::percent(500) : pricing::Discount::none();
    // Quantities cycle through seven values from 1000 to 2500, and amounts climb from 123.45 to
    // 133.44 DZD, so no two lines are equal.
    out.push_back(pricing::LineInput{product, "pc", rates[i % 3], discount, kernel::Qty{1000 + 250 * (i % 7)},
                                     kernel::money::Money{12345 + i, dzd}});
  }
  return out;
}

}  // namespace

static void BM_Quote1000LinesThreeRates(benchmark::State& state) {
  const auto p = pack();
  const auto in = lines();
  for (auto _ : state) {
    auto q = pricing::quote(p, in);
    benchmark::DoNotOptimize(q->total.minor);
  }
}
BENCHMARK(BM_Quote1000LinesThreeRates)->Unit(benchmark::kMicrosecond);

static void BM_SettleJsonRoundTrip(benchmark::State& state) {
  // The tenders add up to 12400.00 against 12345.60 due, which is 54.40 more.
  const std::string request =
      R"({"due":"12 345,60","currency":{"code":"DZD","exponent":2},"tenders":[)"
      R"({"cheque":{"amount":"5000.00","number":"0012345","bank":"BNA","due":[2024,7,15]}},)"
      R"({"card":{"amount":"2000.00","network":"edahabia","reference":"TX-88"}},)"
      R"({"on_account":{"amount":"1000.00"}},{"cash":{"amount":"4400.00"}}],)"
      R"("terms":"50000.00","balance":"48500.00","approved":false})";
  for (auto _ : state) {
    auto answer = payment::settle_json(request);
    benchmark::DoNotOptimize(answer.data());
  }
}
BENCHMARK(BM_SettleJsonRoundTrip)->Unit(benchmark::kMicrosecond);
