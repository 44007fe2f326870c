// Cloud calls waiting together: N calls put in the cloud commands' pool at
// once, each listing the phones of a relay that answers every request after
// 200 ms. The time until the last answer stays near one relay delay however
// many calls wait, rather than growing in steps of it.
// BM_BurstThenQuiet: 600 hub_phones at once through the dispatcher, the
// relay answering each after 2 s, and then quiet (target: the last answer
// within the relay's deadline of 20 s, a local command beside them within
// 100 ms, and within a minute of quiet the threads and the resident memory
// back within a few of their figures at rest).
// Counters: last_answer_s, local_ms (hub_session while all wait), threads
// and rss_mb at rest, after the burst and once quiet, quiet_s until the
// threads were back (the fake relay, in this process, stopped first).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/command_support.hpp"
#include "bench/support.hpp"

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

using bench_support::status_field;

void BM_BurstThenQuiet(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  bench_support::Folder folder;
  bench_support::Program program(folder.path / "data");
  program.start("hub_create_owner", R"({"name":"Amina","pin":"2468"})").get();
  fake_relay::FakeRelay fake;
  if (fake.start() == 0) {
    state.SkipWithError("the fake relay could not listen");
    return;
  }
  program.slot.get()->config.cloud_url = fake.address();
  program.slot.get()->config.device_token = fake.token();
  const auto ask = [&] { return program.start("hub_phones", "{}"); };
  bench_support::must(ask().get() == "[]", "a first call");  // what one call brings in is part of the rest
  fake_relay::Switch slow;
  slow.match = "/v1/phones";
  slow.delay_ms = 2000;
  fake.add_switch(slow);
  for (auto _ : state) {
    const double rest_threads = status_field("Threads:"), rest_mb = status_field("VmRSS:") / 1024;
    const auto began = Clock::now();
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < 600; ++i) calls.push_back(ask());
    while (fake.requests().size() < 601) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto local = Clock::now();
    program.start("hub_session", "{}").get();
    const double local_ms = std::chrono::duration<double, std::milli>(Clock::now() - local).count();
    bool all = true;
    for (auto& call : calls) all = call.get() == "[]" && all;
    bench_support::must(all, "every call answered");
    const auto answered = Clock::now();
    const double burst_threads = status_field("Threads:"), burst_mb = status_field("VmRSS:") / 1024;
    // The relay here is in the same process: its threads of the burst end
    // with it, so that what is counted after is the program's.
    fake.stop();
    while (status_field("Threads:") > rest_threads + 2 &&
           Clock::now() - answered < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double quiet_s = std::chrono::duration<double>(Clock::now() - answered).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the give-back, once the last of them ended
    state.counters["last_answer_s"] = std::chrono::duration<double>(answered - began).count();
    state.counters["local_ms"] = local_ms;
    state.counters["rest_threads"] = rest_threads;
    state.counters["rest_mb"] = rest_mb;
    state.counters["burst_threads"] = burst_threads;
    state.counters["burst_mb"] = burst_mb;
    state.counters["quiet_threads"] = status_field("Threads:");
    state.counters["quiet_mb"] = status_field("VmRSS:") / 1024;
    state.counters["quiet_s"] = quiet_s;
  }
}
BENCHMARK(BM_BurstThenQuiet)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
