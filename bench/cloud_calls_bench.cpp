// Cloud calls waiting together: N calls put in the cloud commands' pool at
// once, each listing the phones of a relay that answers every request after
// 200 ms. The time until the last answer stays near one relay delay however
// many calls wait, rather than growing in steps of it.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "desktop/cloud/tasks.hpp"
#include "relay/cloud_client.hpp"
#include "relay/links.hpp"
#include "tests/relay/fake/fake_relay.hpp"

namespace {

constexpr int kRelayDelayMs = 200;

void BM_CallsToASlowRelay(benchmark::State& state) {
  fake_relay::FakeRelay fake;
  if (fake.start() == 0) {
    state.SkipWithError("the fake relay could not listen");
    return;
  }
  fake_relay::Switch slow;
  slow.match = "/v1/phones";
  slow.delay_ms = kRelayDelayMs;
  fake.add_switch(slow);
  const auto calls = static_cast<int>(state.range(0));
  int failed = 0;
  for (auto _ : state) {
    std::mutex lock;
    std::condition_variable all_done;
    int left = calls;
    for (int i = 0; i < calls; ++i) {
      desktop::cloud_tasks().submit([&] {
        const auto client = relay::CloudClient::make(fake.address(), fake.token());
        const bool ok = relay::list_phones(client).has_value();
        std::lock_guard<std::mutex> held(lock);
        failed += ok ? 0 : 1;
        if (--left == 0) all_done.notify_all();
      });
    }
    std::unique_lock<std::mutex> held(lock);
    all_done.wait(held, [&] { return left == 0; });
  }
  if (failed != 0) state.SkipWithError("a call failed");
}
BENCHMARK(BM_CallsToASlowRelay)->Arg(1)->Arg(16)->Arg(40)->Arg(100)->Iterations(3)->UseRealTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
