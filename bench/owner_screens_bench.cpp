// What an owner's page does on its own beside the counter: the sync badge's
// poll, the Stock screen's expiring lots, a product saved from its form, a
// sale's reprint, detail and invoice, a shelf label, the cheques, the
// reminders, the dashboard and the best sellers, the Stock screen, the
// catalogue, the counter's snapshot, a warehouse's stock, the drawer, and the
// first login after a start. Each on books of 100,000 counter sales (a year
// at 300 a day, as the postings leave documents, payments, priced lines,
// movements and outbox entries, every tenth on account of 20 customers, who
// pay each month's but the last, every fiftieth by cheque, all in the one
// open drawer session)
// and 100,000 products, against books of 1,000 products and 300 sales, in
// turns. Counters: both medians (`small_ms`, `big_ms`), the big books'
// fastest and slowest (`big_min_ms`, `big_max_ms`) and the ratio of the
// medians; the longest wait of a thread that takes the books' lock again and
// again while the big books' command runs, over every round (`lock_max_ms`:
// the longest hold; target at most 10 ms); and a cashier's 10-line cash
// sale posted again and again beside it (`sale_max_ms`, `sale_p50_ms`;
// target: the slowest under 100 ms), the owner's calls 2 ms apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/command_support.hpp"
#include "bench/support.hpp"
#include "desktop/commands/common.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "desktop/dispatch/dispatcher.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/state.hpp"
#include "hub/partners.hpp"
#include "hub/store.hpp"

namespace {

namespace fs = std::filesystem;
using bench_support::bench_uuid;
using bench_support::must;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

constexpr int kCustomers = 20;
constexpr int kLotProducts = 200;
constexpr int kProduct = 7;  // the one the product form, the label and the sales name

// A fresh command id for a sale, unique in the process.
std::string sale_command() {
  static std::atomic<long> made{0};
  return bench_uuid(++made, 0xc1);
}

using Started = bench_support::StartedHub;

// Two lots, one expiring in 10 days and one in 400, on the receipt of each
// of the first 200 products.
void seed_lots(hub::Store& books) {
  auto& conn = books.connection();
  const std::int32_t today = desktop::local_day(now_secs()).number;
  must(conn.execute_batch("BEGIN IMMEDIATE").has_value(), "begin");
  auto lot = conn.prepare(
      "INSERT INTO lots (movement, lot, expiry, qty_milli, by_user, at_ms) VALUES (?1, ?2, ?3, 300000, '', 0)");
  must(lot.has_value(), "prepare");
  for (int i = 0; i < kLotProducts; ++i) {
    for (int k = 0; k < 2; ++k) {
      must(lot->bind(1, std::string_view(bench_uuid(i, 0xe))) &&
               lot->bind(2, std::string_view("L" + std::to_string(i) + (k ? "b" : "a"))) &&
               lot->bind(3, std::int64_t{today + (k ? 400 : 10)}) && lot->run(),
           "lot");
      lot->reset();
    }
  }
  must(conn.execute_batch("COMMIT").has_value(), "commit");
}

// Books seeded once and closed; each benchmark starts the program on them.
struct Books {
  bench_support::Folder folder;
  fs::path data;
  std::string owner;
  std::vector<std::string> sold;  // documents of 10-line sales posted through the command
  json item;                      // product kProduct as the catalogue lists it

  Books(int products, int sales) : data(folder.path / "data") {
    Started hub(data);
    hub.wait_warm();
    owner = json::parse(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})")).at("user");
    hub.call("hub_open_drawer", R"({"sessionId":")" + bench_uuid(1, 0xd) + R"(","float":"5000,00"})");
    bench_support::with_books(hub.slot, [&](hub::Store& store, desktop::HubConfig& config) {
      bench_support::seed_catalogue(store, config, products);
      bench_support::seed_customers(store, kCustomers);
      bench_support::seed_history(store, config, {sales, products, 3, kCustomers, false, bench_uuid(1, 0xd)});
      seed_lots(store);
    });
    for (int n = 0; n < 5; ++n) {
      const std::string command = bench_uuid(n, 0xc0);
      hub.call("hub_validate_sale", bench_support::sale_args(command, 10 * n, 10, "cash", "", "", now_secs()));
      sold.push_back(desktop::derived_id(kernel::ids::ProductId::parse(command)->bytes(), 0));
    }
    const json catalogue = json::parse(hub.call("hub_catalogue", "{}"));
    for (const auto& listed : catalogue["items"]) {
      if (listed["id"] == bench_uuid(kProduct, 1)) item = listed;
    }
    must(!item.is_null(), "the product listed");
  }
};

