// The program's memory over many journal checks of big books, korvane-serve
// (KORVANE_SERVE, else the one of this build) started on books of 100,000
// three-line cash sales (200,000 journal lines and more) and 100,000 stock
// movements never journalled (each check answers them missing, in an answer
// of megabytes), the owner signed in, then hub_integrity asked once, and 49
// times more, seven at a time as several pages may ask it (target: the
// program's resident memory after the fiftieth within 5 MB of the memory
// after the first, each read once it has settled).
// Counters: rss_start_mb before any check, rss_first_mb after the first,
// rss_last_mb after the fiftieth, grown_mb their difference, threads_last
// the process's threads after the fiftieth, check_ms the first check's time.
// BM_IntegrityAgainstRawSha256: hub_integrity of books of 100,000 such sales
// (every fact journalled), against OpenSSL's SHA-256 of the same line texts
// on one thread in the same run, on all the processors (Arg 0) and with
// every thread of the process pinned to one of them, as taskset would
// (Arg 1) (target: sha256_share, raw SHA-256's time over the command's, at
// least 0.5 on all the processors and 0.3 on one). Counters: the command's
// median and spread, raw_sha256_ms, sha256_share, processors.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/command_support.hpp"
#include "bench/support.hpp"
#include "tests/hub/journalled_sales.hpp"

namespace {

using bench_support::must;
using bench_support::Program;

// The processors this process may run on.
unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
}

// Every thread of this process on the processors of `set` (threads started
// later take their starter's), as `taskset -a -p` sets them.
void set_process_processors(const cpu_set_t& set) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    must(sched_setaffinity(tid, sizeof set, &set) == 0, "the processors of a thread");
  }
}

// The whole process on the first of its processors while it lives (with
// `one`), and back on all of them after.
class PinnedToOne {
 public:
  explicit PinnedToOne(bool one) : one_(one) {
    if (!one_) return;
    must(sched_getaffinity(0, sizeof all_, &all_) == 0, "the processors");
    cpu_set_t first;
    CPU_ZERO(&first);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all_)) {
        CPU_SET(cpu, &first);
        break;
      }
    }
    set_process_processors(first);
  }
  ~PinnedToOne() {
    if (one_) set_process_processors(all_);
  }
  PinnedToOne(const PinnedToOne&) = delete;
  PinnedToOne& operator=(const PinnedToOne&) = delete;

 private:
  bool one_;
  cpu_set_t all_;
};

// A check that found the movements missing, and only them.
void must_find_them_missing(const std::string& answer) {
  must(answer.find("\"intact\":false") != std::string::npos && answer.find("\"altered\":[]") != std::string::npos,
       "a check finding the unjournalled movements");
}

void BM_FiftyChecksOfBigBooks(benchmark::State& state) {
  bench_support::Folder folder;
  const std::filesystem::path xdg = folder.path / "share";
  {
    Program program(xdg / "dz.korva.desktop");
    bench_support::with_books(program.slot, [](hub::Store& books, desktop::HubConfig&) {
      hub::testing::fill_journalled_sales(books, 100'000);
      hub::testing::fill_unjournalled_movements(books, 100'000);
    });
  }
  bench_support::Serve door(xdg);
  must(door.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").find("\"ok\":true") != std::string::npos,
       "the owner");
  for (auto _ : state) {
    const double start = door.settled_mb();
    const auto began = std::chrono::steady_clock::now();
    must_find_them_missing(door.call("hub_integrity"));
    const double check_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    const double first = door.settled_mb();
    for (int round = 0; round < 7; ++round) {
      std::vector<int> calls;
      for (int i = 0; i < 7; ++i) calls.push_back(door.start("hub_integrity", "{}"));
      for (int fd : calls) must_find_them_missing(bench_support::Serve::finish(fd));
    }
    const double last = door.settled_mb();
    state.counters["rss_start_mb"] = start;
    state.counters["rss_first_mb"] = first;
    state.counters["rss_last_mb"] = last;
    state.counters["grown_mb"] = last - first;
    state.counters["threads_last"] = door.status("Threads:");
    state.counters["check_ms"] = check_ms;
  }
}
BENCHMARK(BM_FiftyChecksOfBigBooks)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IntegrityAgainstRawSha256(benchmark::State& state) {
  bench_support::Folder folder;
  Program program(folder.path / "data");
  program.start("hub_create_owner", R"({"name":"Amina","pin":"2468"})").get();
  std::vector<std::string> texts;
  bench_support::with_books(program.slot, [&](hub::Store& books, desktop::HubConfig&) {
    hub::testing::fill_journalled_sales(books, 100'000);
    auto stmt = books.prepare("SELECT prev, key, payload FROM journal ORDER BY seq");
    must(stmt.has_value(), "the lines");
    while (*stmt->step()) {
      std::string text(stmt->column_text(0));
      text.append("\n").append(stmt->column_text(1)).append("\n").append(stmt->column_text(2));
      texts.push_back(std::move(text));
    }
  });
  const auto intact = [](std::future<std::string> answer) {
    must(answer.get().find("\"intact\":true") != std::string::npos, "an intact check");
  };
  PinnedToOne pinned(state.range(0) == 1);
  state.SetLabel(state.range(0) == 1 ? "pinned to one processor" : "all processors");
  intact(program.start("hub_integrity", "{}"));  // the file's pages read once from the disk
  std::vector<double> check_ms;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    intact(program.start("hub_integrity", "{}"));
    const auto took = std::chrono::steady_clock::now() - began;
    check_ms.push_back(std::chrono::duration<double, std::milli>(took).count());
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  std::vector<double> raw_ms;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  std::uint8_t sink = 0;
  for (int run = 0; run < 3; ++run) {
    const auto began = std::chrono::steady_clock::now();
    for (const std::string& text : texts) {
      SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
      sink ^= digest[0];
    }
    raw_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
  }
  benchmark::DoNotOptimize(sink);
  std::sort(check_ms.begin(), check_ms.end());
  std::sort(raw_ms.begin(), raw_ms.end());
  const double check = check_ms[check_ms.size() / 2];
  state.counters["check_ms"] = check;
  state.counters["check_min_ms"] = check_ms.front();
  state.counters["check_max_ms"] = check_ms.back();
  state.counters["raw_sha256_ms"] = raw_ms[1];
  state.counters["sha256_share"] = raw_ms[1] / check;
  state.counters["processors"] = usable_processors();
}
BENCHMARK(BM_IntegrityAgainstRawSha256)->Arg(0)->Arg(1)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);


}  // namespace
