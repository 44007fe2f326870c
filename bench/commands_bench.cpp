// Whole commands through the dispatcher, on books of a real distributor's
// size seeded through the store's own operations:
//   hub_snapshot at 1,000 / 20,000 / 100,000 products (target: 20,000 with
//     the page's session at most 0.5 s, 100,000 at most 2 s);
//   hub_snapshot, hub_catalogue, hub_stock of 1,000 products before and after
//     100,000 sales (target: after within 1.5 x of before);
//   the same three, the first reads after a start (set-up and the owner's
//     login on books already there), interleaved (target: at most 1.5 x);
//   a 10-line cash sale, and a 10-line sale on account against the same sale
//     paid in cash, interleaved, at 0, 5,000, 10,000 and 20,000 earlier sales
//     on the account (target: at most 1.2 x at 20,000);
//   the 10-line cash sale against a raw SQLite transaction writing the same
//     rows on prepared statements, interleaved (target: at most 1.3 x);
//   hub_sales over a customer after 0 and 2,000 cheque debits (target: flat);
//   hub_sales of the same 2,050 sales of a customer, 2,000 of them paid by
//     cheques that came back or that did not, interleaved (target: at most
//     1.2 x);
//   hub_sales of 500 rows on books of 10,000 and 100,000 sales on account of
//     20 customers, interleaved (target: at most 1.2 x), and the same with
//     all the sales on the day listed (target: at most 1.5 x);
//   a 3-line purchase, transfer and van count on books of 1,000 and of
//     100,000 products, interleaved (target: at most 1.5 x, and the slowest
//     at 100,000 at most 10 ms);
//   hub_dashboard, hub_vat, a statement and the reminders of a customer with
//     nothing on account, on small and on big books (target: flat).
#include <benchmark/benchmark.h>
#include <time.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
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
#include "domain/counter_sale/answer.hpp"
#include "hub/catalogue.hpp"
#include "hub/partners.hpp"
#include "hub/stock.hpp"
#include "hub/store.hpp"
#include "hub/warehouses.hpp"

namespace {

using bench_support::Folder;
using bench_support::must;
using kernel::Qty;
using kernel::money::Money;

constexpr std::int64_t kStartMs = 1'767'225'600'000;  // 2026-01-01 00:00 UTC
constexpr std::int64_t kStartSecs = kStartMs / 1000;

class FixedClock final : public desktop::Clock {
 public:
  std::int64_t ms = kStartMs;
  std::int64_t now_unix_ms() override { return ms; }
};

class FixedMonotonic final : public desktop::Monotonic {
 public:
  desktop::Instant now() override { return desktop::Instant(std::chrono::hours(1000)); }
};

std::string uuid(int n, int kind) {
  char text[40];
  std::snprintf(text, sizeof text, "019b%04x-0000-7000-8000-%012x", kind, n);
  return text;
}

std::string product_id(int n) { return uuid(n, 1); }
std::string customer_id(int n) { return uuid(n, 2); }

// The program's commands over the data folder set up at `start`.
struct Program {
  FixedClock clock;
  FixedMonotonic monotonic;
  desktop::CommandIds ids{clock, desktop::system_random()};
  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandContext context{slot, clock, monotonic, desktop::system_random(), ids};

  void start(const std::filesystem::path& data) {
    desktop::add_new_command_id(dispatcher, ids);
    desktop::register_commands(dispatcher, context);
    must(desktop::setup(data, slot, desktop::SetupSeams{clock, [this] { return ids.next(); }}).has_value(), "setup");
  }
};

// The folder comes first so that it goes after the program closed the books.
struct InFolder {
  Folder folder;
};

// A hub set up as at a first start, the owner logged in and the drawer open.
struct BenchHub : InFolder, Program {
  int commands = 0;
  std::string owner;  // the owner's user id

  BenchHub() {
    start(folder.path / "data");
    owner = nlohmann::json::parse(call("hub_create_owner", R"({"name":"Amina","pin":"2468"})")).at("user");
    call("hub_open_drawer", R"({"sessionId":")" + uuid(1, 0xd) + R"(","float":"5000,00"})");
  }

