// The program's memory over many journal checks of big books: books of
// 100,000 three-line cash sales (200,000 journal lines and more) and 100,000
// stock movements never journalled (each check answers them missing, in an
// answer of megabytes), set up as at a start, the owner signed in, then
// hub_integrity asked once, and 49 times more, seven at a time as several
// pages may ask it (target: the resident memory after the fiftieth within
// 5 MB of the memory after the first).
// Counters: rss_start_mb before any check, rss_first_mb after the first,
// rss_last_mb after the fiftieth, grown_mb their difference, threads_last
// the process's threads after the fiftieth, check_ms the first check's time.
// BM_IntegrityAgainstRawSha256: hub_integrity of books of 100,000 such sales
// (every fact journalled), against OpenSSL's SHA-256 of the same line texts
// on one thread in the same run (target: sha256_share, raw SHA-256's time
// over the command's, at least 0.5 on all the processors and 0.3 when the
// program is pinned to one with taskset). Counters: the command's median and
// spread, raw_sha256_ms, sha256_share.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/command_support.hpp"
#include "tests/hub/journalled_sales.hpp"
#include "bench/support.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "desktop/dispatch/dispatcher.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/state.hpp"

namespace {

using bench_support::must;

// A field of /proc/self/status, in its own unit (kB for memory).
double status_field(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  double value = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0) value = std::atof(line + n);
  }
  std::fclose(f);
  return value;
}
double resident_mb() { return status_field("VmRSS:") / 1024; }

// The processors this process may run on.
unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 0;
}

struct Program {
  desktop::CommandIds ids{desktop::system_clock(), desktop::system_random()};
  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandContext context{slot, desktop::system_clock(), desktop::system_monotonic(), desktop::system_random(),
                                  ids};

  explicit Program(const std::filesystem::path& data) {
    desktop::add_new_command_id(dispatcher, ids);
    desktop::register_commands(dispatcher, context);
    must(desktop::setup(data, slot, desktop::SetupSeams{desktop::system_clock(), [this] { return ids.next(); }})
             .has_value(),
         "setup");
    if (auto& warming = slot.get()->books->warming; warming.joinable()) warming.join();
  }

  // Starts a call; its answer's text comes through the future (a task
  // command answers from a thread of its own).
  std::future<std::string> start(const std::string& name, const std::string& args) {
    auto done = std::make_shared<std::promise<std::string>>();
    auto answer = done->get_future();
    desktop::answer_call(dispatcher, name, nlohmann::json::parse(args), false, [done, name](bool ok, std::string text) {
      if (!ok) text = "refused: " + text;
      done->set_value(std::move(text));
    });
    return answer;
  }
};

// A check that found the movements missing, and only them.
void must_find_them_missing(std::future<std::string> answer) {
  const std::string text = answer.get();
  must(text.find("\"intact\":false") != std::string::npos && text.find("\"altered\":[]") != std::string::npos,
       "a check finding the unjournalled movements");
}

// hub_integrity once, then 49 times seven at a time; the counters of the
// file's head.
void fifty_checks(benchmark::State& state, Program& program) {
  const double start = resident_mb();
  const auto began = std::chrono::steady_clock::now();
  must_find_them_missing(program.start("hub_integrity", "{}"));
  const double check_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  const double first = resident_mb();
  for (int round = 0; round < 7; ++round) {
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < 7; ++i) calls.push_back(program.start("hub_integrity", "{}"));
    for (auto& call : calls) must_find_them_missing(std::move(call));
  }
  const double last = resident_mb();
  state.counters["rss_start_mb"] = start;
  state.counters["rss_first_mb"] = first;
  state.counters["rss_last_mb"] = last;
  state.counters["grown_mb"] = last - first;
  state.counters["threads_last"] = status_field("Threads:");
  state.counters["check_ms"] = check_ms;
}

// Big books in a data folder set up as at a start, the owner signed in.
struct BigBooks {
  bench_support::Folder folder;
  Program program{folder.path / "data"};
  BigBooks() {
    program.start("hub_create_owner", R"({"name":"Amina","pin":"2468"})").get();
    bench_support::with_books(program.slot, [](hub::Store& books, desktop::HubConfig&) {
      hub::testing::fill_journalled_sales(books, 100'000);
      hub::testing::fill_unjournalled_movements(books, 100'000);
    });
  }
};

void BM_FiftyChecksOfBigBooks(benchmark::State& state) {
  BigBooks books;
  for (auto _ : state) fifty_checks(state, books.program);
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
BENCHMARK(BM_IntegrityAgainstRawSha256)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);


}  // namespace
