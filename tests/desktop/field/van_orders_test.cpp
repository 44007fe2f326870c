// A van's round through the phone: its goods leave the books once, whether
// the van is counted before its order reaches the counter, while the order
// sits there, or after its sale; its sale on account is posted past the
// customer's limit, and only a sale the books know as a van order is.
#include <gtest/gtest.h>

#include "tests/desktop/field/field_fixture.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;
using fake_relay::Switch;

constexpr const char* kOrder = "01890a5d-ac96-774b-bcce-b302099a8057";

std::string claim(const std::string& van) {
  return json{{"order", kOrder}, {"van", van}}.dump();
}

class VanOrders : public ::testing::Test {
 protected:
  void SetUp() override {
    // A walk-in customer at the counter takes one bottle from the van.
    ASSERT_TRUE(f.sell(f.next_command(), f.van, 1).ok);
    ASSERT_EQ(f.van_water(), "9");
  }
  // The order at the counter and its sale from the van, under the order's command.
  CloudAnswer sell_order(const std::string& payment = "cash", std::optional<std::string> customer = std::nullopt) {
    const json claimed = f.ok("hub_claim_order", claim(f.van));
    EXPECT_EQ(claimed.at("done"), nullptr);
    return f.sell(claimed.at("command"), f.van, 3, payment, customer);
  }
  FieldHub f;
};

TEST_F(VanOrders, CountedBeforeItsOrderCameTheGoodsLeaveOnce) {
  // The rep sold 3 on the round; the relay holds the order back (503) while
  // the van, holding 6, is counted: the count books the 3 missing.
  f.relay.seed(json{{"orders", json::array({f.van_order(kOrder, 3, "cash", "180.00")})}});
  f.relay.add_switch(Switch{.match = "/v1/orders", .method = "GET", .times = 1, .status = 503});
  EXPECT_EQ(f.call("hub_orders").text, "cloud");
  ASSERT_TRUE(f.count_van("9", 6).ok);
  EXPECT_EQ(f.van_water(), "6");

  // The order comes: its sale takes the 3 back from the count's shortage.
  const CloudAnswer sold = sell_order();
  ASSERT_TRUE(sold.ok) << sold.text;
  EXPECT_EQ(f.van_water(), "6");
  EXPECT_EQ(f.van_movements(), (std::vector<std::string>{"transfer_in 10", "sale -1", "count -3", "sale -3", "count 3"}));
  const json orders = f.ok("hub_van_orders", json{{"van", f.van}}.dump());
  EXPECT_EQ(orders.at("open"), json::array());
  ASSERT_EQ(orders.at("settled").size(), 1u);
  EXPECT_EQ(orders.at("settled")[0].at("sale"), json::parse(sold.text).at("number"));
  EXPECT_EQ(orders.at("settled")[0].at("taken_back"), json::parse(R"([[")" + std::string(kWater) + R"(","3"]])"));

  // The sale sent again changes nothing; the next count expects what the van holds.
  const json claimed = f.ok("hub_claim_order", claim(f.van));
  EXPECT_EQ(f.sell(claimed.at("command"), f.van, 3).ok, true);
  EXPECT_EQ(f.van_water(), "6");
  EXPECT_TRUE(f.count_van("6", 6).ok);
}

TEST_F(VanOrders, CountedWhileItsOrderIsAtTheCounterTheSheetNamesItAndTheGoodsLeaveOnce) {
  // The relay's reception time does not read: the claim says when it was taken at the latest.
  json order = f.van_order(kOrder, 3, "cash", "180.00");
  order["received_at"] = "hier";
  f.relay.seed(json{{"orders", json::array({order})}});
  const json claimed = f.ok("hub_claim_order", claim(f.van));
  EXPECT_EQ(f.relay.state()["orders"][0]["state"], "receiving");
  const json open = f.ok("hub_van_orders", json{{"van", f.van}}.dump()).at("open");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].at("order"), kOrder);
  EXPECT_EQ(open[0].at("customer"), "Épicerie Nour");
  EXPECT_EQ(open[0].at("lines")[0].at("name_fr"), "Eau minérale 1,5 L");

  f.hub.clock.ms += 60'000;
  ASSERT_TRUE(f.count_van("9", 6).ok);
  // The page loaded again and put it to the counter a second time, after the count.
  f.hub.clock.ms += 60'000;
  EXPECT_EQ(f.ok("hub_claim_order", claim(f.van)).at("command"), claimed.at("command"));
  ASSERT_TRUE(f.sell(claimed.at("command"), f.van, 3).ok);
  EXPECT_EQ(f.van_water(), "6");
  EXPECT_EQ(f.ok("hub_van_orders", json{{"van", f.van}}.dump()).at("open"), json::array());
}