  std::string call(const std::string& name, const std::string& args) {
    return bench_support::call(dispatcher, name, nlohmann::json::parse(args));
  }

  template <class F>
  void with_books(F&& f) {
    bench_support::with_books(slot, std::forward<F>(f));
  }

  std::string command_id() { return uuid(++commands, 0xc); }
};

Money dinars(std::int64_t minor) { return Money{minor, *kernel::money::Currency::make("DZD", 2)}; }

void seed_catalogue(BenchHub& hub, int count) {
  hub.with_books([&](hub::Store& books, desktop::HubConfig& config) { bench_support::seed_catalogue(books, config, count); });
}

// `count` sales of one unit, as the stock ledger books them, spread over the
// first 1,000 products.
void seed_sale_movements(BenchHub& hub, int count) {
  hub.with_books([&](hub::Store& books, desktop::HubConfig& config) {
    const auto counter = *hub::warehouses::WarehouseId::parse(config.warehouse);
    auto tx = hub::begin_immediate(books);
    must(tx.has_value(), "begin");
    for (int i = 0; i < count; ++i) {
      const hub::MovementRecord sale{kernel::ids::ProductId::parse(uuid(i, 0xa))->bytes(),
                                     kernel::ids::ProductId::parse(product_id(i % 1000))->bytes(),
                                     counter.bytes(),
                                     hub::MovementKind::sale,
                                     -1000,
                                     kernel::ids::ProductId::parse(uuid(i, 0xb))->bytes(),
                                     0,
                                     {}};
      must(hub::insert_movement(books, sale).has_value(), "sale movement");
    }
    must(hub::commit(std::move(*tx)).has_value(), "commit");
  });
}

void seed_customers(BenchHub& hub, int count) {
  hub.with_books([&](hub::Store& books, desktop::HubConfig&) {
    for (int i = 0; i < count; ++i) {
      const hub::partners::PartnerRecord customer{hub::partners::Limit{dinars(1'000'000'000'00)},
                                                  customer_id(i),
                                                  "Client " + std::to_string(i),
                                                  "",
                                                  "",
                                                  "",
                                                  "",
                                                  "",
                                                  "",
                                                  hub::partners::PartnerKind::customer,
                                                  true};
      must(hub::partners::set_terms(books, customer, kStartMs).has_value(), "customer");
    }
  });
}

// A sale of `lines` products at 50.00 the unit, 20 % VAT, paid with `payment`
// (a JSON payment object without its amount) by `customer` (or nobody).
std::string sale_args(BenchHub& hub, int first_product, int lines, const std::string& payment_kind,
                      const std::string& payment_extra, const std::string& customer) {
  return bench_support::sale_args(hub.command_id(), first_product, lines, payment_kind, payment_extra, customer,
                                  kStartSecs);
}

// Resident memory of the process in MB.
double resident_mb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  long pages = 0, resident = 0;
  const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return read == 2 ? static_cast<double>(resident) * 4096 / 1e6 : 0;
}

// ---- the counter's snapshot ----

// Counters: the answer's size, and the memory the process holds after the
// answers went (rss_before: before the first).
void BM_Snapshot(benchmark::State& state) {
  BenchHub hub;
  seed_catalogue(hub, static_cast<int>(state.range(0)));
  const double before = resident_mb();
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = hub.call("hub_snapshot", R"({"van":null})");
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["answer_mb"] = static_cast<double>(size) / 1e6;
  state.counters["rss_before_mb"] = before;
  state.counters["rss_after_mb"] = resident_mb();
}
BENCHMARK(BM_Snapshot)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The catalogue listing the stock screen and the product search open with;
// the same counters as the snapshot.
void BM_Catalogue(benchmark::State& state) {
  BenchHub hub;
  seed_catalogue(hub, static_cast<int>(state.range(0)));
  const double before = resident_mb();
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = hub.call("hub_catalogue", "{}");
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["answer_mb"] = static_cast<double>(size) / 1e6;
  state.counters["rss_before_mb"] = before;
  state.counters["rss_after_mb"] = resident_mb();
}
BENCHMARK(BM_Catalogue)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The snapshot and the session the page opens from the answer as received.
void BM_OpenCounter(benchmark::State& state) {
  BenchHub hub;
  seed_catalogue(hub, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto text = hub.call("hub_snapshot", R"({"van":null})");
    auto opened = wasm::open_answer(text);
    must(opened.has_value(), "session");
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_OpenCounter)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 products before and after 100,000 sales.
void stock_reads_after_sales(benchmark::State& state, const char* command, const char* args) {
  BenchHub hub;
  seed_catalogue(hub, 1000);
  seed_sale_movements(hub, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto text = hub.call(command, args);
    benchmark::DoNotOptimize(text);
  }
}
void BM_SnapshotAfterSales(benchmark::State& state) { stock_reads_after_sales(state, "hub_snapshot", R"({"van":null})"); }
void BM_CatalogueAfterSales(benchmark::State& state) { stock_reads_after_sales(state, "hub_catalogue", "{}"); }
void BM_StockAfterSales(benchmark::State& state) { stock_reads_after_sales(state, "hub_stock", "{}"); }
BENCHMARK(BM_SnapshotAfterSales)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueAfterSales)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StockAfterSales)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

