// Reading a counter checkout and writing a long answer.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "records/checkout.hpp"
#include "records/ticket.hpp"
#include "records/writer.hpp"

namespace {

// The totals are constants that agree with the lines only when there are 200: 200 times 3750.00 is
// the tax base 750000.00, 19% of it is 142500.00, and together they make 892500.00. The payments,
// 500.00 + 800000.00 + 92000.00, come to the same sum. Another line count needs new figures.
nlohmann::json checkout_of(int lines) {
  nlohmann::json c;
  // Made arrays first, so that zero lines would still give [] and not null.
  c["lines"] = nlohmann::json::array();
  c["priced"] = nlohmann::json::array();
  for (int i = 0; i < lines; ++i) {
    // Counting from 100000000000 keeps the last group at twelve digits, as a UUID needs, and gives
    // each line its own product.
    std::string id = "0190a0b0-1c2d-7e3f-8a4b-" + std::to_string(100000000000 + i);
    c["lines"].push_back({id, "3"});
    c["priced"].push_back({{"product", id}, {"level", "carton"}, {"count", "3"}, {"unit", "1250.00"},
                           {"net", "3750.00"}, {"vat", "std"}});
  }
  c["total"] = "892500.00";
  c["currency"] = "DZD";
  c["customer"] = nullptr;
  c["payments"] = nlohmann::json::parse(
      R"([{"cash": {"amount": "500.00"}},
          {"cheque": {"amount": "800000.00", "number": "0012", "bank": "BEA", "due": [2025, 3, 31]}},
          {"card": {"amount": "92000.00", "network": "cib", "reference": "77"}}])");
  c["taxes"] = nlohmann::json::parse(R"([{"code": "std", "bps": 1900, "base": "750000.00", "tax": "142500.00"}])");
  c["free"] = nlohmann::json::array();
  return c;
}

void BM_ReadCheckout200(benchmark::State& state) {
  nlohmann::json c = checkout_of(200);
  for (auto _ : state) {
    auto got = desktop::dto::checkout_from_value(c);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_ReadCheckout200)->Unit(benchmark::kMicrosecond);

void BM_ParseAndReadCheckout200(benchmark::State& state) {
  // Only the text is kept between rounds, so each round parses it again. Set against
  // BM_ReadCheckout200, the extra time is roughly the cost of parsing.
  std::string text = nlohmann::json{{"checkout", checkout_of(200)}}.dump();
  for (auto _ : state) {
    auto args = desktop::dto::parse_arguments(text);
    auto got = desktop::dto::checkout_from_value((*args)["checkout"]);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_ParseAndReadCheckout200)->Unit(benchmark::kMicrosecond);

void BM_WriteAnswer1000Rows(benchmark::State& state) {
  std::vector<desktop::dto::TicketTextLineDto> rows;
  for (int i = 0; i < 1000; ++i) {
    // Every tenth row, 100 in all, has its first flag set.
    rows.push_back({"Article " + std::to_string(i) + "      3 x 1 250,00      3 750,00", i % 10 == 0, std::nullopt,
                    false, false});
  }
  for (auto _ : state) {
    auto text = desktop::dto::write_answer(rows);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteAnswer1000Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
