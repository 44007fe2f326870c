/*
 * Seeds demo books with three fixed products, their prices and their first stock, and can run
 * again at each start without adding any of them twice. opening_stock first decides whether the
 * catalogue is still made up of starter products, then adds the missing ones through
 * starter_record and save_prices, then records one stock movement per product. Products, movements
 * and the shared command carry fixed ids, so a later run recognises what an earlier one wrote. The
 * table holds plain text that is parsed on the way in, and a value that does not parse ends the
 * run with a short error code.
 */
#include "desktop/commands/starter_catalogue.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "desktop/commands/ceiling.hpp"
#include "desktop/commands/common.hpp"
#include "desktop/commands/form_text.hpp"
#include "domain/inventory/unit_cost.hpp"
#include "hub/catalogue.hpp"
#include "hub/general.hpp"
#include "hub/prices.hpp"
#include "hub/product_table.hpp"
#include "hub/stock.hpp"

namespace desktop {
namespace {

using kernel::ids::ProductId;

struct StarterLevel {
  const char* code;
  const char* per;  // base units, quantity text
};
struct StarterBarcode {
  const char* code;
  const char* level;
};
struct StarterBreak {
  const char* level;
  const char* from;  // quantity text
  const char* unit;  // amount text in the settings' currency
};
// The fixed id is what marks a product as a starter, so changing it makes books seeded earlier
// look like the owner's own catalogue. Barcodes and breaks name a level by its code, which has to
// match an entry in levels: a break with another code is passed over when prices are saved.
struct StarterProduct {
  const char* id;
  const char* name_fr;
  const char* name_ar;
  bool decimal;
  std::vector<StarterLevel> levels;
  std::vector<StarterBarcode> barcodes;
  std::vector<StarterBreak> breaks;  // grouped by level
  const char* movement;              // id of its starting stock movement
  const char* stock;                 // base units, quantity text
  const char* cost;                  // what one base unit cost, amount text: 80 % of its first price, as the demo buys
};

constexpr const char* kStarterCommand = "019ad000-0000-7000-8000-000000000500";

const std::vector<StarterProduct>& starter_products() {
  static const std::vector<StarterProduct> products = {
      {"019ad000-0000-7000-8000-000000000001",
       "Eau minérale 1,5 L",
       "مياه معدنية 1,5 ل",
       false,
       {{"bottle", "1"}, {"pack", "6"}},
       {{"6130000000011", "bottle"}, {"6130000000028", "pack"}},
       {{"bottle", "1", "50"}, {"pack", "1", "270"}, {"pack", "10", "255"}},
       "019ad000-0000-7000-8000-000000000501",
       "120",
       "40"},
      {"019ad000-0000-7000-8000-000000000002",
       "Sucre blanc",
       "سكر أبيض",
       true,
       {{"kg", "1"}, {"sack", "25"}},
       {{"6130000000035", "sack"}},
       {{"kg", "1", "110"}, {"sack", "1", "2500"}},
       "019ad000-0000-7000-8000-000000000502",
       "400",
       "88"},
      {"019ad000-0000-7000-8000-000000000003",
       "Huile de table 5 L",
       "زيت المائدة 5 ل",
       false,
       {{"can", "1"}},
       {{"6130000000042", "can"}},
       {{"can", "1", "1200"}, {"can", "12", "1150"}},
       "019ad000-0000-7000-8000-000000000503",
       "30",
       "960"},
  };
  return products;
}

// Turns a table row into the catalogue's record, with "std" as the VAT class, the one code the
// counter's tax pack holds. A bad id returns "id" and a bad level size "qty", before this product
// is saved. Prices are not part of the record; opening_stock saves them apart.
tl::expected<hub::catalogue::ProductRecord, std::string> starter_record(const StarterProduct& starter) {
  auto id = ProductId::parse(starter.id);
  if (!id) return tl::unexpected(std::string("id"));
  hub::catalogue::ProductRecord record{*id, starter.name_fr, starter.name_ar, "std", starter.decimal, {}, {}};
  for (const auto& level : starter.levels) {
    auto per = kernel::Qty::parse(level.per);
    if (!per) return tl::unexpected(std::string("qty"));
    record.levels.push_back({level.code, *per});
  }
  for (const auto& barcode : starter.barcodes) record.barcodes.push_back({barcode.code, barcode.level});
  return record;
}

}  // namespace

tl::expected<bool, std::string> opening_stock(hub::Store& books, const HubConfig& settings) {
  if (!settings.demo) return false;
  const auto& starters = starter_products();
  // Ids are unique: more products than starters is a catalogue of the
  // owner's own, told without reading a large one whole at every start.
  auto more = hub::catalogue::holds_more_products_than(books.connection(), starters.size());
  if (!more) return tl::unexpected(error_text(more.error()));
  if (*more) return false;
  auto stored = hub::catalogue::all_products(books.connection());
  if (!stored) return tl::unexpected(error_text(stored.error()));
  auto is_starter = [&](const ProductId& id) {
    const std::string text = id.to_string();
    return std::any_of(starters.begin(), starters.end(), [&](const auto& s) { return text == s.id; });
  };
  // With two starters and one product of the owner's, the count of three passes the check above,
  // and it is this id test that stops the seeding.
  for (const auto& product : *stored) {
    if (!is_starter(product.id)) return false;
  }
  auto currency = settings_currency(settings);
  if (!currency) return tl::unexpected(std::string("currency"));

  bool created = false;
  for (const auto& starter : starters) {
    auto record = starter_record(starter);
    if (!record) return tl::unexpected(record.error());
    // The list was read before the loop, which is enough because the starters have distinct ids.
    const bool held = std::any_of(stored->begin(), stored->end(), [&](const auto& p) { return p.id == record->id; });
    if (held) continue;
    if (auto saved = hub::catalogue::save_product_only(books, *record); !saved) {
      return tl::unexpected(error_text(saved.error()));
    }
    for (const auto& level : starter.levels) {
      std::vector<hub::catalogue::PriceBreak> breaks;
      for (const auto& b : starter.breaks) {
        // The string_view makes this compare characters; two plain pointers would be compared by
        // address.
        if (std::string_view(b.level) != level.code) continue;
        auto from = kernel::Qty::parse(b.from);
        if (!from) return tl::unexpected(std::string("qty"));
        auto unit = kernel::money::Money::parse(b.unit, *currency);
        if (!unit) return tl::unexpected(std::string("money"));
        breaks.push_back({*from, *unit});
      }
      // Prices are saved level by level: for the water, one break for the bottle and two for the
      // pack.
      if (breaks.empty()) continue;
      if (auto saved = hub::catalogue::save_prices(books, record->id, level.code, breaks, *currency); !saved) {
        return tl::unexpected(error_text(saved.error()));
      }
    }
    created = true;
  }

  auto warehouse = parse_id(settings.warehouse);
  if (!warehouse) return tl::unexpected(std::string("warehouse"));
  // Runs over all the starters, not just those created above, so stock missing from an earlier run
  // is still recorded.
  for (const auto& starter : starters) {
    auto movement = parse_id(starter.movement);
    auto product = parse_id(starter.id);
    auto command = parse_id(kStarterCommand);
    if (!movement || !product || !command) return tl::unexpected(std::string("id"));
    auto qty = kernel::Qty::parse(starter.stock);
    if (!qty || !within_ceiling(*qty)) return tl::unexpected(std::string("qty"));
    // Valued from the start: the valuation then holds what the movements
    // hold, and the first purchase averages with it.
    auto paid = kernel::money::Money::parse(starter.cost, *currency);
    if (!paid) return tl::unexpected(std::string("money"));
    // The cost is stated for 1000 thousandths, that is one base unit, so 40 for the water is the
    // cost of one bottle.
    auto cost = inventory::unit_cost(*paid, 1000);
    if (!cost) return tl::unexpected(std::string("money"));
    // Recorded at an earlier start: left as it is, even when the counter has
    // since moved to another warehouse.
    auto earlier = hub::query_movement(books.connection(), id_text(*movement));
    if (!earlier) return tl::unexpected(error_text(earlier.error()));
    if (*earlier) continue;
    if (auto recorded =
            hub::record_stock_movement(books, *movement, *product, *warehouse, qty->milli, *command, *cost);
        !recorded) {
      return tl::unexpected(error_text(recorded.error()));
    }
  }
  // Tells of products, not stock: a run that records just a missing movement returns false.
  return created;
}

}  // namespace desktop
