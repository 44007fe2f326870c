// The outbox through the worker's rounds and the fake relay: a refused entry
// is listed with what it carries, and sent again or set aside by the owner,
// after which its lane goes on; a backlog drains as fast as the relay takes
// it, one entry of a lane in flight at a time; the relay's own wait is told.
#include <gtest/gtest.h>

#include "hub/outbox.hpp"
#include "tests/desktop/field/field_fixture.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;
using fake_relay::Switch;

// The command ids the relay's inbox holds, in arrival order.
std::vector<std::string> inbox(const fake_relay::FakeRelay& relay) {
  std::vector<std::string> out;
  const json state = relay.state();
  for (const auto& m : state.at("inbox")) out.push_back(m.at("command_id"));
  return out;
}

std::string sale(FieldHub& f, std::vector<std::string>& commands) {
  commands.push_back(f.next_command());
  const CloudAnswer sold = f.sell(commands.back(), std::nullopt, 1);
  EXPECT_TRUE(sold.ok) << sold.text;
  return json::parse(sold.text).at("number");
}

json badge(FieldHub& f) { return f.ok("hub_sync_status"); }

TEST(RefusedEntries, ARefusalIsListedAndSetAsideOrSentAgainThenItsLaneGoesOn) {
  for (const std::string how : {"set_aside", "resend"}) {
    FieldHub f;
    f.rounds();
    f.relay.add_switch(Switch{.match = "/v1/inbox", .times = 1, .status = 409, .body = R"({"error":"conflict"})"});
    std::vector<std::string> commands;
    const std::string refused = sale(f, commands);
    EXPECT_EQ(f.run_rounds(1), 1) << how;
    for (int i = 0; i < 3; ++i) sale(f, commands);
    f.run_rounds(3);
    EXPECT_EQ(inbox(f.relay), std::vector<std::string>{}) << how << ": the refusal holds its lane";
    EXPECT_EQ(badge(f).at("state"), "conflict") << how;

    const json listed = f.ok("hub_refused_entries");
    ASSERT_EQ(listed.size(), 1u) << how;
    EXPECT_EQ(listed[0], (json{{"entry", "command:" + commands[0]}, {"kind", "sale"}, {"number", refused},
                               {"code", 409}, {"lane", "sales:DEMO1"}}))
        << how;
    const std::string act = how == "resend" ? "hub_resend_entry" : "hub_set_aside_entry";
    const std::string args = json{{"entry", listed[0].at("entry")}}.dump();
    f.login_as("manager");
    EXPECT_EQ(f.ok("hub_refused_entries").size(), 1u) << how;
    EXPECT_EQ(f.call(act, args).text, "not_allowed") << how;
    f.login_owner();
    EXPECT_EQ(f.ok(act, args), nullptr) << how;
    EXPECT_EQ(f.call(act, args).text, "not_refused") << how << ": done once";

    f.run_rounds(1);
    std::vector<std::string> sent(commands.begin() + (how == "resend" ? 0 : 1), commands.end());
    EXPECT_EQ(inbox(f.relay), sent) << how;
    EXPECT_EQ(f.ok("hub_refused_entries"), json::array()) << how;
    EXPECT_EQ(badge(f).at("pending"), 0) << how;
    if (how == "set_aside") {
      auto state = f.hub.slot.get();
      std::lock_guard<std::mutex> hold(state->books->lock);
      auto line = hub::required(hub::query_row<hub::col::Text>(
          state->books->store.connection(), "SELECT payload FROM journal WHERE key = ?1",
          {"set_aside:command:" + commands[0]}));
      ASSERT_TRUE(line) << "the set-aside is journalled";
      const json said = json::parse(*line);
      EXPECT_EQ(said.at("state"), "rejected:409");
      EXPECT_EQ(said.at("by"), f.owner_id);
    }
  }
}

TEST(Backlog, FiftyEntriesOfOneLaneReachTheRelayInOnePacedRoundOnceItIsBack) {
  FieldHub f;
  f.rounds();
  std::vector<std::string> commands;
  for (int i = 0; i < 50; ++i) sale(f, commands);
  // The relay is away for the first round; the head's back-off is over by the next.
  f.relay.add_switch(Switch{.match = "/v1/inbox", .times = 1, .status = 503});
  EXPECT_EQ(f.run_rounds(1), 1);
  EXPECT_EQ(inbox(f.relay), std::vector<std::string>{});
  // Back: rounds follow one another until nothing is due, then one pause.
  EXPECT_EQ(f.run_rounds(1), 50);
  EXPECT_EQ(inbox(f.relay), commands) << "in the lane's order, each once";
  EXPECT_EQ(badge(f).at("pending"), 0);
  // A round that sends nothing is followed by a pause, as before.
  EXPECT_EQ(f.run_rounds(2), 2);
}

TEST(Backlog, WhileTheRelayAsksToWaitTheBadgeSaysUntilWhen) {
  FieldHub f;
  f.rounds();
  std::vector<std::string> commands;
  sale(f, commands);
  sale(f, commands);
  f.relay.add_switch(Switch{.match = "/v1/inbox", .times = 1, .status = 503, .headers = {{"Retry-After", "3600"}}});
  f.run_rounds(1);
  const std::int64_t asked_at = f.round_ms - 15'000;
  json now = badge(f);
  EXPECT_EQ(now.at("state"), "waiting") << now.dump();
  EXPECT_EQ(now.at("wait_until_ms"), asked_at + 3'600'000);
  EXPECT_EQ(now.at("pending"), 2);
  // Rounds in between send nothing and keep saying it.
  f.run_rounds(2);
  EXPECT_EQ(badge(f).at("wait_until_ms"), asked_at + 3'600'000);
  // Once the hour has run, the head goes, and the wait is said no more.
  f.round_ms = asked_at + 3'600'000;
  f.hub.clock.ms = f.round_ms;
  f.run_rounds(1);
  now = badge(f);
  EXPECT_EQ(inbox(f.relay), commands);
  EXPECT_FALSE(now.contains("wait_until_ms")) << now.dump();
  EXPECT_EQ(now.at("state"), "online") << now.dump();
}

}  // namespace
}  // namespace korvane_test
