// What the relay answers a claim with, and what the books tell it back: a
// record that is not the one claimed is given back and booked nowhere, a
// collection is booked on a day the books accept, and an order is said
// served only with a sale the books hold.
#include <gtest/gtest.h>

#include "tests/desktop/field/field_fixture.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;
using fake_relay::Switch;

constexpr const char* kA = "01890a5d-ac96-774b-bcce-b302099a8051";
constexpr const char* kB = "01890a5d-ac96-774b-bcce-b302099a8052";

json cash_collection(const std::string& id, const std::string& customer, const char* amount,
                     const char* taken_on = "2026-01-01") {
  return json{{"id", id},       {"customer_id", customer},  {"customer", "Épicerie Nour"},
              {"amount", amount}, {"taken_on", taken_on},     {"method", {{"kind", "cash"}}},
              {"note", ""},       {"state", "pending"},       {"received_at", "2026-01-01T09:00:00Z"}};
}

bool told_received(const std::vector<fake_relay::Request>& requests) {
  for (const auto& r : requests) {
    if (r.method == "PUT" && r.body.find("received") != std::string::npos) return true;
  }
  return false;
}

TEST(Claims, ACollectionClaimAnsweredWithAnotherRecordIsGivenBackAndBookedNowhere) {
  FieldHub f;
  const std::string customer = f.add_customer("Épicerie Nour");
  const json a = cash_collection(kA, customer, "500.00");
  const json b = cash_collection(kB, customer, "300.00");
  f.relay.seed(json{{"collections", json::array({a, b})}});
  f.relay.add_switch(Switch{.match = std::string("/v1/collections/") + kA + "/claim", .times = 1, .status = 200,
                            .body = json(b).dump(), .headers = {{"Content-Type", "application/json"}}});
  f.relay.clear_requests();
  EXPECT_EQ(f.call("hub_receive_collection", json{{"collection", kA}}.dump()).text, "cloud");
  EXPECT_FALSE(told_received(f.requests()));
  EXPECT_EQ(f.requests().back().path, std::string("/v1/collections/") + kA + "/state");
  EXPECT_EQ(f.requests().back().body, R"({"released":true})");
  EXPECT_EQ(f.ok("hub_statement", json{{"partner", customer}}.dump()), json::array());

  // Each then comes in as itself, once.
  const json got_b = f.ok("hub_receive_collection", json{{"collection", kB}}.dump());
  EXPECT_EQ(got_b.at("replayed"), false);
  const json got_a = f.ok("hub_receive_collection", json{{"collection", kA}}.dump());
  EXPECT_EQ(got_a.at("replayed"), false);
  const json statement = f.ok("hub_statement", json{{"partner", customer}}.dump());
  ASSERT_EQ(statement.size(), 2u) << statement.dump();
  const json relay_state = f.relay.state();
  for (const auto& c : relay_state.at("collections")) EXPECT_EQ(c.at("state"), "received") << c.dump();
}

TEST(Claims, AnOrderClaimAnsweredForAnotherOrderIsGivenBack) {
  FieldHub f;
  f.relay.seed(json{{"orders", json::array({f.van_order(kA, 3, "cash", "180.00")})}});
  f.relay.add_switch(Switch{.match = std::string("/v1/orders/") + kA + "/claim", .times = 1, .status = 200,
                            .body = json{{"state", "receiving"}, {"sale_number", nullptr}, {"id", kB}}.dump(),
                            .headers = {{"Content-Type", "application/json"}}});
  f.relay.clear_requests();
  EXPECT_EQ(f.call("hub_claim_order", json{{"order", kA}}.dump()).text, "cloud");
  EXPECT_EQ(f.requests().back().body, R"({"released":true})");
  // The relay's own answer, with the id it was asked for, is taken.
  f.relay.clear_switches();
  EXPECT_EQ(f.ok("hub_claim_order", json{{"order", kA}}.dump()).at("done"), nullptr);
}

