// Phone collections past the books' ceiling, left at the relay as a rep's
// phone leaves them and received through korvane-serve's door: each is
// refused with the word the account form gives and handed back to the
// relay, the one at the ceiling itself is posted, and every read of the
// customers' money still answers.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>

#include "tests/relay/fake/fake_relay.hpp"
#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

// The business day (UTC+1) of the program's clock: the books take a
// collection on no later day, nor on one more than a week back.
std::string today() {
  const std::time_t at = std::time(nullptr) + 3600;
  std::tm day{};
  gmtime_r(&at, &day);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &day);
  return text;
}

json collection(const std::string& id, const std::string& customer, const std::string& amount) {
  return json{{"id", id},
              {"customer_id", customer},
              {"customer", "Épicerie Nour"},
              {"amount", amount},
              {"taken_on", today()},
              {"method", {{"kind", "card"}, {"network", "cib"}, {"reference", "R-" + id.substr(34)}}},
              {"note", ""},
              {"state", "pending"},
              {"received_at", "2026-01-15T09:00:00Z"}};
}

TEST(CeilingProgram, ACollectionPastTheCeilingIsRefusedAndTheBooksStillRead) {
  fake_relay::FakeRelay relay;
  ASSERT_NE(relay.start(), 0);
  TempDir tmp;
  const std::vector<std::string> env = data_env(tmp.path / "share", tmp.path / "home");
  {
    Serve first(env);  // writes the first start's settings
    expect_running(first);
    if (HasFatalFailure()) return;
  }
  const fs::path config = tmp.path / "share" / "dz.korva.desktop" / "hub-config.json";
  json settings = json::parse(slurp(config));
  settings["cloud_url"] = relay.address();
  settings["device_token"] = relay.token();
  std::ofstream(config) << settings.dump(2);

  Serve serve(env);
  expect_running(serve);
  if (HasFatalFailure()) return;
  ASSERT_EQ(call(serve, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}}).value("ok", false), true);
  const json saved = call(serve, "hub_save_partner",
                          {{"form",
                            {{"id", nullptr}, {"kind", "customer"}, {"name", "Épicerie Nour"}, {"phone", ""},
                             {"address", ""}, {"nif", ""}, {"nis", ""}, {"rc", ""}, {"ai", ""},
                             {"terms", "unlimited"}, {"limit", nullptr}, {"active", true}}}});
  ASSERT_EQ(saved.value("ok", false), true) << saved.dump();
  const std::string customer = saved["value"]["id"];

  // Two of 90,000,000,000,000,000.00 DA, whose sum leaves 64 bits, and one
  // of 500 times the ceiling; then the ceiling itself.
  const std::string past[] = {"01890a5d-ac96-774b-bcce-b302099a8051", "01890a5d-ac96-774b-bcce-b302099a8052",
                              "01890a5d-ac96-774b-bcce-b302099a8053"};
  const std::string at = "01890a5d-ac96-774b-bcce-b302099a8054";
  relay.seed({{"collections", json::array({collection(past[0], customer, "90000000000000000.00"),
                                           collection(past[1], customer, "90000000000000000.00"),
                                           collection(past[2], customer, "50000000000000.00"),
                                           collection(at, customer, "100000000000.00")})}});
  for (const auto& id : past) {
    EXPECT_EQ(call(serve, "hub_receive_collection", {{"collection", id}}), (json{{"ok", false}, {"error", "amount"}}))
        << id;
  }
  const json received = call(serve, "hub_receive_collection", {{"collection", at}});
  EXPECT_EQ(received.value("ok", false), true) << received.dump();
  const json relay_state = relay.state();
  for (const auto& record : relay_state.at("collections")) {
    EXPECT_EQ(record["state"], record["id"] == at ? "received" : "pending") << record.dump();
  }

  // The customer paid the ceiling in advance, once, and every read says so.
  const json partners = call(serve, "hub_partners", {{"kind", "customer"}});
  ASSERT_EQ(partners.value("ok", false), true) << partners.dump();
  ASSERT_EQ(partners["value"].size(), 1u) << partners.dump();
  EXPECT_EQ(partners["value"][0]["balance"], "-100000000000.00");
  const json statement = call(serve, "hub_statement", {{"partner", customer}});
  ASSERT_EQ(statement.value("ok", false), true) << statement.dump();
  ASSERT_EQ(statement["value"].size(), 1u) << statement.dump();
  EXPECT_EQ(statement["value"][0]["credit"], "100000000000.00");
  const json dashboard = call(serve, "hub_dashboard");
  ASSERT_EQ(dashboard.value("ok", false), true) << dashboard.dump();
  EXPECT_EQ(dashboard["value"]["advances"], "100000000000.00");
  const json reminders = call(serve, "hub_reminders");
  EXPECT_EQ(reminders.value("ok", false), true) << reminders.dump();
}

}  // namespace
}  // namespace korvane_test
