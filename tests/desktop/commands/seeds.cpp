/*
 * Puts a started hub into a known state, chosen by the name a test gives. run_seed() finds the
 * name in a fixed table, takes the books' lock and hands the store, the settings and the hub's
 * wall time to the matching function. The hub must be set up first, since an empty slot is a
 * failure. counter_shelf writes through the hub's own save functions under fixed ids, and stops at
 * the first refusal, whose text becomes the test's failure message.
 */
#include "tests/desktop/commands/seeds.hpp"

#include <functional>
#include <map>
#include <mutex>

#include "desktop/commands/catalogue.hpp"
#include "desktop/commands/starter_catalogue.hpp"
#include "hub/catalogue.hpp"
#include "hub/partners.hpp"
#include "hub/promotions.hpp"
#include "hub/stock.hpp"
#include "hub/values.hpp"
#include "hub/warehouses.hpp"

namespace korvane_test {
namespace {

using kernel::Qty;
using kernel::money::Money;

// What a seed gets: the books (locked by the runner) and the settings.
using SeedFn = std::function<::testing::AssertionResult(hub::Store&, desktop::HubConfig&, std::int64_t now_ms)>;

// Turns a hub result into a test result. It fits a type that tests as true on success and whose
// error hub::debug_text can print; `what` names the step that failed.
template <class T>
::testing::AssertionResult ok(const T& result, const char* what) {
  if (result) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ": " << hub::debug_text(result.error());
}

// The text must be a well-formed id of that kind, because the parse result is dereferenced without
// a check.
template <class Id>
Id id(std::string_view text) {
  return *Id::parse(text);
}
// Stock movements take raw id bytes. ProductId serves only as the parser here, for movement,
// source and warehouse ids too.
hub::IdBytes bytes(std::string_view text) { return id<kernel::ids::ProductId>(text).bytes(); }

// The counter's shelf: water by the bottle and by the pack of six, coffee by
// the packet, sugar without a price; two customers, a supplier, a van.
::testing::AssertionResult counter_shelf(hub::Store& books, desktop::HubConfig& config, std::int64_t now_ms) {
  // Two decimals, so amounts below are in hundredths: 5000 is 50.00 DZD.
  const auto dzd = *kernel::money::Currency::make("DZD", 2);
  const auto dinars = [&](std::int64_t minor) { return Money{minor, dzd}; };
  using hub::catalogue::ProductRecord;
  // Quantities are in thousandths: Qty{1000} is one bottle and the pack's Qty{6000} is six. Each
  // level has its own barcode.
  const ProductRecord water{id<kernel::ids::ProductId>("019b0000-0000-7000-8000-0000000000a1"),
                            "Eau minérale 1,5 L",
                            "مياه معدنية 1.5 ل",
                            "std",
                            false,
                            {{"U", Qty{1000}}, {"P6", Qty{6000}}},
                            {{"6130000000011", "U"}, {"6130000000066", "P6"}}};
  const ProductRecord coffee{id<kernel::ids::ProductId>("019b0000-0000-7000-8000-0000000000a2"),
                             "Café moulu 250 g", "قهوة مطحونة", "std", false, {{"U", Qty{1000}}}, {}};
  const ProductRecord sugar{id<kernel::ids::ProductId>("019b0000-0000-7000-8000-0000000000a3"),
                            "Sucre 1 kg", "سكر", "std", true, {{"KG", Qty{1000}}}, {}};
  // A bottle costs 50.00, or 45.00 from twelve on. The pack's 270.00 equals six bottles at the
  // lower price.
  auto r = ok(hub::catalogue::save_product(
                  books, water,
                  {{"U", {{Qty{1000}, dinars(5000)}, {Qty{12000}, dinars(4500)}}}, {"P6", {{Qty{1000}, dinars(27000)}}}},
                  dzd, true, 24000, std::nullopt),
              "water");
  if (!r) return r;
  // The if assigns to the r declared above, so a single variable carries each step's result and
  // the first failure is returned as it is.
  if (r = ok(hub::catalogue::save_product(books, coffee, {{"U", {{Qty{1000}, dinars(35000)}}}}, dzd, false, 0,
                                          std::nullopt),
             "coffee");
      !r)
    return r;
  // An empty price list still saves the product. Sugar gets no stock movement below either.
  if (r = ok(hub::catalogue::save_product(books, sugar, {}, dzd, false, 0, std::nullopt), "sugar"); !r) return r;

  // The counter's id comes from the settings, so the stock lands in the warehouse this hub is
  // configured with.
  const auto counter = id<hub::warehouses::WarehouseId>(config.warehouse).bytes();
  const auto source = bytes("019b0000-0000-7000-8000-0000000000f0");
  // 100000 is 100 bottles. Each movement has its own id, while the source id is the same for all
  // three.
  if (r = ok(hub::record_stock_movement(books, bytes("019b0000-0000-7000-8000-0000000000f1"), water.id.bytes(),
                                        counter, 100000, source),
             "water stock");
      !r)
    return r;
  if (r = ok(hub::record_stock_movement(books, bytes("019b0000-0000-7000-8000-0000000000f2"), coffee.id.bytes(),
                                        counter, 20000, source),
             "coffee stock");
      !r)
    return r;

  using hub::warehouses::WarehouseForm;
  using hub::warehouses::WarehouseId;
  // Camion 2 differs from Camion 1 only in the first flag, Réserve only in the second, so the
  // effect of either flag can be seen alone.
  for (const WarehouseForm& place :
       {WarehouseForm{id<WarehouseId>("019b0000-0000-7000-8000-0000000000b1"), "Camion 1", true, true},
        WarehouseForm{id<WarehouseId>("019b0000-0000-7000-8000-0000000000b2"), "Camion 2", false, true},
        WarehouseForm{id<WarehouseId>("019b0000-0000-7000-8000-0000000000b3"), "Réserve", true, false}}) {
    if (r = ok(hub::warehouses::save(books, place, now_ms), "warehouse"); !r) return r;
  }
  // Thirty bottles go to Camion 1, on top of the hundred at the counter.
  if (r = ok(hub::record_stock_movement(books, bytes("019b0000-0000-7000-8000-0000000000f3"), water.id.bytes(),
                                        bytes("019b0000-0000-7000-8000-0000000000b1"), 30000, source),
             "van stock");
      !r)
    return r;

  using hub::partners::PartnerKind;
  using hub::partners::PartnerRecord;
  // The customers cover the three credit terms: a limit of 1000.00 DZD, cash only and unlimited.
  // The last one differs by its final flag, the only false in the list.
  const PartnerRecord partners[] = {
      {hub::partners::Limit{dinars(100000)}, "019b0000-0000-7000-8000-0000000000c1", "Épicerie Nour", "0550 12 34 56",
       "12 rue Didouche Mourad, Alger", "000216001234567", "", "16/00-1234567B21", "", PartnerKind::customer, true},
      {hub::partners::CashOnly{}, "019b0000-0000-7000-8000-0000000000c2", "Kiosque Amel", "", "", "", "", "", "",
       PartnerKind::customer, true},
      {hub::partners::Unlimited{}, "019b0000-0000-7000-8000-0000000000c3", "Superette El Baraka", "", "", "", "", "",
       "", PartnerKind::customer, true},
      {hub::partners::CashOnly{}, "019b0000-0000-7000-8000-0000000000d1", "Sarl Eaux du Djurdjura", "", "", "", "",
       "", "", PartnerKind::supplier, true},
      {hub::partners::Unlimited{}, "019b0000-0000-7000-8000-0000000000c4", "Client parti", "", "", "", "", "", "",
       PartnerKind::customer, false},
  };
  for (const auto& p : partners) {
    if (r = ok(hub::partners::set_terms(books, p, now_ms), "partner"); !r) return r;
  }

  // Coffee: one free packet for five, from today on; water by the pack: ended yesterday.
  const std::int32_t today = hub::day_of_ms(now_ms);
  using hub::promotions::PromotionId;
  using hub::promotions::PromotionRow;
  // Days are counted from the hub's clock when the seed runs. At the fixture's starting time today
  // is 20454: coffee's offer starts there with no end, and water's runs from 20424 to 20453.
  // Moving the clock afterwards does not move them.
  for (const PromotionRow& promotion :
       {PromotionRow{id<PromotionId>("019b0000-0000-7000-8000-0000000000e1"), coffee.id, "U", 5000, 1000, today,
                     std::nullopt, true},
        PromotionRow{id<PromotionId>("019b0000-0000-7000-8000-0000000000e2"), water.id, "P6", 2000, 1000, today - 30,
                     today - 1, true}}) {
    if (r = ok(hub::promotions::save(books, promotion, now_ms), "promotion"); !r) return r;
  }
  return ::testing::AssertionSuccess();
}

// std::less<> lets find() take a string_view without building a string. The table is built on the
// first call and shared by later ones.
const std::map<std::string, SeedFn, std::less<>>& seeds() {
  static const std::map<std::string, SeedFn, std::less<>> table = {
      {"counter_shelf", counter_shelf},
      // What start-up gives fresh demo books: the starter catalogue and its stock.
      {"opening_stock",
       [](hub::Store& books, desktop::HubConfig& config, std::int64_t) {
         // This error is streamed as it is, so the result does not go through ok().
         auto seeded = desktop::opening_stock(books, config);
         if (!seeded) return ::testing::AssertionFailure() << seeded.error();
         return ::testing::AssertionSuccess();
       }},
      // Books without the tax pack.
      {"real_books",
       [](hub::Store&, desktop::HubConfig& config, std::int64_t) {
         // Only the flag in the running state's settings changes; the books keep their rows.
         config.demo = false;
         return ::testing::AssertionSuccess();
       }},
  };
  return table;
}

}  // namespace

::testing::AssertionResult run_seed(Hub& hub, std::string_view name) {
  // The match is exact: a trailing space in a scenario's seed line makes the name unknown.
  auto it = seeds().find(name);
  if (it == seeds().end()) return ::testing::AssertionFailure() << "no seed named " << name;
  auto state = hub.slot.get();
  if (!state) return ::testing::AssertionFailure() << "the state is not placed";
  // Held until the seed returns, so a seed must not take this lock itself: a std::mutex cannot be
  // locked twice by one thread.
  std::lock_guard<std::mutex> books(state->books->lock);
  return it->second(state->books->store, state->config, desktop::now_ms(hub.clock));
}

}  // namespace korvane_test