// A start on books already there: set-up, then the owner's login once the
// start's warming of the running sums is over (a person takes longer to type
// a PIN).
struct Restart : Program {
  double warm_ms = 0;

  Restart(const std::filesystem::path& data, const std::string& owner) {
    start(data);
    const auto began = std::chrono::steady_clock::now();
    auto& warming = slot.get()->books->warming;
    if (warming.joinable()) warming.join();
    warm_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    bench_support::call(dispatcher, "hub_login", nlohmann::json{{"user", owner}, {"pin", "2468"}});
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Books of 1,000 products with no sales and with 100,000, started in turns;
// the time reported is the big books' first hub_snapshot, hub_catalogue and
// hub_stock, with both medians and their ratio as counters.
void BM_FirstReadsAfterStart(benchmark::State& state) {
  BenchHub empty, big;
  seed_catalogue(empty, 1000);
  seed_catalogue(big, 1000);
  seed_sale_movements(big, 100'000);
  for (BenchHub* hub : {&empty, &big}) hub->slot.take();  // the books close
  std::vector<double> empty_ms, big_ms, warm_ms;
  const auto first_reads = [](BenchHub& books, std::vector<double>& into, std::vector<double>* warmed) {
    Restart started(books.folder.path / "data", books.owner);
    if (warmed != nullptr) warmed->push_back(started.warm_ms);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [command, args] : {std::pair{"hub_snapshot", R"({"van":null})"}, std::pair{"hub_catalogue", "{}"},
                                        std::pair{"hub_stock", "{}"}}) {
      auto text = bench_support::call(started.dispatcher, command, nlohmann::json::parse(args));
      benchmark::DoNotOptimize(text);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    into.push_back(std::chrono::duration<double, std::milli>(took).count());
    return took;
  };
  for (auto _ : state) {
    first_reads(empty, empty_ms, nullptr);
    state.SetIterationTime(std::chrono::duration<double>(first_reads(big, big_ms, &warm_ms)).count());
  }
  state.counters["empty_ms"] = median(empty_ms);
  state.counters["big_ms"] = median(big_ms);
  state.counters["ratio"] = median(big_ms) / median(empty_ms);
  state.counters["big_warm_ms"] = median(warm_ms);
}
BENCHMARK(BM_FirstReadsAfterStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// ---- sales ----

void BM_CashSale10Lines(benchmark::State& state) {
  BenchHub hub;
  seed_catalogue(hub, 1000);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string args = sale_args(hub, (n++ * 10) % 990, 10, "cash", "", "");
    state.ResumeTiming();
    hub.call("hub_validate_sale", args);
  }
}
BENCHMARK(BM_CashSale10Lines)->Unit(benchmark::kMillisecond);

// This thread's CPU time in ms: the command runs on the caller's thread, and
// the commit's wait for the disk, the same for both, is left out.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The command and the raw transaction take turns on the same books; the
// time reported is the command's, with the raw one's median and the ratio of
// the medians as counters, in wall time and in CPU time.
void BM_CashSale10LinesVsRaw(benchmark::State& state) {
  BenchHub hub;
  seed_catalogue(hub, 1000);
  std::string warehouse;
  std::unique_ptr<bench_support::RawSale> raw;
  hub.with_books([&](hub::Store& books, desktop::HubConfig& config) {
    warehouse = config.warehouse;
    raw = std::make_unique<bench_support::RawSale>(books.connection().handle());
  });
  std::vector<double> command_ms, raw_ms, command_cpu, raw_cpu;
  int n = 0;
  for (auto _ : state) {
    const std::string args = sale_args(hub, (n * 10) % 990, 10, "cash", "", "");
    const double cpu0 = thread_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    hub.call("hub_validate_sale", args);
    const auto middle = std::chrono::steady_clock::now();
    const double cpu1 = thread_cpu_ms();
    hub.with_books([&](hub::Store&, desktop::HubConfig&) { raw->post(n, (n * 10 + 5) % 990, warehouse); });
    const auto end = std::chrono::steady_clock::now();
    command_cpu.push_back(cpu1 - cpu0);
    raw_cpu.push_back(thread_cpu_ms() - cpu1);
    command_ms.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
    raw_ms.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    ++n;
  }
  hub.with_books([&](hub::Store&, desktop::HubConfig&) { raw.reset(); });
  state.counters["command_ms"] = median(command_ms);
  state.counters["raw_ms"] = median(raw_ms);
  state.counters["ratio"] = median(command_ms) / median(raw_ms);
  state.counters["cpu_ratio"] = median(command_cpu) / median(raw_cpu);
}
BENCHMARK(BM_CashSale10LinesVsRaw)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);


// hub_sales of the clock's day on `first` and `second` in turns; the time
// reported is the second's, with both medians (named `first_name` and
// `second_name`) and their ratio as counters.
void sales_in_turns(benchmark::State& state, BenchHub& first, BenchHub& second, const char* first_name,
                    const char* second_name) {
  std::vector<double> first_ms, second_ms;
  const auto timed = [](BenchHub& hub, std::vector<double>& into) {
    const auto start = std::chrono::steady_clock::now();
    auto text = hub.call("hub_sales", R"({"days":1})");
    const auto took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(text);
    into.push_back(std::chrono::duration<double, std::milli>(took).count());
    return took;
  };
  for (auto _ : state) {
    timed(first, first_ms);
    state.SetIterationTime(std::chrono::duration<double>(timed(second, second_ms)).count());
  }
  state.counters[first_name] = median(first_ms);
  state.counters[second_name] = median(second_ms);
  state.counters["ratio"] = median(second_ms) / median(first_ms);
}

// hub_sales over the day's sales of one customer after state.range(0) of its
// cheques came back unpaid.
void BM_SalesWithDebits(benchmark::State& state) {
  BenchHub hub;
  seed_catalogue(hub, 1000);
  seed_customers(hub, 1);
  const std::string customer = customer_id(0);
  for (int i = 0; i < 50; ++i) hub.call("hub_validate_sale", sale_args(hub, i, 1, "on_account", "", customer));
  for (int i = 0; i < state.range(0); ++i) {
    const std::string args = sale_args(hub, i % 990, 1, "cheque",
                                       R"(,"number":")" + std::to_string(100000 + i) +
                                           R"(","bank":"CPA","due":[2026,1,31])",
                                       customer);
    const std::string command = nlohmann::json::parse(args)["command"];
    hub.call("hub_validate_sale", args);
    // The sale's document id derives from its command id.
    const auto bytes = kernel::ids::ProductId::parse(command)->bytes();
    const std::string key = "sale:" + desktop::derived_id(bytes, 0);
    hub.call("hub_move_cheque", R"({"form":{"key":")" + key + R"(:0","to":"deposited","day":"2026-01-01","note":""}})");
    hub.call("hub_move_cheque", R"({"form":{"key":")" + key + R"(:0","to":"bounced","day":"2026-01-01","note":"Sans provision"}})");
  }
  for (auto _ : state) {
    auto text = hub.call("hub_sales", R"({"days":1})");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SalesWithDebits)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond);

