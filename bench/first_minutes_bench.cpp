// The first minutes after a start, and the counter's opening, on big books.
//
// BM_FirstTenSecondsAfterStart: books of 250,000 ten-line counter sales over
// 1,000 products (every tenth on account of 20 customers), the program
// started on them again and again, the owner logged in at once. For the
// first 10 s after each start a cashier sells (the first sale on account,
// then 10-line cash sales back to back) while a second station opens the
// counter (`hub_snapshot`); then, the start's warming done, the same once
// warm. Figures, medians over the rounds with their spread (`_min`, `_max`):
// the 10 s's sales (`sale_p50_ms`, `sale_p95_ms`, `sale_max_ms`, `sales`),
// the first snapshot and the first on-account sale, the same warm
// (`warm_*`), and the longest hold of the books' lock over the 10 s
// (`lock_max_ms`). Targets: `sale_p95_ms` within 2 × `warm_sale_p95_ms`,
// `snapshot_ms` within 2 × `warm_snapshot_ms` plus its own read.
//
// BM_CounterOpeningBesideCashier: books of 100,000 ten-line sales, warm; a
// station opens the counter again and again (`hub_snapshot`, then the
// tiles' `hub_top_sellers` of 31 days) while a cashier sells. Figures: the
// opening's time and the top sellers' alone, the cashier's sales meanwhile,
// the longest hold of the books' lock.
//
// Each benchmark prints one JSON line with its figures and the machine's
// load (/proc/loadavg) before and after.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/command_support.hpp"
#include "bench/support.hpp"

namespace {

namespace fs = std::filesystem;
using bench_support::bench_uuid;
using bench_support::must;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kProducts = 1'000;
constexpr int kCustomers = 20;
constexpr int kLines = 10;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The q-th quantile (0..1) of the values, by rank.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

std::string sale_command() {
  static std::atomic<long> made{0};
  return bench_uuid(++made, 0xc7);
}

using Started = bench_support::StartedHub;

// Books seeded once per process, closed; each round starts the program on them.
struct Books {
  bench_support::Folder folder;
  fs::path data;
  std::string owner;
  explicit Books(int sales) : data(folder.path / "data") {
    Started hub(data);
    hub.wait_warm();
    owner = json::parse(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})")).at("user");
    hub.call("hub_open_drawer", R"({"sessionId":")" + bench_uuid(1, 0xd) + R"(","float":"5000,00"})");
    bench_support::with_books(hub.slot, [&](hub::Store& store, desktop::HubConfig& config) {
      bench_support::seed_catalogue(store, config, kProducts);
      bench_support::seed_customers(store, kCustomers);
      bench_support::seed_history(store, config, {sales, kProducts, kLines, kCustomers, true, ""});
    });
  }
};

// One of the cashier's sales: 10 lines from a product that moves on.
std::string cash_sale(int n) {
  return bench_support::sale_args(sale_command(), (n * kLines) % (kProducts - kLines), kLines, "cash", "", "",
                                  now_secs());
}
std::string account_sale(int n) {
  return bench_support::sale_args(sale_command(), (n * 7) % (kProducts - kLines), kLines, "on_account", "",
                                  bench_support::customer_id(n % kCustomers), now_secs());
}

// Medians over rounds, with their spread.
struct Figures {
  std::map<std::string, std::vector<double>> rounds;
  void add(const std::string& name, double value) { rounds[name].push_back(value); }
  void put(benchmark::State& state, json& line) const {
    for (const auto& [name, values] : rounds) {
      const double median = quantile(values, 0.5);
      state.counters[name] = median;
      line[name] = median;
      line[name + "_min"] = *std::min_element(values.begin(), values.end());
      line[name + "_max"] = *std::max_element(values.begin(), values.end());
    }
  }
};

