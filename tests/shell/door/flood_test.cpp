// korvane-serve beside thousands of peers without the token that open a new
// connection for each the door closes, silent or sending the first bytes of
// a head that never ends: a logged-in client is answered on fresh
// connections and on the one it keeps, page files still being taken come
// whole, and
// under a limit of 1,024 open files every kind of call still has the
// descriptors it needs. How soon they are answered is bench/door's.
#include <regex>

#include <gtest/gtest.h>

#include "tests/relay/fake/fake_relay.hpp"
#include "tests/waiting.hpp"
#include "tests/shell/app/program.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

bool ok(const json& answer) { return answer.is_object() && answer.value("ok", false); }

// Waits until the door has ended `count` peers of `flood`.
void wait_ended(Flood& flood, std::size_t count) {
  if (!flood.wait_ended(count, kPatience)) {
    gave_up("the door to end " + std::to_string(count) + " peers of the flood",
            std::to_string(flood.ended()) + " ended");
  }
}

// More idle peers than the door's places, its hall (8,192) and the
// system's queue behind it.
std::size_t flood_size() { return 1024 + 8192 + system_queue_depth() + 500; }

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

// The page's own connection, kept from before a crowd comes: a first
// command answered on it; -1 (and a failure) when not.
int kept_connection(const Serve& serve) {
  const int fd = connect_to(serve.port());
  const bool answered = fd >= 0 && ok(call_on(fd, serve, "hub_session"));
  EXPECT_TRUE(answered) << "the kept connection's first command";
  return answered ? fd : -1;
}

TEST(DoorFlood, TokenHoldersAreAnsweredBesideIdlePeersThatComeBack) {
  const std::size_t peers = flood_size();
  if (!can_hold_descriptors(peers + 256)) GTEST_SKIP() << "this machine cannot hold " << peers << " connections";
  TempDir tmp;
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);
  ASSERT_NE(create_owner(serve), "");
  const int kept = kept_connection(serve);
  ASSERT_GE(kept, 0);

  Flood flood(serve.port(), peers);
  // In place: the door has had to make room for every one of them.
  wait_ended(flood, peers);
  const auto silent_from = Clock::now();

  for (int i = 0; i < 10; ++i) {
    const json answer = call(serve, "hub_session");
    EXPECT_TRUE(ok(answer)) << "a command on a fresh connection beside " << peers << " idle peers: " << answer.dump();
  }

  // The kept connection, silent far longer than a tokenless one may stay
  // while others wait, while the door made room for thousands more.
  const std::size_t ended = flood.ended();
  wait_ended(flood, ended + peers);
  while (Clock::now() - silent_from < 3s) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(ok(call_on(kept, serve, "hub_session"))) << "the connection that showed the token was closed";
  ::close(kept);
}

// Three floods that connect again as fast as the door closes them (idle,
// sending the first line of a head, ending their side at once): the page's
// kept connection, fresh commands and the page itself are answered beside
// them. How soon is bench/door's.
TEST(DoorFlood, TheKeptPageIsAnsweredBesideAReconnectingMix) {
  constexpr std::size_t kEach = 2000;
  if (!can_hold_descriptors(3 * kEach + 256)) GTEST_SKIP() << "this machine cannot hold the floods";
  TempDir tmp;
  Serve serve(data_env(tmp.path / "share", tmp.path / "home"));
  expect_running(serve);
  ASSERT_NE(create_owner(serve), "");
  const int kept = kept_connection(serve);
  ASSERT_GE(kept, 0);

  Flood idle(serve.port(), kEach);
  Flood heads(serve.port(), kEach, "GET / HTTP/1.1\r\n");
  Flood half_closed(serve.port(), kEach, "", true);
  // Turned over by the door, the idle ones held in its hall meanwhile.
  wait_ended(heads, kEach);
  wait_ended(half_closed, kEach);
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(ok(call_on(kept, serve, "hub_session"))) << "the kept connection";
    const json fresh = call(serve, "hub_session");
    EXPECT_TRUE(ok(fresh)) << "a fresh connection: " << fresh.dump();
  }
  const int page = connect_to(serve.port());
  const std::string ask = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ::send(page, ask.data(), ask.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_response(page, kPatience).substr(0, 12), "HTTP/1.1 200") << "the page";
  ::close(page);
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

  Flood flood(serve.port(), peers);
  wait_ended(flood, peers);
  std::vector<int> calls;
  for (int i = 0; i < kCalls; ++i) calls.push_back(start_call(serve, "hub_orders"));
  EXPECT_TRUE(relay.wait_held(kCalls, kPatience)) << "held at once: " << relay.held();

  const json session = call(serve, "hub_session");
  EXPECT_TRUE(ok(session)) << session.dump();
  const json copy = call(serve, "hub_backup_now");
  EXPECT_TRUE(ok(copy)) << copy.dump();
  const json check = call(serve, "hub_integrity");
  EXPECT_TRUE(ok(check)) << check.dump();

  relay.release_held();
  int answered = 0;
  for (const json& orders : finish_calls(calls)) {
    EXPECT_EQ(orders, (json{{"ok", true}, {"value", json::array()}}));
    answered += ok(orders) ? 1 : 0;
  }
  EXPECT_EQ(answered, kCalls);
}


// The descriptor limits a door is tried under: 1,024 files, and the
// machine's own.
struct Limit {
  const char* name;
  std::optional<rlim_t> files;
};
const Limit kLimits[] = {{"1,024 files", 1024}, {"the machine's limit", std::nullopt}};

