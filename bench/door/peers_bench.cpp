// korvane-serve (KORVANE_SERVE, else the one of this build) beside peers that
// hold its door, timed from outside: how soon a caller with the token is
// answered, and what the door's loop costs meanwhile. The tests hold that
// each is answered; the speed is held here. Each timed case is ten calls
// (target: the best of them within 100 ms, and none missed).
//
// BM_CommandBesideIdlePeers/P/F: new_command_id on a fresh connection beside
//   P idle peers that connect again as fast as the door closes them, under F
//   open files (0: the machine's limit).
// BM_CommandSentLateBesideIdlePeers/L: the same, beside 2,000 such peers under
//   1,024 files, the command sent L ms after the connection was made; timed
//   from the command.
// BM_CommandBesideByteFirstPeers/P/F/K: beside P peers that each send the
//   first line of a head and no more, on a fresh connection (K 0) or on the
//   connection the page keeps (K 1).
// BM_LoopBesideIdlePeers/P: the processor time of the whole program over
//   10 s beside P idle peers, per second of that (target: near idle, a few
//   hundredths at most).
// BM_CommandBesideHeadFloods: beside 32 connections asking HEAD of the
//   page's largest script in bursts of 300 as fast as they are answered.
// BM_CommandBesideSlowReaders: beside 200 connections that asked for it 20
//   times each and take nothing.
// Counters: best_ms, worst_ms, missed (calls not answered); cpu_share.
#include <benchmark/benchmark.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/command_support.hpp"
#include "bench/support.hpp"
#include "tests/shell/peers.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using bench_support::must;
using bench_support::Serve;
constexpr auto kLimit = std::chrono::seconds(30);  // a call not answered by then is missed

std::string read_one(int fd) { return bench_support::read_one(fd, kLimit); }

bool answered(const std::string& in) { return in.find("\"ok\":true") != std::string::npos; }

// The calls' times, in the counters.
class Times {
 public:
  explicit Times(benchmark::State& state) : state_(state) {}
  ~Times() {
    state_.counters["best_ms"] = std::isfinite(best_) ? best_ : -1;
    state_.counters["worst_ms"] = worst_;
    state_.counters["missed"] = missed_;
  }
  // One call, timed from `from` to now.
  void add(Clock::time_point from, bool ok) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    state_.SetIterationTime(ms / 1000);
    if (!ok) ++missed_;
    best_ = std::min(best_, ms);
    worst_ = std::max(worst_, ms);
  }

 private:
  benchmark::State& state_;
  double best_ = std::numeric_limits<double>::infinity();
  double worst_ = 0;
  int missed_ = 0;
};

// One command on a fresh connection, sent `late` after it was made; timed
// from the command.
void fresh_call(const Serve& serve, Times& times, std::chrono::milliseconds late = {}) {
  const auto connecting = Clock::now();
  const int fd = serve.connect_to();
  if (late.count() > 0) std::this_thread::sleep_for(late);
  const auto sent = late.count() > 0 ? Clock::now() : connecting;
  const std::string raw = serve.request("new_command_id", "{}");
  if (fd >= 0) ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  times.add(sent, fd >= 0 && answered(read_one(fd)));
  if (fd >= 0) ::close(fd);
}

// The flood's peers all turned over once by the door.
void turned_over(korvane_test::Flood& flood, std::size_t peers) {
  must(flood.wait_ended(peers, std::chrono::minutes(2)), "the door to turn the flood over");
}

