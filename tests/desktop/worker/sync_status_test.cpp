#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/cloud/sync_status.hpp"
#include "desktop/worker/worker.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"
#include "relay/transport.hpp"
#include "tests/hub/support.hpp"
#include "tests/relay/fake/fake_relay.hpp"

namespace desktop::worker {
namespace {

using hub::testing::TempDir;

// What the relay does with every request of a round.
enum class Relay { accepts, refuses_token, out_of_reach };

struct Step {
  Relay relay;
  bool queued;  // a new outbox entry before the round
};

// The real rounds over HTTP to the fake relay, one every 15 s from kT0, and
// the badge's answer after the last: the last good round's time moves only
// when the relay took what it was sent (a round that sends nothing keeps the
// verdict of the last one that did), and a refused token is told as such.
TEST(SyncStatusAfterRounds, TheLastGoodRoundIsOneTheRelayTookTheSendsOf) {
  constexpr std::int64_t kT0 = 1'700'000'000'000;
  constexpr std::int64_t kEvery = 15'000;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<int> good;  // the step whose time last_ok_ms holds
    const char* state;
  };
  const Case cases[] = {
      {"the token refused, nothing queued", {{Relay::refuses_token, false}, {Relay::refuses_token, false}},
       std::nullopt, "unauthorized"},
      {"the token refused, entries queued", {{Relay::refuses_token, true}, {Relay::refuses_token, true}},
       std::nullopt, "unauthorized"},
      {"out of reach, nothing queued", {{Relay::out_of_reach, false}, {Relay::out_of_reach, false}}, std::nullopt,
       "offline"},
      {"out of reach, entries queued", {{Relay::out_of_reach, true}, {Relay::out_of_reach, true}}, std::nullopt,
       "offline"},
      // A round with nothing to send did not send successfully.
      {"accepted, then nothing to send", {{Relay::accepts, true}, {Relay::accepts, false}}, 0, "online"},
      {"accepted, then stopped with nothing to send", {{Relay::accepts, true}, {Relay::out_of_reach, false}}, 0,
       "online"},
      {"accepted, then the token refused", {{Relay::accepts, true}, {Relay::refuses_token, true}}, 0,
       "unauthorized"},
      {"accepted, then out of reach", {{Relay::accepts, true}, {Relay::out_of_reach, true}}, 0, "offline"},
      {"the token mended: the entry goes again", {{Relay::refuses_token, true}, {Relay::accepts, false}}, 1,
       "online"},
  };
  for (const Case& c : cases) {
    fake_relay::FakeRelay relay;
    ASSERT_NE(relay.start(), 0) << c.name;
    TempDir dir;
    auto opened = hub::open_store(dir.file("hub.sqlite"));
    ASSERT_TRUE(opened) << hub::debug_text(opened.error());
    auto books = std::make_shared<Books>(std::move(*opened));
    HubConfig config = default_hub_config("01890a5d-ac96-7000-8000-00000000000a");
    config.cloud_url = relay.address();
    config.device_token = relay.token();
    SnapshotReaders readers;
    readers.stock = [](hub::Store&, const HubConfig& s) -> tl::expected<dto::CatalogueDto, std::string> {
      dto::CatalogueDto snapshot;
      snapshot.site = s.site;
      snapshot.fingerprint = "00000000000000aa";
      return snapshot;
    };
    auto status = std::make_shared<SharedSyncStatus>();
    auto steps = relay_steps(WorkerStart{config, dir.file("sync.log"), books, status, readers},
                             std::shared_ptr<relay::Transport>(relay::make_curl_transport()));
    Rounds rounds(*steps, status, dir.file("sync.log"));

    int entries = 0;
    std::int64_t now = kT0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      relay.clear_switches();
      if (step.relay == Relay::refuses_token) relay.add_switch({.status = 401, .body = R"({"error":"unauthorized"})"});
      if (step.relay == Relay::out_of_reach) relay.add_switch({.drop = true});
      if (step.queued) {
        std::lock_guard hold(books->lock);
        auto tx = hub::begin_immediate(books->store);
        ASSERT_TRUE(tx);
        const std::string id = "command:01890a5d-ac96-7000-8000-00000000000" + std::to_string(++entries);
        ASSERT_TRUE(hub::enqueue_outbox(books->store, id, "sales", 7, R"({"k":1})"));
        ASSERT_TRUE(hub::commit(std::move(*tx)));
      }
      now = kT0 + static_cast<std::int64_t>(i) * kEvery;
      rounds.run(RoundTime{now, 0});
    }

    std::uint64_t pending = 0;
    {
      std::lock_guard hold(books->lock);
      auto counted = hub::pending_outbox_count(books->store);
      ASSERT_TRUE(counted) << c.name;
      pending = *counted;
    }
    std::optional<SyncStatus> worker;
    {
      std::lock_guard hold(status->lock);
      worker = status->value;
    }
    const auto answer = sync_status(worker, pending, 0, now);
    const std::optional<std::int64_t> good =
        c.good ? std::optional<std::int64_t>(kT0 + *c.good * kEvery) : std::nullopt;
    EXPECT_EQ(answer.last_ok_ms, good) << c.name;
    EXPECT_EQ(answer.state, c.state) << c.name;
    EXPECT_FALSE(relay.requests().empty()) << c.name << ": the rounds sent nothing";
  }
}

}  // namespace
}  // namespace desktop::worker