void print_line(const json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

void BM_FirstTenSecondsAfterStart(benchmark::State& state) {
  const std::string load_before = load_average();
  static Books books(250'000);
  Figures figures;
  int round = 0;
  for (auto _ : state) {
    ++round;
    Started hub(books.data);
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(10);
    hub.call("hub_login", json{{"user", books.owner}, {"pin", "2468"}}.dump());
    bench_support::LockProbe probe(hub.books_lock());
    probe.measure(true);
    std::vector<double> sales;
    double on_account = 0, snapshot = 0;
    std::thread cashier([&] {
      const auto first = Clock::now();
      hub.call("hub_validate_sale", account_sale(round));
      on_account = ms_since(first);
      for (int n = 0; Clock::now() < until; ++n) {
        const auto at = Clock::now();
        hub.call("hub_validate_sale", cash_sale(n));
        sales.push_back(ms_since(at));
      }
    });
    std::thread station([&] {
      const auto at = Clock::now();
      hub.call("hub_snapshot", "{}");
      snapshot = ms_since(at);
    });
    station.join();
    cashier.join();
    probe.measure(false);
    hub.wait_warm();
    figures.add("warm_done_ms", ms_since(start));
    figures.add("lock_max_ms", probe.longest_ms());
    figures.add("sale_p50_ms", quantile(sales, 0.5));
    figures.add("sale_p95_ms", quantile(sales, 0.95));
    figures.add("sale_max_ms", quantile(sales, 1));
    figures.add("sales", static_cast<double>(sales.size()));
    figures.add("snapshot_ms", snapshot);
    figures.add("on_account_ms", on_account);
    state.SetIterationTime(quantile(sales, 0.95) / 1000);

    // The same once warm.
    std::vector<double> warm_sales, warm_snapshots, warm_accounts;
    for (int n = 0; n < 100; ++n) {
      const auto at = Clock::now();
      hub.call("hub_validate_sale", cash_sale(n));
      warm_sales.push_back(ms_since(at));
    }
    for (int n = 0; n < 5; ++n) {
      auto at = Clock::now();
      hub.call("hub_snapshot", "{}");
      warm_snapshots.push_back(ms_since(at));
      at = Clock::now();
      hub.call("hub_validate_sale", account_sale(round + n));
      warm_accounts.push_back(ms_since(at));
    }
    figures.add("warm_sale_p50_ms", quantile(warm_sales, 0.5));
    figures.add("warm_sale_p95_ms", quantile(warm_sales, 0.95));
    figures.add("warm_snapshot_ms", quantile(warm_snapshots, 0.5));
    figures.add("warm_on_account_ms", quantile(warm_accounts, 0.5));
  }
  json line{{"bench", "first_ten_seconds_after_start"}, {"sales_in_books", 250'000}, {"products", kProducts},
            {"rounds", round}, {"load_before", load_before}, {"load_after", load_average()}};
  figures.put(state, line);
  print_line(line);
}
BENCHMARK(BM_FirstTenSecondsAfterStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CounterOpeningBesideCashier(benchmark::State& state) {
  const std::string load_before = load_average();
  static Books books(100'000);
  Started hub(books.data);
  hub.wait_warm();
  hub.call("hub_login", json{{"user", books.owner}, {"pin", "2468"}}.dump());
  hub.call("hub_snapshot", "{}");
  hub.call("hub_top_sellers", R"({"days":31})");
  Figures figures;
  int round = 0;
  for (auto _ : state) {
    ++round;
    std::vector<double> openings, tops, sales;
    bench_support::LockProbe probe(hub.books_lock());
    std::atomic<bool> done{false};
    std::thread cashier([&] {
      for (int n = 0; !done.load(); ++n) {
        const auto at = Clock::now();
        hub.call("hub_validate_sale", cash_sale(n));
        sales.push_back(ms_since(at));
      }
    });
    probe.measure(true);
    for (int n = 0; n < 10; ++n) {
      const auto at = Clock::now();
      hub.call("hub_snapshot", "{}");
      const auto ranked = Clock::now();
      hub.call("hub_top_sellers", R"({"days":31})");
      tops.push_back(ms_since(ranked));
      openings.push_back(ms_since(at));
      // A page's calls come apart, not back to back.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    probe.measure(false);
    done.store(true);
    cashier.join();
    figures.add("opening_ms", quantile(openings, 0.5));
    figures.add("opening_max_ms", quantile(openings, 1));
    figures.add("top_sellers_ms", quantile(tops, 0.5));
    figures.add("sale_p50_ms", quantile(sales, 0.5));
    figures.add("sale_p95_ms", quantile(sales, 0.95));
    figures.add("sale_max_ms", quantile(sales, 1));
    figures.add("lock_max_ms", probe.longest_ms());
    state.SetIterationTime(quantile(openings, 0.5) / 1000);
  }
  json line{{"bench", "counter_opening_beside_cashier"}, {"sales_in_books", 100'000}, {"products", kProducts},
            {"rounds", round}, {"load_before", load_before}, {"load_after", load_average()}};
  figures.put(state, line);
  print_line(line);
}
BENCHMARK(BM_CounterOpeningBesideCashier)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
