// Posting a counter sale of 50 lines, priced, paid in cash into an open
// drawer session, to a known customer: one whole transaction per iteration
// (checks, the prices again from the books' list and the stock of each line,
// number, document, 50 costed movements, priced lines, journal fact, outbox
// entry and receipt), on books that grow by one sale each time, beside a
// catalogue of 50 products or of 50,000 more: the sale reads only its own.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "bench/support.hpp"
#include "hub/sale_posting.hpp"
#include "hub/store.hpp"
#include "hub/values.hpp"
#include "tests/hub/scheme.hpp"

namespace {

using bench_support::Folder;
using bench_support::must;

constexpr int kLines = 50;

hub::IdBytes id_no(std::uint64_t n) {
  char text[37];
  std::snprintf(text, sizeof text, "0190f5c2-7b1e-7a3c-8d4e-%012llx", static_cast<unsigned long long>(n));
  return kernel::Id<void>::parse(text)->bytes();
}

kernel::money::Money da(std::int64_t minor) { return {minor, *kernel::money::Currency::make("DZD", 2)}; }

using hub::testing::default_scheme;

// Products 1..50 with a unit level at 150.00, a costed valuation and the
// stock they hold in depot 100, and `more` products beside them; depot 100,
// customer 101, and the drawer's open session.
void seed(hub::Store& store, int more = 0) {
  auto& conn = store.connection();
  must(conn.execute_batch("BEGIN").has_value(), "begin");
  for (int p = 1; p <= kLines + more; ++p) {
    const std::string id = hub::id_text(id_no(p));
    const std::string sql = "INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES ('" + id +
                            "', 'P', 'P', 'TVA19', 0);"
                            "INSERT INTO product_levels VALUES ('" + id + "', 0, 'U', 1000);"
                            "INSERT INTO prices VALUES ('" + id + "', 'U', 1000, 15000, 'DZD');"
                            "INSERT INTO valuation VALUES ('" + id + "', 1000000000, 1500000, 'DZD', 2, 1);"
                            "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)"
                            " VALUES ('" + hub::id_text(id_no(500'000 + p)) + "', '" + id + "', '" +
                            hub::id_text(id_no(100)) + "', 'receipt', 1000000000, '" + hub::id_text(id_no(103)) +
                            "', 0);";
    must(conn.execute_batch(sql.c_str()).has_value(), "product");
  }
  const std::string sql = "INSERT INTO warehouses (id, name, active, created_ms, kind) VALUES ('" +
                          hub::id_text(id_no(100)) + "', 'Depot', 1, 0, 'depot');"
                          "INSERT INTO partners (id, kind, name, terms, created_ms) VALUES ('" +
                          hub::id_text(id_no(101)) + "', 'customer', 'Client', 'unlimited', 0);"
                          "INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency)"
                          " VALUES ('" + hub::id_text(id_no(102)) + "', 'COMPTOIR-1', 'owner', 0, 0, 'DZD');"
                          "COMMIT";
  must(conn.execute_batch(sql.c_str()).has_value(), "books");
}

// Sale number `n`: every product once, 3 units at 150.00, VAT 19 %.
hub::SaleRecord sale(std::uint64_t n) {
  const std::uint64_t base = 1'000'000 + n * 64;
  hub::SaleRecord s{id_no(base),  id_no(base + 1), "DEMO1", kernel::day::Day{19800}, id_no(100), da(0),
                    id_no(101),   {},              {},      hub::SalePricing{}};
  std::int64_t nets = 0;
  for (int p = 1; p <= kLines; ++p) {
    s.lines.push_back({id_no(base + 2 + static_cast<std::uint64_t>(p)), id_no(p), 3000});
    s.pricing->priced.push_back({*kernel::ids::ProductId::from_bytes(id_no(p)), "U", kernel::Qty{3000}, da(15000),
                                 da(45000), "TVA19"});
    nets += 45000;
  }
  const std::int64_t tax = nets * 19 / 100;
  s.pricing->taxes.push_back({"TVA19", 1900, da(nets), da(tax)});
  s.total = da(nets + tax);
  s.payments.push_back({s.total, payment::Cash{}});
  return s;
}

// The counter's checks: its pack, its stock policy.
const pricing::CountryPack kPack{1,
                                 "XX",
                                 *kernel::money::Currency::make("DZD", 2),
                                 {{"TVA19", 1900}},
                                 pricing::TaxBasis::per_rate_total,
                                 kernel::money::Rounding::half_away_from_zero,
                                 kernel::money::Rounding::half_away_from_zero};

void BM_PostSaleOf50Lines(benchmark::State& state) {
  Folder folder;
  auto store = hub::open_store(folder.path / "hub.sqlite");
  must(store.has_value(), "open");
  seed(*store, static_cast<int>(state.range(0)));
  const auto numbering = default_scheme();
  const std::optional<std::string> drawer = "COMPTOIR-1";
  const hub::SaleChecks checks{&kPack, inventory::Policy::approve};
  std::uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const hub::SaleRecord record = sale(n++);
    state.ResumeTiming();
    auto posted = hub::post_sale(*store, numbering, record, drawer, checks);
    must(posted.has_value() && !posted->replayed, "post");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLines);
}
BENCHMARK(BM_PostSaleOf50Lines)->Arg(0)->Arg(50'000)->ArgName("more_products")->Unit(benchmark::kMillisecond);

// The same sale sent again: answered from its receipt.
void BM_ReplaySaleOf50Lines(benchmark::State& state) {
  Folder folder;
  auto store = hub::open_store(folder.path / "hub.sqlite");
  must(store.has_value(), "open");
  seed(*store);
  const auto numbering = default_scheme();
  const std::optional<std::string> drawer = "COMPTOIR-1";
  const hub::SaleRecord record = sale(0);
  must(hub::post_sale(*store, numbering, record, drawer).has_value(), "first post");
  for (auto _ : state) {
    auto posted = hub::post_sale(*store, numbering, record, drawer);
    must(posted.has_value() && posted->replayed, "replay");
  }
}
BENCHMARK(BM_ReplaySaleOf50Lines)->Unit(benchmark::kMicrosecond);

}  // namespace