void BM_CommandBesideIdlePeers(benchmark::State& state) {
  const auto peers = static_cast<std::size_t>(state.range(0));
  must(korvane_test::can_hold_descriptors(peers + 256), "descriptors for the flood");
  bench_support::Folder folder;
  Serve serve(folder.path, static_cast<rlim_t>(state.range(1)));
  korvane_test::Flood flood(serve.port(), peers);
  turned_over(flood, peers);
  Times times(state);
  for (auto _ : state) fresh_call(serve, times);
}
BENCHMARK(BM_CommandBesideIdlePeers)
    ->Args({2000, 1024})
    ->Args({6000, 0})
    ->Args({10000, 0})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_CommandSentLateBesideIdlePeers(benchmark::State& state) {
  constexpr std::size_t kPeers = 2000;
  must(korvane_test::can_hold_descriptors(kPeers + 256), "descriptors for the flood");
  bench_support::Folder folder;
  Serve serve(folder.path, 1024);
  korvane_test::Flood flood(serve.port(), kPeers);
  turned_over(flood, kPeers);
  Times times(state);
  for (auto _ : state) fresh_call(serve, times, std::chrono::milliseconds(state.range(0)));
}
BENCHMARK(BM_CommandSentLateBesideIdlePeers)
    ->Arg(20)
    ->Arg(100)
    ->Arg(500)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_CommandBesideByteFirstPeers(benchmark::State& state) {
  const auto peers = static_cast<std::size_t>(state.range(0));
  must(korvane_test::can_hold_descriptors(peers + 256), "descriptors for the flood");
  bench_support::Folder folder;
  Serve serve(folder.path, static_cast<rlim_t>(state.range(1)));
  const bool on_kept = state.range(2) != 0;
  const int kept = serve.connect_to();
  const std::string again = serve.request("new_command_id", "{}", false);
  ::send(kept, again.data(), again.size(), MSG_NOSIGNAL);
  must(answered(read_one(kept)), "a first command on the kept connection");
  korvane_test::Flood flood(serve.port(), peers, "GET / HTTP/1.1\r\n");
  turned_over(flood, peers);
  Times times(state);
  for (auto _ : state) {
    if (!on_kept) {
      fresh_call(serve, times);
      continue;
    }
    const auto sent = Clock::now();
    ::send(kept, again.data(), again.size(), MSG_NOSIGNAL);
    times.add(sent, answered(read_one(kept)));
  }
  ::close(kept);
}
BENCHMARK(BM_CommandBesideByteFirstPeers)
    ->Args({2000, 1024, 0})
    ->Args({2000, 1024, 1})
    ->Args({6000, 0, 0})
    ->Args({6000, 0, 1})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LoopBesideIdlePeers(benchmark::State& state) {
  const auto peers = static_cast<std::size_t>(state.range(0));
  must(korvane_test::can_hold_descriptors(peers + 256), "descriptors for the flood");
  bench_support::Folder folder;
  Serve serve(folder.path);
  korvane_test::Flood flood(serve.port(), peers);
  turned_over(flood, peers);
  for (auto _ : state) {
    const double before = serve.cpu_seconds();
    const std::size_t ended = flood.ended();
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    state.counters["cpu_share"] = (serve.cpu_seconds() - before) / seconds;
    state.counters["turned_over_per_s"] = static_cast<double>(flood.ended() - ended) / seconds;
  }
}
BENCHMARK(BM_LoopBesideIdlePeers)->Arg(2000)->Arg(6000)->Arg(10000)->Arg(14000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The path of the page's largest script.
std::string largest_script(const Serve& serve) {
  const auto get = [&](const std::string& path) { return serve.get(path); };
  const std::string page = get("/");
  std::string largest;
  std::size_t size = 0;
  const std::regex src(R"re(src="(/assets/[^"]+\.js)")re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), src); it != std::sregex_iterator(); ++it) {
    const std::size_t got = get((*it)[1].str()).size();
    if (got > size) {
      largest = (*it)[1].str();
      size = got;
    }
  }
  must(!largest.empty(), "the page's script");
  return largest;
}

void BM_CommandBesideHeadFloods(benchmark::State& state) {
  bench_support::Folder folder;
  Serve serve(folder.path);
  korvane_test::HeadFlood flood(serve.port(), largest_script(serve), 32, 300, std::chrono::minutes(2));
  must(flood.wait_all_answered(std::chrono::minutes(2)), "a burst answered on each connection");
  Times times(state);
  for (auto _ : state) fresh_call(serve, times);
}
BENCHMARK(BM_CommandBesideHeadFloods)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CommandBesideSlowReaders(benchmark::State& state) {
  bench_support::Folder folder;
  Serve serve(folder.path);
  const std::vector<int> readers =
      korvane_test::slow_readers(serve.port(), largest_script(serve), 200, std::chrono::minutes(1));
  Times times(state);
  for (auto _ : state) fresh_call(serve, times);
  for (int fd : readers) ::close(fd);
}
BENCHMARK(BM_CommandBesideSlowReaders)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
