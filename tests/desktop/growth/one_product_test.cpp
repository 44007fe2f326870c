// The product form's check and the shelf label read one product's own rows
// instead of the whole catalogue: that item is the listing's, field for
// field but the stock on hand, for products of every shape; only the id's
// own text finds it.
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/commands/catalogue.hpp"
#include "desktop/startup/state.hpp"
#include "records/catalogue_answers.hpp"
#include "tests/desktop/commands/hub_fixture.hpp"
#include "tests/desktop/commands/seeds.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

// Every field of an item.
json shown(const desktop::dto::CatalogueProductDto& item) {
  json prices = json::array();
  for (const auto& p : item.prices) prices.push_back({p.level, p.min, p.unit});
  json returnables = json::array();
  for (const auto& [level, returnable, per] : item.returnables) returnables.push_back({level, returnable, per});
  return {{"id", item.id},           {"name_fr", item.name_fr}, {"name_ar", item.name_ar},
          {"barcodes", item.barcodes}, {"levels", item.levels},   {"on_hand", item.on_hand},
          {"prices", prices},          {"barcode_levels", item.barcode_levels},
          {"vat", item.vat},           {"decimal", item.decimal}, {"minimum", item.minimum.value_or("none")},
          {"returnables", returnables}};
}

TEST(OneProduct, IsTheListingsItemButItsStock) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  ASSERT_TRUE(run_seed(hub, "counter_shelf"));
  ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
  const Answer crate = hub.call("hub_save_returnable",
                                R"({"form":{"id":null,"name_fr":"Casier 24","name_ar":"صندوق 24","active":true}})");
  ASSERT_TRUE(crate.ok) << crate.text;
  // Returnable links, extra barcodes, breaks on two levels, a minimum.
  const Answer saved = hub.call(
      "hub_save_product",
      R"({"form":{"id":null,"name_fr":"Limonade","name_ar":"ليموناضة","vat":"std","decimal":false,"levels":[{"code":"U","per":"1","barcode":"2000000000017"},{"code":"C24","per":"24","barcode":""}],"prices":[{"level":"U","min":"12","unit":"40.00"},{"level":"C24","min":"1","unit":"900.00"},{"level":"U","min":"1","unit":"45.00"}],"extra_barcodes":[["X-1","C24"]],"minimum":"48","returnables":[["C24",)" +
          crate.text + R"(,1]]}})");
  ASSERT_TRUE(saved.ok) << saved.text;

  auto state = hub.slot.get();
  std::lock_guard<std::mutex> held(state->books->lock);
  auto listing = desktop::catalogue(state->books->store, state->config);
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_GE(listing->items.size(), 4u);
  for (auto item : listing->items) {
    auto one = desktop::catalogue_product(state->books->store, state->config, item.id);
    ASSERT_TRUE(one) << one.error();
    ASSERT_TRUE(*one) << item.id;
    item.on_hand.clear();
    EXPECT_EQ(shown(**one), shown(item)) << item.id;
  }
  for (const std::string other : {"019B0000-0000-7000-8000-0000000000A1", "019b0000-0000-7000-8000-0000000000ff",
                                  "not an id"}) {
    auto none = desktop::catalogue_product(state->books->store, state->config, other);
    ASSERT_TRUE(none) << none.error();
    EXPECT_FALSE(*none) << other;
  }
}

}  // namespace
}  // namespace korvane_test