TEST(Claims, ACollectionIsBookedOnlyOnADayTheBooksAccept) {
  struct Case {
    const char* taken_on;
    const char* answer;  // "" when received
  };
  // The books' today is 2026-01-01; a sale's time may be 7 days back.
  const Case cases[] = {
      {"2026-02-10", "day_ahead"}, {"2026-01-02", "day_ahead"}, {"2026-01-01", ""},
      {"2025-12-25", ""},          {"2025-12-24", "day_old"},   {"2025-01-01", "day_old"},
  };
  FieldHub f;
  const std::string customer = f.add_customer("Épicerie Nour");
  int n = 0;
  for (const Case& c : cases) {
    char id[40];
    std::snprintf(id, sizeof id, "01890a5d-ac96-774b-bcce-b302099a81%02d", ++n);
    f.relay.seed(json{{"collections", json::array({cash_collection(id, customer, "10.00", c.taken_on)})}});
    const CloudAnswer got = f.call("hub_receive_collection", json{{"collection", id}}.dump());
    if (*c.answer) {
      EXPECT_EQ(got.text, c.answer) << c.taken_on;
      EXPECT_EQ(f.relay.state()["collections"][0]["state"], "pending") << c.taken_on << ": given back";
    } else {
      EXPECT_TRUE(got.ok) << c.taken_on << ": " << got.text;
    }
  }
  EXPECT_EQ(f.ok("hub_statement", json{{"partner", customer}}.dump()).size(), 2u);
}

TEST(Claims, AnOrderIsSaidServedWithTheBooksNumberAndAnotherDevicesSaleIsToldApart) {
  FieldHub f;
  const std::string mine = json::parse(f.sell(f.next_command(), std::nullopt, 1).text).at("number");  // …000002
  f.relay.seed(json{{"orders", json::array({f.van_order(kA, 1, "cash", "60.00")})}});
  const json claimed = f.ok("hub_claim_order", json{{"order", kA}}.dump());
  const std::string order_sale = json::parse(f.sell(claimed.at("command"), std::nullopt, 1).text).at("number");

  // "Déjà servie" with another number: the relay is told the books' own.
  f.relay.clear_requests();
  EXPECT_EQ(f.call("hub_close_order", json{{"order", kA}, {"end", {{"served", mine}}}}.dump()).text,
            "already_recorded");
  EXPECT_EQ(f.requests().back().body, json({{"served", order_sale}}).dump());

  // An order with no sale under its command: the typed number must be a sale
  // of these books, whole or the tail a ticket shows; else it is said.
  f.relay.seed(json{{"orders", json::array({f.van_order(kB, 1, "cash", "60.00")})}});
  f.relay.clear_requests();
  EXPECT_EQ(f.call("hub_close_order", json{{"order", kB}, {"end", {{"served", "000099"}}}}.dump()).text,
            "unknown_sale");
  EXPECT_TRUE(f.requests().empty());
  EXPECT_EQ(f.ok("hub_close_order", json{{"order", kB}, {"end", {{"served", mine.substr(mine.size() - 6)}}}}.dump()),
            nullptr);
  EXPECT_EQ(f.requests().back().body, json({{"served", mine}}).dump());

  // Served on another device: its number is not in these books.
  const std::string other = "01890a5d-ac96-774b-bcce-b302099a8053";
  json served = f.van_order(other, 1, "cash", "60.00");
  served["state"] = "served";
  served["sale_number"] = "VAN-7-000311";
  f.relay.seed(json{{"orders", json::array({served})}});
  const json elsewhere = f.ok("hub_claim_order", json{{"order", other}}.dump());
  EXPECT_EQ(elsewhere.at("done"), "VAN-7-000311");
  EXPECT_EQ(elsewhere.at("elsewhere"), true);
  served["sale_number"] = mine;
  f.relay.seed(json{{"orders", json::array({served})}});
  EXPECT_FALSE(f.ok("hub_claim_order", json{{"order", other}}.dump()).contains("elsewhere"));
}

}  // namespace
}  // namespace korvane_test
