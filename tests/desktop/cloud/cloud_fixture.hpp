#pragma once
// A hub set up as at a first start with an owner logged in, and a fake relay
// on 127.0.0.1 named in its settings. Calls wait for their answer, which
// the cloud commands give later from their task.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/desktop/commands/hub_fixture.hpp"
#include "tests/relay/fake/fake_relay.hpp"

namespace korvane_test {

struct CloudAnswer {
  bool ok = false;
  std::string text;   // JSON answer or rejection text
  bool bytes = false;  // answered raw bytes (in `text`)
};

class CloudHub {
 public:
  // Sets up the books, starts the relay, names it in the settings and
  // creates the owner (logged in).
  CloudHub();

  // The call as the shell makes it, waited for (30 s at most).
  CloudAnswer call(const std::string& name, const std::string& args_json = "{}");
  // A call whose answer is expected: its JSON, or a failed test.
  nlohmann::json ok(const std::string& name, const std::string& args_json = "{}");

  // Adds a member of staff with that role (PIN 1357 for a manager, 9753 for
  // a cashier) and logs in as that member; the owner's PIN is 2468.
  void login_as(const std::string& role);
  void login_owner();
  void logout() { ok("hub_logout"); }
  // Settings as if the file had said so at start-up.
  void set_relay(std::optional<std::string> url, std::optional<std::string> token);
  // A customer of the books; its id.
  std::string add_customer(const std::string& name);
  std::string add_supplier(const std::string& name);

  std::vector<fake_relay::Request> requests() const { return relay.requests(); }

  Hub hub;
  fake_relay::FakeRelay relay;
  std::string owner_id;
  std::string manager_id;
  std::string cashier_id;
};

}  // namespace korvane_test