TEST_F(VanOrders, SoldBeforeTheCountItLeavesTheVanOnceAndAGivenBackOrderIsNamedNoMore) {
  f.relay.seed(json{{"orders", json::array({f.van_order(kOrder, 3, "cash", "180.00")})}});
  ASSERT_TRUE(sell_order().ok);
  EXPECT_EQ(f.van_water(), "6");
  EXPECT_TRUE(f.count_van("6", 6).ok);
  EXPECT_EQ(f.van_movements(), (std::vector<std::string>{"transfer_in 10", "sale -1", "sale -3"}));

  // Another order claimed, then given back: the sheet names it while it is out.
  const std::string other = "01890a5d-ac96-774b-bcce-b302099a8058";
  f.relay.seed(json{{"orders", json::array({f.van_order(other, 2, "cash", "100.00")})}});
  f.ok("hub_claim_order", json{{"order", other}, {"van", f.van}}.dump());
  EXPECT_EQ(f.ok("hub_van_orders", json{{"van", f.van}}.dump()).at("open").size(), 1u);
  EXPECT_EQ(f.ok("hub_close_order", json{{"order", other}, {"end", {{"released", true}}}}.dump()), nullptr);
  EXPECT_EQ(f.ok("hub_van_orders", json{{"van", f.van}}.dump()).at("open"), json::array());
}

TEST_F(VanOrders, OnlyWhatTheRelaySaysIsAVanOrderOfThatVanIsOne) {
  struct Case {
    const char* name;
    json order;          // as the relay lists it
    bool from_van;       // sold from the van (else from the counter's own warehouse)
    const char* stock;   // the van's water once the count and the sale are through
  };
  const json plain = [&] {
    json o = f.van_order(kOrder, 3, "cash", "180.00");
    o["van_id"] = nullptr;
    return o;
  }();
  const json other_van = [&] {
    json o = f.van_order(kOrder, 3, "cash", "180.00");
    o["van_id"] = "019b0000-0000-7000-8000-00000000ffff";
    return o;
  }();
  const Case cases[] = {
      {"the relay knows no van", plain, true, "3"},
      {"another van's order", other_van, true, "3"},
      {"sold from the counter's own shelves", f.van_order(kOrder, 3, "cash", "180.00"), false, "6"},
  };
  for (const Case& c : cases) {
    FieldHub g;
    ASSERT_TRUE(g.sell(g.next_command(), g.van, 1).ok) << c.name;
    json order = c.order;
    if (order.at("van_id") == f.van) order["van_id"] = g.van;
    g.relay.seed(json{{"orders", json::array({order})}});
    const json claimed = g.ok("hub_claim_order", json{{"order", kOrder}, {"van", g.van}}.dump());
    ASSERT_TRUE(g.count_van("9", 6).ok) << c.name;
    ASSERT_TRUE(g.sell(claimed.at("command"), c.from_van ? std::optional<std::string>(g.van) : std::nullopt, 3).ok)
        << c.name;
    EXPECT_EQ(g.van_water(), c.stock) << c.name;
  }
}

TEST_F(VanOrders, ItsSaleOnAccountPastTheLimitIsPostedAndSaidTheCountersIsRefused) {
  const std::string customer = f.add_limited_customer("Épicerie Nour", "100.00");
  f.relay.seed(json{{"orders", json::array({f.van_order(kOrder, 3, "none", "180.00", customer)})}});
  const CloudAnswer sold = sell_order("on_account", customer);
  ASSERT_TRUE(sold.ok) << sold.text;
  EXPECT_EQ(json::parse(sold.text).at("over_limit"), true);
  EXPECT_EQ(f.van_water(), "6");
  EXPECT_EQ(f.ok("hub_customer_credit", json{{"customer", customer}}.dump()).at("balance"), "180.00");

  // The counter's own sale on account, from the van too, keeps the check.
  EXPECT_EQ(f.sell(f.next_command(), f.van, 1, "on_account", customer).text, "credit_limit");
  // So does a sale that names a van order the books never claimed.
  EXPECT_EQ(f.sell("01890a5d-ac96-7baa-a4aa-a48113564300", f.van, 1, "on_account", customer).text, "credit_limit");
  // Within the limit, a van order's answer says nothing of it.
  const std::string second = "01890a5d-ac96-774b-bcce-b302099a8059";
  const std::string roomy = f.add_limited_customer("Café Atlas", "1000.00");
  f.relay.seed(json{{"orders", json::array({f.van_order(second, 1, "none", "60.00", roomy)})}});
  const json claimed = f.ok("hub_claim_order", json{{"order", second}, {"van", f.van}}.dump());
  const CloudAnswer within = f.sell(claimed.at("command"), f.van, 1, "on_account", roomy);
  ASSERT_TRUE(within.ok) << within.text;
  EXPECT_FALSE(json::parse(within.text).contains("over_limit"));
}

}  // namespace
}  // namespace korvane_test