// Two books, each with one customer's 50 sales on account and 2,000 sales
// paid by cheque, all on the clock's day: in one the cheques came back
// unpaid (2,000 debits on the account), in the other they did not. hub_sales
// of the day's latest 500 in turns; the time reported is the returned
// cheques' books', with the medians and their ratio as counters.
void BM_SalesDebitsVsNone(benchmark::State& state) {
  BenchHub none, returned;
  for (BenchHub* hub : {&none, &returned}) {
    seed_catalogue(*hub, 1000);
    seed_customers(*hub, 1);
    for (int i = 0; i < 50; ++i) hub->call("hub_validate_sale", sale_args(*hub, i, 1, "on_account", "", customer_id(0)));
    for (int i = 0; i < 2000; ++i) {
      const std::string args = sale_args(*hub, i % 990, 1, "cheque",
                                         R"(,"number":")" + std::to_string(100000 + i) +
                                             R"(","bank":"CPA","due":[2026,1,31])",
                                         customer_id(0));
      hub->call("hub_validate_sale", args);
      if (hub == &none) continue;
      // The sale's document id derives from its command id.
      const std::string command = nlohmann::json::parse(args)["command"];
      const std::string key = "sale:" + desktop::derived_id(kernel::ids::ProductId::parse(command)->bytes(), 0);
      hub->call("hub_move_cheque", R"({"form":{"key":")" + key + R"(:0","to":"deposited","day":"2026-01-01","note":""}})");
      hub->call("hub_move_cheque",
                R"({"form":{"key":")" + key + R"(:0","to":"bounced","day":"2026-01-01","note":"Sans provision"}})");
    }
  }
  must(returned.call("hub_sales", R"({"days":1})").find("unpaid") != std::string::npos, "returned cheques");
  sales_in_turns(state, none, returned, "none_ms", "returned_ms");
}
BENCHMARK(BM_SalesDebitsVsNone)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// `count` sales on account of customers 0 to `customers` - 1 as the posting
// leaves the rows the history reads (document and payment), `per_day` a day
// up to the clock's day.
void seed_history(BenchHub& hub, int count, int per_day = 600, int customers = 20) {
  hub.with_books([&](hub::Store& books, desktop::HubConfig&) {
    auto& conn = books.connection();
    must(conn.execute_batch("BEGIN").has_value(), "begin");
    auto document = conn.prepare(
        "INSERT INTO documents (id, kind, number, total_minor, currency, customer, day)"
        " VALUES (?1, 'sale', ?2, 120000, 'DZD', ?3, ?4)");
    auto payment = conn.prepare(
        "INSERT INTO payments (document, line, method, amount_minor, currency) VALUES (?1, 0, 'on_account', 120000, "
        "'DZD')");
    must(document.has_value() && payment.has_value(), "prepare");
    constexpr std::int32_t kToday = kStartSecs / 86400;
    for (int n = 0; n < count; ++n) {
      const std::string id = uuid(n, 0x4d);
      must(document->bind(1, std::string_view(id)).has_value() &&
               document->bind(2, std::string_view("H-" + std::to_string(n))).has_value() &&
               document->bind(3, std::string_view(customer_id(n % customers))).has_value() &&
               document->bind(4, std::int64_t{kToday - (count - 1 - n) / per_day}).has_value() && document->run(),
           "document");
      must(payment->bind(1, std::string_view(id)).has_value() && payment->run(), "payment");
    }
    must(conn.execute_batch("COMMIT").has_value(), "commit");
  });
}

