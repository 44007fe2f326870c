// An import beside the counter: the file is read where the other commands
// are still served, and only its write holds the books, so a sale sent
// during a 100,000-row import is answered before the import is. How long the
// sale waits is bench/import_write_bench's figure; here the import is held
// back on its own thread, so the order is the test's, not the machine's.
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/cloud/tasks.hpp"
#include "desktop/handlers/register.hpp"
#include "domain/counter_sale/session.hpp"
#include "tests/desktop/commands/hub_fixture.hpp"
#include "tests/desktop/commands/seeds.hpp"
#include "tests/waiting.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

constexpr const char* kWater = "019b0000-0000-7000-8000-0000000000a1";

std::string big_catalogue() {
  std::string csv = "reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de\n";
  for (int i = 0; i < 100'000; ++i) {
    const std::string n = std::to_string(i);
    csv += "R" + n + ";P" + n + ";م" + n + ";std;0;u;1;" + std::to_string(7'130'000'000'000 + i) + ";125;\n";
  }
  return csv;
}

// hub_validate_sale's arguments for a bottle of water as the counter's
// session prices it from the books' snapshot, paid cash.
std::string water_sale(Hub& hub) {
  auto snapshot = hub.call("hub_snapshot", "{}");
  EXPECT_TRUE(snapshot.ok) << snapshot.text;
  const json read = json::parse(snapshot.text);
  auto session = wasm::Session::make(read.at("snapshot").dump());
  EXPECT_TRUE(session) << (session ? "" : session.error());
  if (!session) return "{}";
  session->apply(json{{"add", {kWater, "U", "1"}}}.dump());
  json checkout = json::parse(session->checkout(false)).at("checkout");
  checkout["payments"] = json::array({json{{"cash", {{"amount", checkout.at("total")}}}}});
  return json{{"command", "019b7100-0000-7000-8000-000000000001"},
              {"checkout", checkout},
              {"catalogueVersion", read.at("version")}}
      .dump();
}

TEST(ImportBesideCounter, ASaleSentDuringAnImportIsAnsweredFirst) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  ASSERT_TRUE(run_seed(hub, "counter_shelf"));
  ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
  ASSERT_TRUE(hub.call("hub_open_drawer", R"({"sessionId":"019b7000-0000-7000-8000-000000000001","float":"0"})").ok);
  const std::string sale = water_sale(hub);
  json import_args{{"text", big_catalogue()}};

  // The imports' thread held: an import sent now waits for it, its call
  // already taken from the dispatcher.
  std::promise<void> release;
  auto holding = std::make_shared<std::promise<void>>();
  auto held = holding->get_future();
  desktop::import_thread().submit([released = release.get_future().share(), holding] {
    holding->set_value();
    released.wait_for(kPatience);
  });
  ASSERT_TRUE(came(held, "the imports' thread to be held"));

  auto imported = std::make_shared<std::promise<Answer>>();
  auto import_answer = imported->get_future();
  desktop::answer_call(hub.dispatcher, "hub_import_catalogue", std::move(import_args), false,
                       [imported](bool ok, std::string text) { imported->set_value(Answer{ok, std::move(text)}); });
  const bool import_first = import_answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  EXPECT_FALSE(import_first) << "the import was answered before the sale could be sent: it ran where the sale is served";

  const Answer sold = hub.call("hub_validate_sale", sale);
  EXPECT_TRUE(sold.ok) << sold.text;
  EXPECT_NE(sold.text.find(R"("number":"DFA-DEMO1-2026-000001")"), std::string::npos) << sold.text;
  if (!import_first) {
    EXPECT_NE(import_answer.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the import was answered while it was held";
  }

  release.set_value();
  ASSERT_TRUE(came(import_answer, "the import's answer"));
  const Answer done = import_answer.get();
  EXPECT_TRUE(done.ok) << done.text.substr(0, 200);
  EXPECT_EQ(done.text, R"({"created":100000,"updated":0,"unchanged":0,"problems":[]})");
}

}  // namespace
}  // namespace korvane_test