Books& small_books() {
  static Books books(1'000, 300);
  return books;
}
Books& big_books() {
  static Books books(100'000, 100'000);
  return books;
}

// One hub started on each books, the owner logged in, warmed, with what the
// rounds change kept between them.
struct Running {
  Books& books;
  Started hub;
  json item;  // as the product form last saved it
  int sales = 0;
  explicit Running(Books& b) : books(b), hub(b.data), item(b.item) {
    hub.wait_warm();
    hub.call("hub_login", json{{"user", books.owner}, {"pin", "2468"}}.dump());
  }
  // A 10-line cash sale at the counter.
  void sell() {
    ++sales;
    hub.call("hub_validate_sale",
             bench_support::sale_args(sale_command(), (sales * 10) % 900 + 50, 10, "cash", "", "", now_secs()));
  }
  // The product form saved with its U price moved by a cent, opened from the
  // item as it stands.
  std::string form() {
    json prices = json::array();
    std::string next_unit;
    for (auto price : item["prices"]) {
      if (price["level"] == "U") {
        next_unit = price["unit"] == "50.00" ? "50.01" : "50.00";
        price["unit"] = next_unit;
      }
      prices.push_back(price);
    }
    json form = {{"id", item["id"]},
                 {"name_fr", item["name_fr"]},
                 {"name_ar", item["name_ar"]},
                 {"vat", item["vat"]},
                 {"decimal", item["decimal"]},
                 {"levels", json::array()},
                 {"prices", prices},
                 {"opened", item}};
    for (const auto& level : item["levels"]) {
      std::string barcode;
      for (const auto& pair : item["barcode_levels"]) {
        if (pair[1] == level[0]) barcode = pair[0];
      }
      form["levels"].push_back({{"code", level[0]}, {"per", level[1]}, {"barcode", barcode}});
    }
    item["prices"] = prices;
    return json{{"form", form}}.dump();
  }
};

using Args = std::function<std::string(Running&)>;

// The counters both kinds of rounds give.
void put_figures(benchmark::State& state, const std::vector<double>& small_ms, const std::vector<double>& big_ms,
                 double lock_max, const std::vector<double>& sale_ms) {
  state.counters["small_ms"] = median(small_ms);
  state.counters["big_ms"] = median(big_ms);
  state.counters["big_min_ms"] = *std::min_element(big_ms.begin(), big_ms.end());
  state.counters["big_max_ms"] = *std::max_element(big_ms.begin(), big_ms.end());
  state.counters["ratio"] = median(big_ms) / median(small_ms);
  state.counters["lock_max_ms"] = lock_max;
  state.counters["sale_p50_ms"] = median(sale_ms);
  state.counters["sale_max_ms"] = sale_ms.empty() ? 0 : *std::max_element(sale_ms.begin(), sale_ms.end());
  state.counters["sales"] = static_cast<double>(sale_ms.size());
}

// The command in turns on both books, then on the big books with the lock
// probed, then on the big books again and again beside a cashier's sales.
void in_turns(benchmark::State& state, const std::string& name, const Args& args) {
  Running small(small_books()), big(big_books());
  std::vector<double> small_ms, big_ms;
  const auto timed = [&](Running& on, std::vector<double>& into) {
    const std::string text = args(on);
    const auto start = Clock::now();
    auto answer = on.hub.call(name, text);
    into.push_back(ms_since(start));
    benchmark::DoNotOptimize(answer);
  };
  timed(small, small_ms);  // the first calls read what the next ones find ready
  timed(big, big_ms);
  small_ms.clear();
  big_ms.clear();
  for (auto _ : state) {
    timed(small, small_ms);
    timed(big, big_ms);
    state.SetIterationTime(big_ms.back() / 1000);
  }
  // The owner's calls come apart, as a page's do: back to back, a mutex
  // would hand the books to the same thread again and again.
  const auto apart = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  double lock_max = 0;
  {
    bench_support::LockProbe probe(big.hub.books_lock());
    for (std::size_t i = 0; i < big_ms.size(); ++i) {
      probe.measure(true);
      auto answer = big.hub.call(name, args(big));
      apart();
      probe.measure(false);
      lock_max = std::max(lock_max, probe.longest_ms());
    }
  }
  // The cashier sells while the command runs as many times again, and at
  // least until 30 sales are made.
  std::vector<double> sale_ms;
  {
    std::atomic<bool> done{false};
    std::atomic<int> made{0};
    std::thread cashier([&] {
      while (!done.load()) {
        const auto start = Clock::now();
        big.sell();
        sale_ms.push_back(ms_since(start));
        ++made;
      }
    });
    for (std::size_t i = 0; i < big_ms.size() || made.load() < 30; ++i) {
      auto answer = big.hub.call(name, args(big));
      apart();
    }
    done.store(true);
    cashier.join();
  }
  put_figures(state, small_ms, big_ms, lock_max, sale_ms);
}

std::string none(Running&) { return "{}"; }
std::string document(Running& on) { return json{{"document", on.books.sold[0]}}.dump(); }

void BM_SyncStatus(benchmark::State& state) { in_turns(state, "hub_sync_status", none); }
void BM_ExpiringLots(benchmark::State& state) {
  in_turns(state, "hub_expiring_lots", [](Running&) { return std::string(R"({"days":30})"); });
}
void BM_SaveProduct(benchmark::State& state) {
  in_turns(state, "hub_save_product", [](Running& on) { return on.form(); });
}
void BM_SaleReprint(benchmark::State& state) { in_turns(state, "hub_sale_reprint", document); }
void BM_SaleDetail(benchmark::State& state) { in_turns(state, "hub_sale_detail", document); }
void BM_Invoice(benchmark::State& state) { in_turns(state, "hub_invoice", document); }
void BM_Label(benchmark::State& state) {
  in_turns(state, "hub_label", [](Running&) {
    return json{{"product", bench_uuid(kProduct, 1)}, {"level", "U"}}.dump();
  });
}
void BM_Cheques(benchmark::State& state) { in_turns(state, "hub_cheques", none); }
void BM_Reminders(benchmark::State& state) { in_turns(state, "hub_reminders", none); }
void BM_Dashboard(benchmark::State& state) { in_turns(state, "hub_dashboard", none); }
void BM_TopSellers30(benchmark::State& state) {
  in_turns(state, "hub_top_sellers", [](Running&) { return std::string(R"({"days":30})"); });
}
BENCHMARK(BM_SyncStatus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_ExpiringLots)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_SaveProduct)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_SaleReprint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_SaleDetail)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Invoice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Label)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Cheques)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Reminders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_Dashboard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_TopSellers30)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
// The big lists of 100,000 products, and the drawer of a session that took
// every sale of the books, asked by the top bar after every posting.
void BM_Stock(benchmark::State& state) { in_turns(state, "hub_stock", none); }
void BM_Catalogue(benchmark::State& state) { in_turns(state, "hub_catalogue", none); }
void BM_Snapshot(benchmark::State& state) { in_turns(state, "hub_snapshot", none); }
void BM_WarehouseStock(benchmark::State& state) { in_turns(state, "hub_warehouse_stock", none); }
void BM_Drawer(benchmark::State& state) { in_turns(state, "hub_drawer", none); }
BENCHMARK(BM_Stock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Catalogue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Snapshot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WarehouseStock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Drawer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// A start on each books in turns, and the owner's login typed at once, while
// the start's warming runs: the login's time, the longest hold of the lock
// from the login until the warming ends, and a cashier's sale right after
// the login.
void BM_LoginAfterStart(benchmark::State& state) {
  std::vector<double> small_ms, big_ms, sale_ms, warm_ms;
  double lock_max = 0;
  const auto started = [&](Books& books, std::vector<double>& into, bool big) {
    Started hub(books.data);
    const auto start = Clock::now();
    hub.call("hub_login", json{{"user", books.owner}, {"pin", "2468"}}.dump());
    into.push_back(ms_since(start));
    if (big) {
      // The login's own check of the PIN holds the books as long on any books.
      bench_support::LockProbe probe(hub.books_lock());
      probe.measure(true);
      const auto sale = Clock::now();
      hub.call("hub_validate_sale", bench_support::sale_args(sale_command(), 60, 10, "cash", "", "", now_secs()));
      sale_ms.push_back(ms_since(sale));
      hub.wait_warm();
      warm_ms.push_back(ms_since(start));
      probe.measure(false);
      lock_max = std::max(lock_max, probe.longest_ms());
    }
    return into.back();
  };
  small_books();
  big_books();
  for (auto _ : state) {
    started(small_books(), small_ms, false);
    state.SetIterationTime(started(big_books(), big_ms, true) / 1000);
  }
  put_figures(state, small_ms, big_ms, lock_max, sale_ms);
  state.counters["warm_ms"] = median(warm_ms);
}
BENCHMARK(BM_LoginAfterStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