// The day's 500 latest sales on books of 10,000 and of 100,000 sales, read in
// turns; the time reported is the big books', with the medians and their
// ratio as counters.
void BM_SalesHistoryGrowth(benchmark::State& state) {
  BenchHub small, big;
  for (BenchHub* hub : {&small, &big}) seed_customers(*hub, 20);
  seed_history(small, 10'000);
  seed_history(big, 100'000);
  must(small.call("hub_sales", R"({"days":1})").size() > 1000, "rows");
  sales_in_turns(state, small, big, "small_ms", "big_ms");
}
BENCHMARK(BM_SalesHistoryGrowth)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same on a busy day: books of 10,000 and of 100,000 sales, all on the
// clock's day, the list its latest 500.
void BM_SalesBusyDay(benchmark::State& state) {
  BenchHub small, big;
  for (BenchHub* hub : {&small, &big}) seed_customers(*hub, 20);
  seed_history(small, 10'000, 10'000);
  seed_history(big, 100'000, 100'000);
  must(big.call("hub_sales", R"({"days":1})").find("\"truncated\":true") != std::string::npos, "a full list");
  sales_in_turns(state, small, big, "small_ms", "big_ms");
}
BENCHMARK(BM_SalesBusyDay)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A 10-line sale on account of a customer whose account already holds
// state.range(0) sales on account, and the same sale paid in cash by a
// walk-in customer, in turns on the same books; the time reported is the
// sale on account's, with both medians and their ratio as counters, in wall
// time and in this thread's CPU time (the commit's wait for the disk, the
// same for both, left out).
void BM_OnAccountVsCash(benchmark::State& state) {
  BenchHub hub;
  seed_catalogue(hub, 1000);
  seed_customers(hub, 1);
  seed_history(hub, static_cast<int>(state.range(0)), 600, 1);
  const std::string customer = customer_id(0);
  std::vector<double> cash_ms, account_ms, cash_cpu, account_cpu;
  const auto timed = [&](const std::string& args, std::vector<double>& wall, std::vector<double>& cpu) {
    const double cpu0 = thread_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    hub.call("hub_validate_sale", args);
    const auto took = std::chrono::steady_clock::now() - start;
    cpu.push_back(thread_cpu_ms() - cpu0);
    wall.push_back(std::chrono::duration<double, std::milli>(took).count());
    return took;
  };
  int n = 0;
  for (auto _ : state) {
    timed(sale_args(hub, (n * 10) % 990, 10, "cash", "", ""), cash_ms, cash_cpu);
    const auto took = timed(sale_args(hub, (n * 10 + 5) % 990, 10, "on_account", "", customer), account_ms, account_cpu);
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    ++n;
  }
  state.counters["cash_ms"] = median(cash_ms);
  state.counters["account_ms"] = median(account_ms);
  state.counters["ratio"] = median(account_ms) / median(cash_ms);
  state.counters["cash_cpu_ms"] = median(cash_cpu);
  state.counters["account_cpu_ms"] = median(account_cpu);
  state.counters["cpu_ratio"] = median(account_cpu) / median(cash_cpu);
}
BENCHMARK(BM_OnAccountVsCash)
    ->Arg(0)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// ---- goods in and between places ----

// Books of `products` products (bench_support::seed_catalogue) with a
// supplier, a second depot and a van holding three units of products 0 to 2.
struct GoodsHub : BenchHub {
  std::string supplier, counter, depot, van;
  int purchases = 0;

  explicit GoodsHub(int products) {
    seed_catalogue(*this, products);
    call("hub_import_partners", R"({"text":"code;type;nom\nF1;fournisseur;Sidi Fruits\n"})");
    supplier = nlohmann::json::parse(call("hub_partners", R"({"kind":"supplier"})"))[0]["id"];
    call("hub_save_warehouse", R"({"form":{"id":"","name":"Camion 1","active":true,"van":true}})");
    call("hub_save_warehouse", R"({"form":{"id":"","name":"Réserve","active":true,"van":false}})");
    for (const auto& place : nlohmann::json::parse(call("hub_warehouses", "{}"))) {
      (place["van"] ? van : place["counter"] ? counter : depot) = place["id"];
    }
    call("hub_transfer", transfer_args(0, van));
  }

  // Three lines of products `first` to `first` + 2, each with `extra`.
  static std::string lines(int first, const std::string& extra) {
    std::string out;
    for (int n = 0; n < 3; ++n) {
      out += std::string(n ? "," : "") + R"({"product":")" + product_id(first + n) + R"(","level":"U",)" + extra + "}";
    }
    return "[" + out + "]";
  }
  std::string purchase_args(int first) {
    return R"({"form":{"command":")" + command_id() + R"(","supplier":")" + supplier + R"(","number":"FA )" +
           std::to_string(++purchases) + R"(","date":"2026-01-01","total":"180","lines":)" +
           lines(first, R"("count":"1","price":"50")") + "}}";
  }
  std::string transfer_args(int first, const std::string& to) {
    return R"({"form":{"command":")" + command_id() + R"(","from":")" + counter + R"(","to":")" + to +
           R"(","lines":)" + lines(first, R"("count":"1")") + R"(,"note":""}})";
  }
  std::string count_args() {
    return R"({"form":{"command":")" + command_id() + R"(","van":")" + van + R"(","lines":)" +
           lines(0, R"("expected":"1","count":"1")") + R"(,"note":""}})";
  }
};

