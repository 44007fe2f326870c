/*
 * Drives the sync worker with doubles in place of clock, steps and transport. A clock reading
 * becomes a RoundTime, Rounds passes it to the steps, and the outcome lands in a SharedSyncStatus
 * and a log file, which the tests read back. The loop tests run on the test's own thread with a
 * clock that never sleeps; one test starts a real thread and waits for it through a condition
 * variable. The last two swap the scripted steps for relay_steps over a real store and a fake
 * transport, and check the requests sent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/worker/worker.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"
#include "tests/relay/fake_transport.hpp"
#include "tests/waiting.hpp"

namespace desktop::worker {
namespace {

using namespace std::chrono;
using hub::testing::TempDir;

// The clock's tick differs between standard libraries, so the cast is needed; digits finer than
// the tick are cut off.
system_clock::time_point at_ns(std::int64_t ns) {
  return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(ns)));
}

TEST(RoundTimeTest, MillisecondsAndJitterComeFromOneReading) {
  struct Case {
    const char* name;
    std::int64_t ns;
    std::int64_t now_ms;
    std::uint32_t jitter;
  };
  // In these rows the jitter is the last three digits of the nanoseconds: ...123'456'789 gives 123
  // as the end of the milliseconds and 789 as jitter. A time before 1970 gives 0 for both, not a
  // negative number.
  const Case cases[] = {
      {"epoch", 0, 0, 0},
      {"before 1970", -1'500'000'000, 0, 0},
      {"sub-second kept", 1'700'000'000'123'456'789, 1'700'000'000'123, 789},
      {"100 ns resolution", 1'700'000'000'999'999'900, 1'700'000'000'999, 900},
  };
  for (const auto& c : cases) {
    const RoundTime t = round_time(at_ns(c.ns));
    EXPECT_EQ(t.now_ms, c.now_ms) << c.name;
    EXPECT_EQ(t.jitter, c.jitter) << c.name;
  }
}

// Answers each step from a script and notes every call.
class ScriptedSteps final : public RoundSteps {
 public:
  // The first flag is folded into the step's name, so order, flag and time can be compared as one
  // list.
  struct Call {
    std::string step;  // "outbox", "outbox first", "stock", "dashboard"
    std::int64_t now_ms;
  };
  std::vector<Call> calls;
  // What each step does; throwing stands for an unexpected failure.
  std::function<tl::expected<relay::RoundStats, std::string>()> outbox_answer = [] {
    return relay::RoundStats{3, 2, 0, 1, 1};
  };
  std::function<tl::expected<bool, std::string>()> stock_answer = [] { return true; };
  std::function<tl::expected<bool, std::string>()> dashboard_answer = [] { return true; };
  std::function<void()> during_round;  // e.g. a slow relay moving the clock on

  tl::expected<relay::RoundStats, std::string> outbox(bool first, RoundTime at) override {
    // Noted before the hook and the answer run, so a step that throws still leaves its entry and
    // the hook can count the call it is in.
    calls.push_back({first ? "outbox first" : "outbox", at.now_ms});
    // Calling an empty std::function throws, so the hook runs only when a test has set one.
    if (during_round) during_round();
    return outbox_answer();
  }
  tl::expected<bool, std::string> push_stock(std::int64_t now_ms) override {
    calls.push_back({"stock", now_ms});
    return stock_answer();
  }
  tl::expected<bool, std::string> push_dashboard(std::int64_t now_ms) override {
    calls.push_back({"dashboard", now_ms});
    return dashboard_answer();
  }
};

// Moves its own time on instead of sleeping; asks for the stop after a
// number of pauses.
class FakeClock final : public WorkerClock {
 public:
  explicit FakeClock(std::int64_t start_ms) : now_(milliseconds(start_ms)) {}
  system_clock::time_point now() override { return now_; }
  // The stop is requested from inside the pause, on the loop's own thread, so a run ends after a
  // known number of rounds. With stop_after 9 the ninth pause makes the size 9 and asks for it.
  void pause(milliseconds pause, StopSignal& stop) override {
    pauses.push_back(pause);
    now_ += pause;
    if (pauses.size() >= stop_after) stop.request();
  }
  // Time that passes inside a round; it is not noted in pauses, which keeps the loop's own waits
  // apart.
  void advance(milliseconds by) { now_ += by; }
  std::vector<milliseconds> pauses;
  std::size_t stop_after = 1;

 private:
  system_clock::time_point now_;
};

// The log's lines; none when there is no log.
std::vector<std::string> log_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  if (!std::filesystem::exists(path)) return lines;
  std::istringstream in(hub::testing::read_text_file(path));
  // getline drops the line ends, and a newline at the end of the file adds no empty entry.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(WorkerLoopTest, FirstRoundAtOnceThenEveryPauseWithPushesOnEveryFourthRound) {
  TempDir dir;
  ScriptedSteps steps;
  auto status = std::make_shared<SharedSyncStatus>();
  Rounds rounds(steps, status, dir.file("sync.log"));
  FakeClock clock(1'000'000);
  clock.stop_after = 9;  // nine rounds, 0 to 8, each followed by its pause
  // The first round is slow: the next one starts 20 s + 15 s after it began.
  steps.during_round = [&] {
    // The outbox is the first step of a round and is noted before this hook runs, so the size is 1
    // just once, in round 0.
    if (steps.calls.size() == 1) clock.advance(seconds(20));
  };
  StopSignal stop;
  sync_worker_loop(rounds, clock, stop);

  std::vector<std::string> seen;
  for (const auto& c : steps.calls) seen.push_back(c.step + "@" + std::to_string(c.now_ms));
  // Round 0's pushes still carry 1000000 although the clock moved on 20 s during its outbox: one
  // reading serves the whole round. Round 1 is at 1000000 + 20000 + 15000 = 1035000, and the later
  // ones follow 15000 apart.
  const std::vector<std::string> expected = {
      "outbox first@1000000", "stock@1000000", "dashboard@1000000",  // round 0
      "outbox@1035000",                                             // round 1
      "outbox@1050000", "outbox@1065000",
      "outbox@1080000", "stock@1080000", "dashboard@1080000",  // round 4
      "outbox@1095000", "outbox@1110000", "outbox@1125000",
      "outbox@1140000", "stock@1140000", "dashboard@1140000",  // round 8
  };
  EXPECT_EQ(seen, expected);
  // The slow round does not shorten the pause after it: the wait is a fixed 15 s, not a schedule
  // to catch up with.
  EXPECT_EQ(clock.pauses, std::vector<milliseconds>(9, milliseconds(15'000)));
  EXPECT_EQ(rounds.counter(), 9u);
  // The stamp is the start of round 8: 1035000 + 7 * 15000.
  EXPECT_EQ(status->value.last_round_ms, 1'140'000);
  EXPECT_FALSE(std::filesystem::exists(dir.file("sync.log")));  // nothing logged for good rounds
}

TEST(WorkerLoopTest, EachRoundRecordsItsOutcomeAndLogsItsFailures) {
  using Outbox = std::function<tl::expected<relay::RoundStats, std::string>()>;
  using Push = std::function<tl::expected<bool, std::string>()>;
  const Outbox good = [] { return relay::RoundStats{3, 2, 0, 1, 1}; };
  const Outbox failing = [] { return tl::unexpected(std::string("outbox key missing")); };
  // The return type must be spelled out: a lambda that only throws would deduce void and not fit
  // the std::function.
  const Outbox throwing = []() -> tl::expected<relay::RoundStats, std::string> { throw std::runtime_error("x"); };
  const Push sent = [] { return true; };
  const Push offline = [] { return tl::unexpected(std::string("offline")); };
  const Push panics = []() -> tl::expected<bool, std::string> { throw std::logic_error("x"); };

  struct Case {
    const char* name;
    Outbox outbox;
    Push stock, dashboard;
    bool ok;
    bool stats;
    std::vector<std::string> log;  // texts after the round's stamp
  };
  // A push that throws makes the round fail, while a push that returns an error only adds a log
  // line. The stats depend on the outbox alone, so they survive a failed round when the outbox was
  // good.
  const Case cases[] = {
      {"all good", good, sent, sent, true, true, {}},
      {"outbox error", failing, sent, sent, false, false, {"outbox key missing"}},
      {"outbox throws", throwing, sent, sent, false, false, {"sync round panicked"}},
      {"stock throws after a good outbox", good, panics, sent, false, true, {"stock lookup panicked"}},
      {"both pushes throw: the first is kept", good, panics, panics, false, true, {"stock lookup panicked"}},
      {"outbox error outranks a push panic", failing, panics, panics, false, false, {"outbox key missing"}},
      {"push error texts are logged, not round errors", good, offline, offline, true, true,
       {"stock lookup: offline", "dashboard: offline"}},
      {"push lines come before the round error", failing, offline, sent, false, false,
       {"stock lookup: offline", "outbox key missing"}},
  };
  constexpr std::int64_t kBefore = 500;  // an earlier good round
  constexpr std::int64_t kNow = 1'700'000'000'123;
  for (const auto& c : cases) {
    TempDir dir;
    ScriptedSteps steps;
    steps.outbox_answer = c.outbox;
    steps.stock_answer = c.stock;
    steps.dashboard_answer = c.dashboard;
    auto status = std::make_shared<SharedSyncStatus>();
    // Starts from an earlier good round with counts of 9, so a field the round forgot to overwrite
    // shows up as an old value.
    status->value = SyncStatus{kBefore, kBefore, RoundCounts{9, 9, 9, 9, 9}, true};
    Rounds rounds(steps, status, dir.file("sync.log"));
    // A new Rounds begins with round 0, which is a push round, so a single run reaches both
    // pushes.
    rounds.run(RoundTime{kNow, 123});

    const SyncStatus& s = status->value;
    EXPECT_EQ(s.last_round_ms, kNow) << c.name;
    EXPECT_EQ(s.ok, c.ok) << c.name;
    // A failed round must leave the time of the last good one alone: 500 stays.
    EXPECT_EQ(s.last_ok_ms, c.ok ? kNow : kBefore) << c.name;
    EXPECT_EQ(s.stats.has_value(), c.stats) << c.name;
    if (c.stats) {
      // The extra parentheses keep the commas inside the braces from splitting the macro's
      // arguments.
      EXPECT_EQ(*s.stats, (RoundCounts{3, 2, 0, 1, 1})) << c.name;
    }
    std::vector<std::string> expected;
    // Lines of one round share its stamp, whichever step wrote them.
    for (const auto& text : c.log) expected.push_back(std::to_string(kNow) + " " + text);
    EXPECT_EQ(log_lines(dir.file("sync.log")), expected) << c.name;
  }
}

TEST(WorkerLoopTest, AFailingOutboxFreezesTheLastGoodRoundButNotTheLastRound) {
  TempDir dir;
  ScriptedSteps steps;
  auto status = std::make_shared<SharedSyncStatus>();
  Rounds rounds(steps, status, dir.file("sync.log"));
  // Round 0 is good and sets last_ok_ms to 1000, the value that must stay put below.
  rounds.run(RoundTime{1000, 0});
  steps.outbox_answer = [] { return tl::unexpected(std::string("Sqlite(\"disk I/O error\")")); };
  // Pushes of the next push round throw too; the outbox's text stays the error.
  steps.stock_answer = []() -> tl::expected<bool, std::string> { throw std::runtime_error("x"); };
  // These are rounds 1 to 4. Only the last, at 61000, pushes, so the stock step throws there and
  // its panic text must not replace the outbox's.
  for (std::int64_t t : {16000, 31000, 46000, 61000}) rounds.run(RoundTime{t, 0});

  EXPECT_EQ(status->value.last_round_ms, 61000);
  EXPECT_EQ(status->value.last_ok_ms, 1000);
  EXPECT_FALSE(status->value.ok);
  // The counts of the good first round are dropped, not shown beside a later failure.
  EXPECT_FALSE(status->value.stats);
  EXPECT_EQ(log_lines(dir.file("sync.log")),
            (std::vector<std::string>{"16000 Sqlite(\"disk I/O error\")", "31000 Sqlite(\"disk I/O error\")",
                                      "46000 Sqlite(\"disk I/O error\")", "61000 Sqlite(\"disk I/O error\")"}));
}

// The thread: runs rounds on its own and ends when asked, even mid-pause.
TEST(SyncWorkerTest, RunsRoundsOnItsOwnThreadAndStopsWhenAsked) {
  class WaitingClock final : public WorkerClock {
   public:
    // The time stands still at 100 s, so the final status is the same however many rounds have
    // run.
    system_clock::time_point now() override { return system_clock::time_point(seconds(100)); }
    void pause(milliseconds pause, StopSignal& stop) override {
      {
        // Held for the increment alone: the test thread needs this lock to check the count, and
        // would be shut out if the long wait below kept it.
        std::lock_guard hold(lock);
        ++pauses;
      }
      changed.notify_all();
      // After three quick rounds the worker sleeps a real (long) pause.
      if (pauses >= 3) (void)stop.wait_for(pause * 100);
    }
    std::mutex lock;
    std::condition_variable changed;
    int pauses = 0;
  } clock;

  TempDir dir;
  auto steps = std::make_shared<ScriptedSteps>();
  auto status = std::make_shared<SharedSyncStatus>();
  // The clock holds a mutex and cannot be copied, so the worker refers to this one. Declared
  // before the worker, it is destroyed after it.
  auto worker = SyncWorker::start(steps, clock, status, dir.file("sync.log"));
  {
    std::unique_lock hold(clock.lock);
    // The predicate covers pauses made before the wait began as well as spurious wakeups.
    if (!clock.changed.wait_for(hold, korvane_test::kPatience, [&] { return clock.pauses >= 3; })) {
      korvane_test::gave_up("three pauses of the worker", std::to_string(clock.pauses));
    }
  }
  // The clock's pause is a hundred times the worker's: a stop that waited for
  // its end would miss the limit.
  EXPECT_TRUE(worker->stop(minutes(2)));
  std::lock_guard hold(status->lock);
  EXPECT_EQ(status->value.last_round_ms, 100'000);
  EXPECT_TRUE(status->value.ok);
}

// The real steps over the relay client: the outbox reaches /v1/inbox with
// the device token, and the first round takes back what a crash left in flight.
TEST(RelayStepsTest, TheOutboxStepPushesThroughTheClient) {
  TempDir dir;
  auto opened = hub::open_store(dir.file("hub.sqlite"));
  ASSERT_TRUE(opened) << hub::debug_text(opened.error());
  auto books = std::make_shared<Books>(std::move(*opened));
  {
    auto tx = hub::begin_immediate(books->store);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(hub::enqueue_outbox(books->store, "command:01890a5d-ac96-7000-8000-000000000001", "sales", 7,
                                    R"({"k":1})"));
    // The message has to be committed before the step runs, as the step does its own work on the
    // same store.
    ASSERT_TRUE(hub::commit(std::move(*tx)));
  }
  HubConfig config = default_hub_config("01890a5d-ac96-7000-8000-00000000000a");
  // Ends in a slash on purpose: the URL expected below has a single one before v1.
  config.cloud_url = "https://relay.test/";
  config.device_token = "tok-123";
  auto transport = relay::testing::fake();
  transport->reply(200, R"({"status":"accepted"})");

  auto steps = relay_steps(WorkerStart{config, dir.file("sync.log"), books, nullptr, {}}, transport);
  auto stats = steps->outbox(true, RoundTime{1'700'000'000'000, 5});
  ASSERT_TRUE(stats) << stats.error();
  // One queued message, accepted by the relay: 1 in the first two counts and 0 in the others.
  EXPECT_EQ(*stats, (relay::RoundStats{1, 1, 0, 0, 0}));
  ASSERT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(transport->sent[0].method, "POST");
  EXPECT_EQ(transport->sent[0].url, "https://relay.test/v1/inbox");
  EXPECT_EQ(relay::find_header(transport->sent[0].headers, "authorization"), "Bearer tok-123");
  EXPECT_TRUE(books->lock.try_lock());  // released after the round
  // A successful try_lock leaves the lock held, so it is given back here.
  books->lock.unlock();
}

// The real pushes keep their memo across rounds: an unchanged stock snapshot
// goes once, then again only 30 minutes later; the reader runs under the
// books' lock and the request without it.
TEST(RelayStepsTest, ThePushesRememberWhatTheySent) {
  TempDir dir;
  auto opened = hub::open_store(dir.file("hub.sqlite"));
  ASSERT_TRUE(opened) << hub::debug_text(opened.error());
  auto books = std::make_shared<Books>(std::move(*opened));
  HubConfig config = default_hub_config("01890a5d-ac96-7000-8000-00000000000a");
  config.cloud_url = "https://relay.test";
  config.device_token = "tok-123";
  auto transport = relay::testing::fake();

  int reads = 0;
  bool lock_held_while_reading = false;
  SnapshotReaders readers;
  // The fixed fingerprint makes the snapshot look unchanged in every round, so what is sent
  // depends on the time alone. The lambda captures by reference, so the counters must outlive the
  // steps.
  readers.stock = [&](hub::Store&, const HubConfig& c) -> tl::expected<dto::CatalogueDto, std::string> {
    ++reads;
    lock_held_while_reading = !books->lock.try_lock();
    if (!lock_held_while_reading) books->lock.unlock();
    dto::CatalogueDto snapshot;
    snapshot.site = c.site;
    snapshot.fingerprint = "00000000000000aa";
    return snapshot;
  };
  auto steps = relay_steps(WorkerStart{config, dir.file("sync.log"), books, nullptr, readers}, transport);

  constexpr std::int64_t t = 1'700'000'000'000;
  struct Round {
    std::int64_t now_ms;
    // Sets up the transport's answer, so it has to run before the push of its round.
    std::function<void()> host;
    tl::expected<bool, std::string> outcome;
  };
  // 30 minutes are 1'800'000 ms: at 1'799'999 the push is still held back, at 1'800'000 it is
  // tried. That try fails and does not count as sent, so the next one, 1 ms later, goes out
  // instead of waiting another 30 minutes.
  const Round rounds[] = {
      {t, [&] { transport->reply(200, "{}"); }, true},
      {t + 60'000, [] {}, false},                 // unchanged and recent: nothing sent
      {t + 1'799'999, [] {}, false},
      {t + 1'800'000, [&] { transport->fail(); }, tl::unexpected(std::string("offline"))},  // memo kept
      {t + 1'800'001, [&] { transport->reply(200, "{}"); }, true},
  };
  for (const auto& r : rounds) {
    r.host();
    EXPECT_EQ(steps->push_stock(r.now_ms), r.outcome) << r.now_ms - t;
  }
  // The snapshot is read in all five rounds, since it takes a reading to know that nothing
  // changed; just three of them lead to a request, the failed one included.
  EXPECT_EQ(reads, 5);
  EXPECT_TRUE(lock_held_while_reading);
  ASSERT_EQ(transport->sent.size(), 3u);
  EXPECT_EQ(transport->sent[0].method, "PUT");
  EXPECT_EQ(transport->sent[0].url, "https://relay.test/v1/stock");
  EXPECT_EQ(steps->push_dashboard(t), (tl::expected<bool, std::string>(false)));  // no reader: nothing sent
  EXPECT_EQ(transport->sent.size(), 3u);
}

}  // namespace
}  // namespace desktop::worker