Serve launch(const TempDir& tmp, const Limit& limit) {
  return Serve(data_env(tmp.path / "share", tmp.path / "home"), limit.files);
}

// One response read whole on `fd` at about 400 KB/s through a small window:
// the bytes read, the body's length said by the head (or none).
struct Paced {
  std::size_t body = 0, length = 0;
  bool whole() const { return length > 0 && body == length; }
};
Paced read_at_a_steady_pace(int fd) {
  Paced got;
  std::string in;
  char buf[4096];
  const Patience patience;
  while (!patience.over()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, patience.left_ms()) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
    const auto end = in.find("\r\n\r\n");
    const auto cl = in.find("Content-Length: ");
    if (end != std::string::npos && cl != std::string::npos && cl < end) {
      got.length = std::stoul(in.substr(cl + 16));
      got.body = in.size() - end - 4;
      if (got.body >= got.length) return got;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the reader's own pace
  }
  return got;
}

// The page's script and its WebAssembly module, each read at a steady 400
// KB/s beside an idle flood under 1,024 files, where the door has no room
// for a hall and turns the silent peers over all the while: the door never
// takes a reader that is still being delivered its answer for a silent
// peer, and each comes whole.
TEST(DoorFlood, APageFileReadAtASteadyPaceComesWholeBesideIdlePeers) {
  constexpr std::size_t kPeers = 2000;
  if (!can_hold_descriptors(kPeers + 256)) GTEST_SKIP() << "this machine cannot hold the flood";
  TempDir tmp;
  Serve serve = launch(tmp, kLimits[0]);
  expect_running(serve);
  const auto get = [&](const std::string& path) {
    const int fd = connect_to(serve.port());
    const std::string ask = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    const std::string in = read_response(fd, kPatience);
    ::close(fd);
    return in;
  };
  std::smatch script, module;
  const std::string page = get("/");
  ASSERT_TRUE(std::regex_search(page, script, std::regex(R"re(src="(/assets/[^"]+\.js)")re"))) << page;
  const std::string code = get(script[1].str());
  ASSERT_TRUE(std::regex_search(code, module, std::regex(R"re((/assets/[^"']+\.wasm))re")));

  Flood flood(serve.port(), kPeers);
  wait_ended(flood, kPeers);
  for (const std::string& path : {script[1].str(), module[1].str()}) {
    for (int i = 0; i < 3; ++i) {
      const int fd = connect_to(serve.port(), 4096);
      ASSERT_GE(fd, 0);
      // Kept open, as the browser keeps it: the door closes none of it itself.
      const std::string ask = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
      const Paced got = read_at_a_steady_pace(fd);
      ::close(fd);
      EXPECT_TRUE(got.whole()) << path << ": " << got.body << " of " << got.length << " bytes";
    }
  }
}

// Peers without the token that each send the first line of a head and
// connect again as fast as they are closed (6,000 at the machine's limit,
// 2,000 under 1,024 files): between them they hold no more than the
// tokenless places, and beside them a command on a fresh connection and on
// the one the page keeps, the page itself, a copy and a check are answered.
TEST(DoorFlood, PeersThatSendAByteFirstShareTheirQuarter) {
  struct Row {
    Limit limit;
    std::size_t peers, tokenless;
  };
  const Row rows[] = {{kLimits[0], 2000, 112}, {kLimits[1], 6000, 256}};
  for (const Row& row : rows) {
    if (!can_hold_descriptors(row.peers + 256)) GTEST_SKIP() << "this machine cannot hold the flood";
    TempDir tmp;
    Serve serve = launch(tmp, row.limit);
    expect_running(serve);
    ASSERT_NE(create_owner(serve), "");
    const int kept = kept_connection(serve);
    ASSERT_GE(kept, 0);
    const std::size_t before = serve.open_descriptors();

    Flood flood(serve.port(), row.peers, "GET / HTTP/1.1\r\n");
    wait_ended(flood, row.peers);
    // The most it holds while the door turns every one of them over again.
    std::size_t held = 0;
    const std::size_t again = flood.ended() + row.peers;
    const Patience patience;
    while (flood.ended() < again && !patience.over()) held = std::max(held, serve.open_descriptors() - before);
    if (flood.ended() < again) {
      gave_up("the door to end " + std::to_string(row.peers) + " peers of the flood again",
              std::to_string(flood.ended() + row.peers - again) + " ended");
    }
    // The one a newcomer holds while it is judged besides.
    EXPECT_LE(held, row.tokenless + 1) << row.limit.name << ": descriptors the flood holds at the door";

    EXPECT_TRUE(ok(call(serve, "hub_session"))) << row.limit.name << ": a fresh connection";
    EXPECT_TRUE(ok(call_on(kept, serve, "hub_session"))) << row.limit.name << ": the kept connection";
    const int page = connect_to(serve.port());
    const std::string ask = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(page, ask.data(), ask.size(), MSG_NOSIGNAL);
    EXPECT_EQ(read_response(page, kPatience).substr(0, 12), "HTTP/1.1 200") << row.limit.name << ": the page";
    ::close(page);
    EXPECT_TRUE(ok(call(serve, "hub_backup_now"))) << row.limit.name << ": a copy";
    EXPECT_TRUE(ok(call(serve, "hub_integrity"))) << row.limit.name << ": a check";
    ::close(kept);
  }
}

}  // namespace
}  // namespace korvane_test
