// korvane-serve beside thousands of idle peers without the token that open a
// new connection for each the door closes: a logged-in client is answered on
// fresh connections and on the one it keeps, and under a limit of 1,024
// open files every kind of call still has the descriptors it needs.
//
// The door's goal is an answer within 100 ms; what these tests hold is that
// no try waits on the client's handshake being sent again (the system's
// first retry comes after 1 s, the next after 3 s), which is what a full
// queue costs and what a loaded small machine never comes near otherwise.
#include <gtest/gtest.h>

#include "tests/relay/fake/fake_relay.hpp"
#include "tests/shell/door/flood.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

constexpr auto kNoRetry = std::chrono::milliseconds(1000);

bool ok(const json& answer) { return answer.is_object() && answer.value("ok", false); }

// More idle peers than the door's places and the system's queue behind it.
std::size_t flood_size() { return std::max<std::size_t>(5000, 1024 + system_queue_depth() + 500); }

// One command on a connection kept open: its answer, null when the door
// closed the connection instead.
json call_on(int fd, const Serve& serve, const std::string& command) {
  const std::string raw = "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvane-Token: " +
                          serve.token() + "\r\nContent-Length: 2\r\n\r\n{}";
  if (::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(raw.size())) return nullptr;
  const std::string in = read_response(fd);
  const auto end = in.find("\r\n\r\n");
  if (end == std::string::npos) return nullptr;
  return json::parse(in.substr(end + 4), nullptr, false);
}

TEST(DoorFlood, TokenHoldersAreAnsweredBesideIdlePeersThatComeBack) {
  const std::size_t peers = flood_size();
  if (!can_hold_descriptors(peers + 256)) GTEST_SKIP() << "this machine cannot hold " << peers << " connections";
  TempDir tmp;
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);
  ASSERT_NE(create_owner(serve), "");
  // The page's own connection, kept from before the flood.
  const int kept = connect_to(serve.port());
  ASSERT_GE(kept, 0);
  ASSERT_TRUE(ok(call_on(kept, serve, "hub_session")));

  IdleFlood flood(serve.port(), peers);
  // In place: the door has had to make room for every one of them.
  flood.wait_ended(peers);
  const auto silent_from = Clock::now();

  const auto took = quickest_answer(serve, "hub_session", 100ms, 10, 10s);
  EXPECT_LT(took, kNoRetry) << "the best of ten commands on fresh connections beside " << peers << " idle peers";
  ::testing::Test::RecordProperty("best_ms", static_cast<int>(took.count()));

  // The kept connection, silent far longer than a tokenless one may stay
  // while others wait, while the door made room for thousands more.
  const std::size_t ended = flood.ended();
  flood.wait_ended(ended + peers);
  while (Clock::now() - silent_from < 3s) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(ok(call_on(kept, serve, "hub_session"))) << "the connection that showed the token was closed";
  ::close(kept);
}

// Under 1,024 open files, more idle peers than that beside a command, a copy
// on request, a journal check and 300 cloud calls that all wait on the
// relay at once: every one of them answers, none for want of a descriptor.
TEST(DoorFlood, UnderAThousandOpenFilesEveryKindOfCallAnswers) {
  constexpr rlim_t kFiles = 1024;
  constexpr int kCalls = 300;
  const std::size_t peers = 2000;
  if (!can_hold_descriptors(peers + 2 * kCalls + 256)) GTEST_SKIP() << "this machine cannot hold the flood";
  fake_relay::FakeRelay relay;
  ASSERT_NE(relay.start(), 0);
  relay.seed({{"orders", json::array()}});
  fake_relay::Switch hold;
  hold.match = "/v1/orders";
  hold.hold = true;
  relay.add_switch(hold);
  TempDir tmp;
  write_hub_config(tmp.path / "share", relay.address(), relay.token());
  Serve serve({"XDG_DATA_HOME=" + (tmp.path / "share").string(), "HOME=" + (tmp.path / "home").string(),
               "KORVANE_RELAY_DEADLINE_MS=3600000"},
              kFiles);
  expect_running(serve);
  ASSERT_NE(create_owner(serve), "");

  IdleFlood flood(serve.port(), peers);
  flood.wait_ended(peers);
  std::vector<int> calls;
  for (int i = 0; i < kCalls; ++i) calls.push_back(start_call(serve, "hub_orders"));
  EXPECT_TRUE(relay.wait_held(kCalls, kUntilItHappens)) << "held at once: " << relay.held();

  const json session = call(serve, "hub_session");
  EXPECT_TRUE(ok(session)) << session.dump();
  const json copy = call(serve, "hub_backup_now");
  EXPECT_TRUE(ok(copy)) << copy.dump();
  const json check = call(serve, "hub_integrity");
  EXPECT_TRUE(ok(check)) << check.dump();

  relay.release_held();
  int answered = 0;
  for (int fd : calls) {
    const json orders = finish_call(fd);
    EXPECT_EQ(orders, (json{{"ok", true}, {"value", json::array()}}));
    answered += ok(orders) ? 1 : 0;
  }
  EXPECT_EQ(answered, kCalls);
}

}  // namespace
}  // namespace korvane_test
