// korvane-serve beside a relay (the tests' fake one, named in its settings,
// the background worker pushing to it): the threads a burst of cloud calls
// started end once it is over; and fifty journal checks of big books leave
// the memory of the first.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/dispatch/command_id.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/state.hpp"
#include "tests/hub/journalled_sales.hpp"
#include "tests/relay/fake/fake_relay.hpp"
#include "tests/shell/app/program.hpp"

// Defined only where AddressSanitizer's allocator stands in for glibc's.
extern "C" void __asan_init() __attribute__((weak));

namespace korvane_test {
namespace program_growth {

using nlohmann::json;

bool ok(const json& answer) { return answer.is_object() && answer.value("ok", false); }

// A field of /proc/PID/status: kB for memory, a count for threads.
std::size_t status_field(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()));
  }
  return 0;
}

// The resident memory of a process in kB once it has settled: the answers it
// just wrote are let go a moment after their last byte left.
std::size_t settled_kb(pid_t pid) {
  std::size_t now = status_field(pid, "VmRSS:");
  std::size_t next = now;
  wait_until(
      [&] {
        std::this_thread::sleep_for(100ms);
        now = std::exchange(next, status_field(pid, "VmRSS:"));
        return (next > now ? next - now : now - next) < 256;
      },
      "two readings of the program's memory 100 ms apart to agree within 256 kB",
      [&] { return std::to_string(now) + " kB, then " + std::to_string(next) + " kB"; });
  return next;
}

// korvane-serve on books set up as at a first start, with `sales` journalled
// sales and `loose` movements no journal line covers written before it
// starts, and the owner signed in; with the relay named in its settings,
// once the worker's first round with it is over.
class ProgramInUse : public ::testing::Test {
 protected:
  void launch(int sales, int loose, bool relay) {
    const fs::path data = tmp_.path / "share" / "dz.korva.desktop";
    {
      desktop::StateSlot slot;
      desktop::CommandIds ids{desktop::system_clock(), desktop::system_random()};
      auto ready = desktop::setup(data, slot, desktop::SetupSeams{desktop::system_clock(), [&] { return ids.next(); }});
      ASSERT_TRUE(ready) << ready.error();
      auto state = slot.get();
      std::lock_guard<std::mutex> held(state->books->lock);
      hub::testing::fill_journalled_sales(state->books->store, sales);
      hub::testing::fill_unjournalled_movements(state->books->store, loose);
    }
    if (relay) {
      ASSERT_NE(relay_.start(), 0);
      json config = json::parse(slurp(data / "hub-config.json"));
      config["cloud_url"] = relay_.address();
      config["device_token"] = relay_.token();
      std::ofstream(data / "hub-config.json") << config.dump(2);
    }
    serve_.emplace(data_env(tmp_.path / "share", tmp_.path / "home"));
    expect_running(*serve_);
    ASSERT_TRUE(ok(call(*serve_, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}})));
    // The worker's first round pushes and loads what it keeps: part of the rest.
    json status;
    ASSERT_TRUE(!relay || wait_until(
                             [&] {
                               status = call(*serve_, "hub_sync_status");
                               return !status["value"]["last_ok_ms"].is_null();
                             },
                             "the worker's first good round with the relay (hub_sync_status's last_ok_ms)",
                             [&] { return status.dump(); }));
  }

  TempDir tmp_;
  fake_relay::FakeRelay relay_;
  std::optional<Serve> serve_;
};

// Each call of a burst waited on a thread of the cloud pool, and the
// threads stayed for good.
TEST_F(ProgramInUse, ABurstOfCloudCallsLeavesNoThreadsBehind) {
  launch(0, 0, true);
  if (HasFatalFailure()) return;
  const std::size_t at_rest = status_field(serve_->pid(), "Threads:");
  fake_relay::Switch slow;
  slow.match = "/v1/phones";
  slow.delay_ms = 1000;
  relay_.add_switch(slow);
  std::vector<int> calls;
  for (int i = 0; i < 100; ++i) calls.push_back(start_call(*serve_, "hub_phones"));
  for (const json& answer : finish_calls(calls)) EXPECT_TRUE(ok(answer)) << answer.dump();
  EXPECT_GT(status_field(serve_->pid(), "Threads:"), at_rest + 50) << "the calls waited together";
  // Once it is quiet the threads end.
  wait_until([&] { return status_field(serve_->pid(), "Threads:") <= at_rest + 2; }, "the pool's threads to end",
             [&] { return std::to_string(status_field(serve_->pid(), "Threads:")) + " threads"; });
  // And the pool starts threads again for the next calls.
  EXPECT_TRUE(ok(call(*serve_, "hub_phones")));
}

// Each check's helpers and the cloud commands' threads had allocator arenas
// of their own, and each kept what its thread last held (a check's reading,
// its answer naming every missing fact): the program grew by megabytes with
// the checks that landed on threads that had not held one.
TEST_F(ProgramInUse, FiftyChecksOfBigBooksLeaveTheMemoryOfTheFirst) {
  if (&__asan_init != nullptr) GTEST_SKIP() << "measures glibc's allocator, which the sanitized program has not";
  launch(100'000, 100'000, false);
  if (HasFatalFailure()) return;
  // Each check finds the 100,000 movements missing, and names them.
  const auto finds_them = [](const json& answer) {
    return ok(answer) && answer["value"]["altered"].empty() && answer["value"]["missing"].size() == 100'000;
  };
  // The memory after a check run alone, which gives memory back once
  // answered: what it holds then is the program's own and that one answer's
  // on its way out, the same after the first check as after the fiftieth.
  // (After checks run together, each one's give-back comes while the others'
  // answers are still held, and what they leave stays until the program next
  // gives memory back, more or less of it as the load orders their ends.)
  const auto after_a_check_alone = [&](const char* which) -> std::size_t {
    const json answer = call(*serve_, "hub_integrity");
    EXPECT_TRUE(finds_them(answer)) << which << ": " << answer.dump().substr(0, 400);
    return settled_kb(serve_->pid());
  };
  const std::size_t after_first = after_a_check_alone("the first check");
  for (int round = 0; round < 6; ++round) {
    std::vector<int> calls;
    for (int i = 0; i < 8; ++i) calls.push_back(start_call(*serve_, "hub_integrity"));
    const std::vector<json> answers = finish_calls(calls);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      ASSERT_TRUE(finds_them(answers[i])) << "round " << round << ", check " << i << ": "
                                          << answers[i].dump().substr(0, 400);
    }
  }
  const std::size_t after_last = after_a_check_alone("the fiftieth check");
  // Room for the one answer on its way out; a check's own growth was tens of
  // megabytes.
  const std::size_t grown = after_last > after_first ? after_last - after_first : 0;
  EXPECT_LT(grown, std::size_t{16} << 10) << "from " << (after_first >> 10) << " MiB after the first check to "
                                         << (after_last >> 10) << " MiB after the fiftieth";
}

}  // namespace program_growth
}  // namespace korvane_test
