// The outbox's backlog once the relay comes back: 150 sales queued on one
// lane while the relay answered 503, the program's own worker (its clock,
// its 15-second pauses, libcurl to the tests' fake relay), and the time from
// the relay's return until the last of them is in its inbox (target: within
// a minute). One entry of the lane is in flight at a time; rounds follow one
// another while entries are due and the last round went through.
// Counters: drain_s, and the relay's inbox requests during the drain.
// One JSON line on stdout as well:
//   {"bench":"backlog_drain","entries":150,"drain_s":...,"requests":...,"target_s":60}
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "bench/support.hpp"
#include "desktop/worker/worker.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"
#include "relay/transport.hpp"
#include "tests/relay/fake/fake_relay.hpp"

namespace {

constexpr int kEntries = 150;
using Clock = std::chrono::steady_clock;

std::size_t inbox_size(const fake_relay::FakeRelay& relay) { return relay.state().at("inbox").size(); }

std::size_t inbox_requests(const fake_relay::FakeRelay& relay) {
  std::size_t n = 0;
  for (const auto& r : relay.requests()) n += r.path == "/v1/inbox" ? 1 : 0;
  return n;
}

void BM_BacklogDrain(benchmark::State& state) {
  for (auto _ : state) {
    bench_support::Folder folder;
    fake_relay::FakeRelay relay;
    bench_support::must(relay.start() != 0, "the fake relay listens");
    auto opened = hub::open_store(folder.path / "hub.sqlite");
    bench_support::must(opened.has_value(), "the books open");
    auto books = std::make_shared<desktop::Books>(std::move(*opened));
    {
      auto tx = hub::begin_immediate(books->store);
      bench_support::must(tx.has_value(), "a transaction");
      for (int i = 1; i <= kEntries; ++i) {
        char id[64];
        std::snprintf(id, sizeof id, "command:01890a5d-ac96-7000-8000-%012d", i);
        bench_support::must(hub::enqueue_outbox(books->store, id, "sales:DEMO1", i, R"({"kind":"sale"})").has_value(),
                            "an entry queued");
      }
      bench_support::must(hub::commit(std::move(*tx)).has_value(), "the entries committed");
    }
    // Away: every push answered 503 until the relay comes back.
    fake_relay::Switch away;
    away.match = "/v1/inbox";
    away.status = 503;
    relay.add_switch(away);

    desktop::HubConfig config = desktop::default_hub_config("01890a5d-ac96-7000-8000-00000000000a");
    config.cloud_url = relay.address();
    config.device_token = relay.token();
    auto status = std::make_shared<desktop::SharedSyncStatus>();
    auto worker = desktop::worker::SyncWorker::start(
        desktop::worker::WorkerStart{config, folder.path / "sync.log", books, status, {}});
    const auto patience = std::chrono::minutes(5);
    const auto asked = Clock::now();
    while (inbox_requests(relay) == 0 && Clock::now() - asked < patience) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bench_support::must(inbox_requests(relay) > 0, "the worker tried the relay while it was away");

    relay.clear_switches();
    relay.clear_requests();
    const auto back = Clock::now();
    while (inbox_size(relay) < kEntries && Clock::now() - back < patience) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double drain_s = std::chrono::duration<double>(Clock::now() - back).count();
    bench_support::must(inbox_size(relay) == kEntries, "the whole backlog reached the relay");
    const std::size_t requests = inbox_requests(relay);
    worker->stop();
    state.counters["drain_s"] = drain_s;
    state.counters["requests"] = static_cast<double>(requests);
    std::printf(R"({"bench":"backlog_drain","entries":%d,"drain_s":%.3f,"requests":%zu,"target_s":60})" "\n",
                kEntries, drain_s, requests);
  }
}
BENCHMARK(BM_BacklogDrain)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
