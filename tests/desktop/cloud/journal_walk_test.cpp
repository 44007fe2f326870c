// The journal check against a relay that holds more pages of points than
// one walk reads: it says how far it compared, and the next check walks on
// from there to the newest points; a relay that kept none of the points it
// took, and points given twice, are said as they are.
#include <gtest/gtest.h>

#include <mutex>

#include "desktop/worker/worker.hpp"
#include "hub/journal.hpp"
#include "hub/query.hpp"
#include "relay/transport.hpp"
#include "tests/desktop/cloud/cloud_fixture.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

// Lines appended to the books' journal as sent entries, chained as any.
void append_lines(CloudHub& c, int count) {
  auto state = c.hub.slot.get();
  ASSERT_TRUE(state);
  std::lock_guard<std::mutex> held(state->books->lock);
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(hub::journal::append(state->books->store.connection(), "sent:walk-" + std::to_string(i),
                                     std::nullopt, "{}"));
  }
}

// A point for every line of the books' journal, as a relay that took them all holds them.
json points_of_the_books(CloudHub& c) {
  auto state = c.hub.slot.get();
  std::lock_guard<std::mutex> held(state->books->lock);
  auto rows = hub::query_list<hub::col::Integer, hub::col::Text>(state->books->store.connection(),
                                                                 "SELECT seq, prev FROM journal ORDER BY seq");
  EXPECT_TRUE(rows);
  json points = json::array();
  for (const auto& [seq, prev] : *rows) points.push_back(json{{"seq", seq}, {"prev", prev}});
  return points;
}

// The `after` of each journal page asked since the last call.
std::vector<std::string> walked(CloudHub& c) {
  std::vector<std::string> out;
  for (const auto& r : c.requests()) {
    if (r.path == "/v1/journal/points") out.push_back(r.query);
  }
  c.relay.clear_requests();
  return out;
}

TEST(JournalWalk, ANewestPointRewrittenPast200PagesIsFoundByTheNextCheck) {
  CloudHub c;
  append_lines(c, 250);
  json points = points_of_the_books(c);
  ASSERT_EQ(points.size(), 250u);
  points.back()["prev"] = std::string(64, 'f');
  c.relay.seed(json{{"page_size", 1}, {"points", points}});
  c.relay.clear_requests();

  // 200 pages compared, nothing found different in them, and that is all it says.
  const json first = c.ok("hub_integrity").at("cloud");
  EXPECT_EQ(first.at("agrees"), false);
  EXPECT_EQ(first.at("complete"), false);
  EXPECT_EQ(first.at("points"), 200);
  EXPECT_EQ(first.at("latest"), 200);
  EXPECT_EQ(first.at("last_line"), 250);
  EXPECT_EQ(first.at("rewritten"), json::array());
  auto asked = walked(c);
  ASSERT_EQ(asked.size(), 200u);
  EXPECT_EQ(asked.front(), "after=0");

  // The next check walks on from the first unread page and reaches the newest point.
  c.hub.clock.ms += 1000;
  const json second = c.ok("hub_integrity").at("cloud");
  EXPECT_EQ(second.at("agrees"), false);
  EXPECT_EQ(second.at("complete"), true);
  EXPECT_EQ(second.at("rewritten"), json::array({250}));
  EXPECT_EQ(second.at("points"), 50);
  asked = walked(c);
  ASSERT_EQ(asked.size(), 50u);
  EXPECT_EQ(asked.front(), "after=200");

  // A check that found a difference keeps no cursor: the next finds it again.
  c.hub.clock.ms += 1000;
  EXPECT_EQ(c.ok("hub_integrity").at("cloud").at("rewritten"), json::array({250}));
  EXPECT_EQ(walked(c).front(), "after=200");
}

