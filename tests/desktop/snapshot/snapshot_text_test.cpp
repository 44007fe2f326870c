// The counter's snapshot is written straight into text from the catalogue
// reads: its members must stay what a tree of the same values writes (keys
// in ascending order at every level), its lists in catalogue order, and the
// names keyed by id in ascending order whatever order the products came in.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "desktop/startup/state.hpp"
#include "desktop/commands/catalogue.hpp"
#include "hub/catalogue.hpp"
#include "hub/returnables.hpp"
#include "tests/desktop/commands/hub_fixture.hpp"
#include "tests/desktop/commands/seeds.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;
using kernel::Qty;
using kernel::money::Money;

// The text of one member of an answer as it was sent.
std::string member_text(const std::string& answer, const std::string& key, const std::string& next) {
  const std::string open = "\"" + key + "\":";
  const std::size_t from = answer.find(open) + open.size();
  const std::size_t to = answer.find(",\"" + next + "\":", from);
  return answer.substr(from, to - from);
}

class SnapshotText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub.set_up());
    ASSERT_TRUE(run_seed(hub, "counter_shelf"));
    ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
    // Products saved after the shelf's, with ids that sort before and among
    // theirs, levels priced out of code order, names that need escapes.
    auto state = hub.slot.get();
    std::lock_guard<std::mutex> lock(state->books->lock);
    const auto dzd = *kernel::money::Currency::make("DZD", 2);
    const auto save = [&](const char* id, std::string name, std::vector<inventory::Level> levels,
                          std::vector<hub::catalogue::LevelPrices> prices) {
      const hub::catalogue::ProductRecord p{*kernel::ids::ProductId::parse(id), std::move(name), "اسم \"مقتبس\"",
                                            "std", false, std::move(levels), {}};
      ASSERT_TRUE(hub::catalogue::save_product(state->books->store, p, prices, dzd, false, 0, std::nullopt));
    };
    save("019a0000-0000-7000-8000-000000000009", "Jus \"pur\" \\ 1 L", {{"U", Qty{1000}}, {"C", Qty{12000}}},
         {{"U", {{Qty{1000}, Money{15000, dzd}}}}, {"C", {{Qty{1000}, Money{170000, dzd}}, {Qty{5000}, Money{160000, dzd}}}}});
    save("019a0000-0000-7000-8000-000000000001", "Sel\tfin", {{"U", Qty{1000}}}, {});
  }
  Hub hub;
};

TEST_F(SnapshotText, MembersAreWhatATreeWritesInCatalogueOrder) {
  for (const char* args : {R"({"van":null})", R"({"van":"019b0000-0000-7000-8000-0000000000b1"})"}) {
    auto answer = hub.call("hub_snapshot", args);
    ASSERT_TRUE(answer.ok) << answer.text;
    const std::string snapshot = member_text(answer.text, "snapshot", "names");
    const std::string names = member_text(answer.text, "names", "version");
    EXPECT_EQ(snapshot, json::parse(snapshot).dump()) << args;
    EXPECT_EQ(names, json::parse(names).dump()) << args;

    const json parsed = json::parse(answer.text);
    const json& s = parsed.at("snapshot");
    std::vector<std::string> order;
    for (const auto& p : s.at("products")) order.push_back(p.at("id"));
    const std::vector<std::string> catalogue = {
        "019b0000-0000-7000-8000-0000000000a1", "019b0000-0000-7000-8000-0000000000a2",
        "019b0000-0000-7000-8000-0000000000a3", "019a0000-0000-7000-8000-000000000009",
        "019a0000-0000-7000-8000-000000000001"};
    EXPECT_EQ(order, catalogue) << args;
    std::vector<std::string> stocked;
    for (const auto& row : s.at("on_hand")) stocked.push_back(row.at(0));
    EXPECT_EQ(stocked, catalogue) << args;
    EXPECT_EQ(s.at("on_hand").at(3).at(1), "0") << "no movement at all";
    std::string priced;
    for (const auto& e : s.at("prices").at("entries")) {
      priced += e.at("product").get<std::string>().substr(34) + "/" + e.at("level").get<std::string>() + " ";
    }
    EXPECT_EQ(priced, "a1/P6 a1/U a2/U 09/C 09/U ") << args;
    EXPECT_EQ(parsed.at("names").size(), 5u);
    EXPECT_EQ(parsed.at("names").at("019a0000-0000-7000-8000-000000000009").at(0), "Jus \"pur\" \\ 1 L");
  }
}

// The catalogue's answer is written item by item as the items are built: it
// must be the text of the listing record, fingerprint and all, whatever an
// item carries (a minimum, a container link, breaks at two levels, none).
TEST_F(SnapshotText, TheCatalogueAnswerIsTheListingWritten) {
  {
    auto state = hub.slot.get();
    std::lock_guard<std::mutex> lock(state->books->lock);
    auto& books = state->books->store;
    const auto dzd = *kernel::money::Currency::make("DZD", 2);
    const std::string crate = "019c0000-0000-7000-8000-0000000000c1";
    ASSERT_TRUE(hub::returnables::save(books, {crate, "Casier", "صندوق", true}));
    const hub::catalogue::ProductRecord gas{*kernel::ids::ProductId::parse("019a0000-0000-7000-8000-000000000005"),
                                            "Gaz 13 kg", "غاز", "std", true, {{"U", Qty{1000}}}, {{"6130000000005", "U"}}};
    ASSERT_TRUE(hub::catalogue::save_product(books, gas, {{"U", {{Qty{1000}, Money{95000, dzd}}}}}, dzd, true, 2500,
                                             std::vector<hub::returnables::ReturnableLink>{{"U", crate, 1}}));
  }
  const auto answer = hub.call("hub_catalogue", "{}");
  ASSERT_TRUE(answer.ok) << answer.text;
  auto state = hub.slot.get();
  std::lock_guard<std::mutex> lock(state->books->lock);
  const auto listing = desktop::catalogue(state->books->store, state->config);
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->items.size(), 6u);
  const auto written = desktop::dto::write_answer(*listing);
  ASSERT_TRUE(written);
  EXPECT_EQ(answer.text, *written);
  const json parsed = json::parse(answer.text);
  EXPECT_EQ(parsed.at("items").at(5).at("minimum"), "2.5");
  EXPECT_EQ(parsed.at("items").at(5).at("returnables").size(), 1u);
  EXPECT_EQ(parsed.at("items").at(3).at("prices").size(), 3u) << "two levels' breaks";
  EXPECT_EQ(parsed.at("items").at(4).at("prices").size(), 0u);
}

}  // namespace
}  // namespace korvane_test
