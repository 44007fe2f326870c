#pragma once
// What the benchmarks of whole commands share: a call through the
// dispatcher, and the books of a set-up hub under their lock. The store
// benchmarks keep to bench/support.hpp.

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support.hpp"
#include "desktop/dispatch/dispatcher.hpp"
#include "desktop/startup/state.hpp"
#include "hub/catalogue.hpp"
#include "hub/stock.hpp"
#include "hub/store.hpp"
#include "hub/warehouses.hpp"

namespace bench_support {

// The answer's text; a refused call stops the benchmark.
inline std::string call(const desktop::Dispatcher& dispatcher, const std::string& name, nlohmann::json args) {
  std::string out;
  bool ok = false;
  desktop::answer_call(dispatcher, name, std::move(args), false, [&](bool good, std::string text) {
    ok = good;
    out = std::move(text);
  });
  if (!ok) throw std::runtime_error(name + ": " + out);
  return out;
}

// f(books, settings) with the books' lock held.
template <class F>
void with_books(desktop::StateSlot& slot, F&& f) {
  auto state = slot.get();
  std::lock_guard<std::mutex> lock(state->books->lock);
  f(state->books->store, state->config);
}

// The id text of the n-th thing of a `kind` (products are kind 1).
inline std::string bench_uuid(long n, int kind) {
  char text[40];
  std::snprintf(text, sizeof text, "019b%04x-0000-7000-8000-%012lx", kind, n);
  return text;
}

// `count` products, each with a unit and a pack of six, a barcode per level
// and one price per level, and 1,000 units received in the counter warehouse.
inline void seed_catalogue(hub::Store& books, const desktop::HubConfig& config, int count) {
  using kernel::Qty;
  const auto dzd = *kernel::money::Currency::make("DZD", 2);
  std::vector<hub::catalogue::CatalogueImportRow> rows;
  rows.reserve(count);
  for (int i = 0; i < count; ++i) {
    hub::catalogue::ProductRecord product{*kernel::ids::ProductId::parse(bench_uuid(i, 1)),
                                          "Produit numéro " + std::to_string(i),
                                          "منتج " + std::to_string(i),
                                          "std",
                                          false,
                                          {{"U", Qty{1000}}, {"P6", Qty{6000}}},
                                          {{std::to_string(2000000000000 + 2 * i), "U"},
                                           {std::to_string(2000000000001 + 2 * i), "P6"}}};
    rows.push_back({std::move(product),
                    {{"U", {{Qty{1000}, kernel::money::Money{5000, dzd}}}},
                     {"P6", {{Qty{1000}, kernel::money::Money{27000, dzd}}}}}});
  }
  must(hub::catalogue::import_product(books, rows, dzd).has_value(), "import");
  const auto counter = *hub::warehouses::WarehouseId::parse(config.warehouse);
  auto tx = hub::begin_immediate(books);
  must(tx.has_value(), "begin");
  const auto source = *kernel::ids::ProductId::parse(bench_uuid(0, 0xf));
  for (int i = 0; i < count; ++i) {
    const hub::MovementRecord receipt{kernel::ids::ProductId::parse(bench_uuid(i, 0xe))->bytes(),
                                      rows[i].product.id.bytes(),
                                      counter.bytes(),
                                      hub::MovementKind::receipt,
                                      1'000'000,
                                      source.bytes(),
                                      static_cast<std::uint32_t>(i),
                                      {}};
    must(hub::insert_movement(books, receipt).has_value(), "receipt");
  }
  must(hub::commit(std::move(*tx)).has_value(), "commit");
}

}  // namespace bench_support