TEST(JournalWalk, PointsBeyondTheBooksLastLinePast200PagesAreFound) {
  CloudHub c;
  append_lines(c, 250);
  // As if the books were put back from an older copy: the relay holds 100
  // points past their last line.
  json points = points_of_the_books(c);
  for (int seq = 2001; seq <= 2100; ++seq) points.push_back(json{{"seq", seq}, {"prev", std::string(64, 'a')}});
  c.relay.seed(json{{"page_size", 1}, {"points", points}});

  const json first = c.ok("hub_integrity").at("cloud");
  EXPECT_EQ(first.at("agrees"), false);
  EXPECT_EQ(first.at("complete"), false);
  EXPECT_EQ(first.at("removed"), json::array());
  c.hub.clock.ms += 1000;
  const json second = c.ok("hub_integrity").at("cloud");
  EXPECT_EQ(second.at("agrees"), false);
  EXPECT_EQ(second.at("complete"), true);
  ASSERT_EQ(second.at("removed").size(), 100u);
  EXPECT_EQ(second.at("removed").front(), 2001);
  EXPECT_EQ(second.at("removed").back(), 2100);
}

TEST(JournalWalk, AnAgreeingCheckIsTakenUpAtItsLastPage) {
  CloudHub c;
  append_lines(c, 5);
  c.relay.seed(json{{"page_size", 2}, {"points", points_of_the_books(c)}});
  json check = c.ok("hub_integrity").at("cloud");
  EXPECT_EQ(check.at("agrees"), true);
  EXPECT_EQ(check.at("latest"), 5);
  EXPECT_EQ(walked(c), (std::vector<std::string>{"after=0", "after=2", "after=4"}));

  // The last page with points is read again, with what came after it.
  c.hub.clock.ms += 1000;
  check = c.ok("hub_integrity").at("cloud");
  EXPECT_EQ(check.at("agrees"), true);
  EXPECT_EQ(check.at("points"), 1);
  EXPECT_EQ(walked(c), (std::vector<std::string>{"after=4"}));

  // Another relay, or one that no longer has the points there: from the start.
  c.relay.seed(json{{"page_size", 2}, {"points", json::array({{{"seq", 1}, {"prev", std::string(64, '0')}}})}});
  c.hub.clock.ms += 1000;
  check = c.ok("hub_integrity").at("cloud");
  EXPECT_EQ(check.at("points"), 1);
  EXPECT_EQ(walked(c), (std::vector<std::string>{"after=4", "after=0"}));
}

// Pushes the outbox to the relay until nothing is due, as the worker's rounds do.
void push_everything(CloudHub& c) {
  auto state = c.hub.slot.get();
  desktop::worker::WorkerStart start{state->config, c.hub.data() / "sync.log", state->books,
                                     std::make_shared<desktop::SharedSyncStatus>(), {}};
  auto steps = desktop::worker::relay_steps(start, std::shared_ptr<relay::Transport>(relay::make_curl_transport()));
  for (int round = 0; round < 100 && c.ok("hub_sync_status").at("pending") != 0; ++round) {
    ASSERT_TRUE(steps->outbox(round == 0, desktop::worker::RoundTime{c.hub.clock.ms + round, 0}));
  }
  EXPECT_EQ(c.ok("hub_sync_status").at("pending"), 0);
}

TEST(JournalWalk, PointsAreCountedOnceAndARelayThatKeptNoneIsSaid) {
  CloudHub c;
  const std::string customer = c.add_customer("Épicerie Nour");
  for (int i = 0; i < 3; ++i) {
    const std::string command = c.ok("new_command_id").get<std::string>();
    c.ok("hub_receive_payment", R"({"form":{"command":")" + command + R"(","partner":")" + customer +
                                    R"(","amount":"10","method":"transfer","reference":"V-)" + std::to_string(i) +
                                    R"(","bank":"","due":""}})");
  }
  push_everything(c);
  json kept = c.relay.state().at("points");
  ASSERT_GE(kept.size(), 3u);

  // Every point given twice.
  json twice = kept;
  for (const auto& p : kept) twice.push_back(p);
  c.relay.seed(json{{"points", twice}});
  json check = c.ok("hub_integrity").at("cloud");
  EXPECT_EQ(check.at("points"), kept.size());
  EXPECT_EQ(check.at("agrees"), true);
  EXPECT_EQ(check.at("none_kept"), false);

  // The relay then answers none of them.
  c.relay.seed(json{{"points", json::array()}});
  c.hub.clock.ms += 1000;
  check = c.ok("hub_integrity").at("cloud");
  EXPECT_EQ(check.at("points"), 0);
  EXPECT_EQ(check.at("none_kept"), true);
  EXPECT_EQ(check.at("agrees"), false);
}

}  // namespace
}  // namespace korvane_test