// A 3-line purchase (state.range(0) 0), transfer (1) or van count (2) on
// books of 1,000 and of 100,000 products, in turns; the time reported is the
// big books', with both medians and their ratio as counters, and the big
// books' slowest and 99th percentile (every other command waits that long
// for the books' lock), in wall time and in this thread's CPU time (a wall
// time far above the CPU time is the disk's, shared with the machine).
void BM_GoodsByCatalogueSize(benchmark::State& state) {
  GoodsHub small(1000), big(100'000);
  const int kind = static_cast<int>(state.range(0));
  state.SetLabel(kind == 0 ? "purchase" : kind == 1 ? "transfer" : "van count");
  std::vector<double> small_ms, big_ms, big_cpu;
  int n = 0;
  const auto timed = [&](GoodsHub& hub, std::vector<double>& into) {
    const int first = (3 * n) % 990 + 3;
    const std::string name = kind == 0 ? "hub_post_purchase" : kind == 1 ? "hub_transfer" : "hub_count_van";
    const std::string args = kind == 0 ? hub.purchase_args(first) : kind == 1 ? hub.transfer_args(first, hub.depot)
                                                                               : hub.count_args();
    const double cpu0 = thread_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    hub.call(name, args);
    const auto took = std::chrono::steady_clock::now() - start;
    if (&hub == &big) big_cpu.push_back(thread_cpu_ms() - cpu0);
    into.push_back(std::chrono::duration<double, std::milli>(took).count());
    return took;
  };
  // Once each first: the seeding's log is checkpointed by the first commit after it.
  timed(small, small_ms);
  timed(big, big_ms);
  small_ms.clear();
  big_ms.clear();
  big_cpu.clear();
  ++n;
  for (auto _ : state) {
    timed(small, small_ms);
    state.SetIterationTime(std::chrono::duration<double>(timed(big, big_ms)).count());
    ++n;
  }
  state.counters["small_ms"] = median(small_ms);
  state.counters["big_ms"] = median(big_ms);
  state.counters["ratio"] = median(big_ms) / median(small_ms);
  std::sort(big_ms.begin(), big_ms.end());
  state.counters["big_p99_ms"] = big_ms[big_ms.size() * 99 / 100];
  state.counters["big_max_ms"] = big_ms.back();
  state.counters["big_cpu_max_ms"] = *std::max_element(big_cpu.begin(), big_cpu.end());
}
BENCHMARK(BM_GoodsByCatalogueSize)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---- reads of a quiet customer on small and big books ----

// state.range(0) sales on account of other customers, then the reads about
// one customer that owes nothing.
void quiet_customer_reads(benchmark::State& state, const std::string& command, const std::string& args) {
  BenchHub hub;
  seed_catalogue(hub, 1000);
  seed_customers(hub, 21);
  for (int i = 0; i < state.range(0); ++i) {
    hub.call("hub_validate_sale", sale_args(hub, i % 990, 1, "on_account", "", customer_id(1 + i % 20)));
  }
  for (auto _ : state) {
    auto text = hub.call(command, args);
    benchmark::DoNotOptimize(text);
  }
}
void BM_Dashboard(benchmark::State& state) { quiet_customer_reads(state, "hub_dashboard", "{}"); }
void BM_Vat(benchmark::State& state) { quiet_customer_reads(state, "hub_vat", R"({"month":"2026-01"})"); }
void BM_Statement(benchmark::State& state) {
  quiet_customer_reads(state, "hub_statement", R"({"partner":")" + customer_id(0) + R"("})");
}
void BM_Reminders(benchmark::State& state) { quiet_customer_reads(state, "hub_reminders", "{}"); }
BENCHMARK(BM_Dashboard)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vat)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Statement)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reminders)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
