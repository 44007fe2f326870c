/*
 * Drives a hub's dispatcher against a local fake relay and turns answers that arrive through
 * callbacks into values a test can check at once. The constructor readies the books, starts the
 * relay, puts its address into the hub's configuration and then creates the owner, whose id the
 * later logins need. The command helpers go through ok, and ok through call, so an id they return
 * was read from a command's own JSON. Staff ids stay in the fixture, so a second login as the same
 * role reuses the member.
 */
#include "tests/desktop/cloud/cloud_fixture.hpp"

#include <chrono>
#include <future>
#include <memory>

#include "relay/transport.hpp"
#include "tests/waiting.hpp"

namespace korvane_test {

// The relay here is local: a large reply that outlasts the real deadline
// only says the machine is loaded. Set before main, while one thread runs.
const bool kPatientRelay = [] {
  relay::set_default_deadline_ms(3'600'000);
  return relay::default_deadline_ms() == 3'600'000;
}();

CloudHub::CloudHub() {
  EXPECT_TRUE(kPatientRelay);
  EXPECT_TRUE(hub.set_up());
  EXPECT_NE(relay.start(), 0);
  set_relay(relay.address(), relay.token());
  owner_id = ok("hub_create_owner", R"({"name":"Amina","pin":"2468"})").at("user").get<std::string>();
}

CloudAnswer CloudHub::call(const std::string& name, const std::string& args_json) {
  // A promise can't be copied and both callbacks need it, so they share it. Sharing also keeps it
  // alive if the answer comes after this call has stopped waiting.
  auto done = std::make_shared<std::promise<CloudAnswer>>();
  auto got = done->get_future();
  desktop::answer_call(
      hub.dispatcher, name, nlohmann::json::parse(args_json), false,
      [done](bool ok, std::string text) { done->set_value(CloudAnswer{ok, std::move(text), false}); },
      [done](std::string bytes) { done->set_value(CloudAnswer{true, std::move(bytes), true}); });
  // Leaves before get(), which would block for as long as the answer stays out.
  if (!korvane_test::came(got, "the answer of " + name)) return CloudAnswer{false, "no answer", false};
  return got.get();
}

nlohmann::json CloudHub::ok(const std::string& name, const std::string& args_json) {
  CloudAnswer a = call(name, args_json);
  EXPECT_TRUE(a.ok) << name << " " << args_json << ": " << a.text;
  // Callers that go on to .at("id") throw on this null, so the test stops there instead of running
  // with an empty id.
  if (!a.ok) return nullptr;
  return nlohmann::json::parse(a.text);
}

void CloudHub::login_owner() { ok("hub_login", R"({"user":")" + owner_id + R"(","pin":"2468"})"); }

void CloudHub::login_as(const std::string& role) {
  login_owner();
  // Any role but "manager" takes the cashier's id and PIN here.
  std::string& id = role == "manager" ? manager_id : cashier_id;
  const std::string pin = role == "manager" ? "1357" : "9753";
  if (id.empty()) {
    id = ok("hub_add_staff", R"({"name":")" + role + R"(","role":")" + role + R"(","pin":")" + pin +
                                 R"(","approverPin":"2468"})")
             .at("id")
             .get<std::string>();
  }
  ok("hub_login", R"({"user":")" + id + R"(","pin":")" + pin + R"("})");
}

void CloudHub::set_relay(std::optional<std::string> url, std::optional<std::string> token) {
  auto state = hub.slot.get();
  // A fatal assertion returns from this function only; the constructor or test that called it
  // carries on.
  ASSERT_TRUE(state);
  state->config.cloud_url = std::move(url);
  state->config.device_token = std::move(token);
}

namespace {
std::string partner_form(const std::string& kind, const std::string& name) {
  // Both texts are spliced in without JSON escaping, so names passed here must need none.
  return R"({"form":{"id":null,"kind":")" + kind + R"(","name":")" + name +
         R"(","phone":"","address":"","nif":"","nis":"","rc":"","ai":"","terms":")" +
         (kind == "customer" ? "unlimited" : "cash_only") + R"(","limit":null,"active":true}})";
}
}  // namespace

std::string CloudHub::add_customer(const std::string& name) {
  return ok("hub_save_partner", partner_form("customer", name)).at("id").get<std::string>();
}

std::string CloudHub::add_supplier(const std::string& name) {
  return ok("hub_save_partner", partner_form("supplier", name)).at("id").get<std::string>();
}

}  // namespace korvane_test
