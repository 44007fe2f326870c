#include <benchmark/benchmark.h>

#include <string>

#include "domain/import/catalogue.hpp"

namespace {

// A catalogue as a distributor's spreadsheet would save it: 10,000 products,
// five rows each (three levels, two quantity breaks), 5 MiB in all.
std::string catalogue_csv() {
  constexpr int kProducts = 10'000;
  constexpr std::size_t kTargetBytes = 5 * 1024 * 1024;
  std::string csv = "Reference;Nom FR;Nom AR;TVA;Decimal;Niveau;Contenance;Code barre;Prix;A partir de\r\n";
  csv.reserve(kTargetBytes + 4096);
  for (int p = 0; p < kProducts; ++p) {
    const std::string ref = "REF-" + std::to_string(100000 + p);
    const std::string fr = "Produit " + std::to_string(p) + " qualité supérieure";
    const std::string ar = "منتج رقم " + std::to_string(p);
    const std::string names = ";" + fr + ";" + ar + ";T19;non;";
    const std::string code = std::to_string(6130000000000LL + p * 10LL);
    csv += ref + names + "U;1;" + code + "1;1 250,50;\r\n";
    csv += ref + names + "U;1;;1 200,00;10\r\n";
    csv += ref + names + "P6;6;" + code + "6;7 200,00;\r\n";
    csv += ref + names + "C24;24;" + code + "4;28 000,00;\r\n";
    csv += ref + names + "C24;24;;27 500,00;5\r\n";
  }
  // Trailing blank lines fill the file up to the 5 MiB the front end allows.
  if (csv.size() < kTargetBytes) csv += std::string(kTargetBytes - csv.size(), '\n');
  return csv;
}

}  // namespace

// Target: at most 400 ms for the whole file.
static void BM_CatalogueImport5MiB(benchmark::State& state) {
  const std::string csv = catalogue_csv();
  const auto dzd = *kernel::money::Currency::make("DZD", 2);
  for (auto _ : state) {
    auto products = import::parse_catalogue(csv, dzd);
    if (!products || products->size() != 10'000) {
      state.SkipWithError("the generated catalogue did not import");
      break;
    }
    benchmark::DoNotOptimize(products->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * csv.size()));
}
BENCHMARK(BM_CatalogueImport5MiB)->Unit(benchmark::kMillisecond);
