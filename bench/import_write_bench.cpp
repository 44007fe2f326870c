// hub_import_catalogue of a 100,000-row file (5 MB: one product a row, a
// barcode and a price each) through the dispatcher, on fresh books, then the
// same file again (every product unchanged), against SQLite writing the same
// rows on prepared statements in one transaction. Counter sales are sent
// through the same dispatcher, from the same thread, as the door or the
// window would hand them over, one every 20 ms while the import runs.
// Counters:
//   call_ms     the whole command, reading the text included;
//   lock_ms     the longest the books' lock stayed taken during it, as a
//               thread taking it again and again waited (every other
//               command, a counter sale included, waits that long);
//   sale_ms     the longest a counter sale sent during the import waited for
//               its answer, the first one counted from the moment the import
//               was handed over (target: about lock_ms, not call_ms);
//   raw_ms      SQLite alone: the rows inserted in one immediate transaction;
//   ratio       lock_ms / raw_ms (target: a few times at most, 3 for a first
//               import);
//   rss_*_mb    the process's resident memory before the call, at its
//               highest, and after the answer (target: after within 20 MB
//               of before: what the file took is handed back).
// Each figure is the median of the runs; *_min and *_max give the spread.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/command_support.hpp"
#include "bench/support.hpp"

namespace {

using bench_support::Folder;
using bench_support::must;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 100'000;

std::string catalogue_csv() {
  std::string csv = "reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de\n";
  csv.reserve(5'100'000);
  for (int i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    csv += "R" + n + ";P" + n + ";م" + n + ";std;0;u;1;" + std::to_string(6'130'000'000'000 + i) + ";125;\n";
  }
  return csv;
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }
double rss_mb() { return bench_support::status_field("VmRSS:") / 1024; }
double hwm_mb() { return bench_support::status_field("VmHWM:") / 1024; }

// Lowers the process's high-water mark to its present size, so the next
// VmHWM is this call's own peak.
void reset_high_water_mark() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// The same rows as the import's, written by SQLite alone.
double raw_insert_ms(sqlite3* db) {
  const char* sql[] = {
      "INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES (?1, ?2, ?3, 'std', 0)",
      "INSERT INTO product_levels (product, position, code, per_milli) VALUES (?1, 0, 'u', 1000)",
      "INSERT INTO barcodes (code, product, level) VALUES (?2, ?1, 'u')",
      "INSERT INTO prices (product, level, min_milli, unit_minor, currency) VALUES (?1, 'u', 1000, 12500, 'DZD')",
  };
  std::vector<sqlite3_stmt*> stmts;
  for (const char* s : sql) {
    sqlite3_stmt* stmt = nullptr;
    must(sqlite3_prepare_v2(db, s, -1, &stmt, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
    stmts.push_back(stmt);
  }
  const auto start = Clock::now();
  must(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
  for (int i = 0; i < kRows; ++i) {
    const std::string id = bench_support::bench_uuid(i, 0x7a);
    const std::string n = std::to_string(i);
    const std::string fr = "P" + n, ar = "م" + n, code = std::to_string(7'130'000'000'000 + i);
    for (auto* stmt : stmts) {
      sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      if (stmt == stmts[0]) {
        sqlite3_bind_text(stmt, 2, fr.data(), static_cast<int>(fr.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 3, ar.data(), static_cast<int>(ar.size()), SQLITE_STATIC);
      } else if (stmt == stmts[2]) {
        sqlite3_bind_text(stmt, 2, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
      }
      must(sqlite3_step(stmt) == SQLITE_DONE, sqlite3_errmsg(db));
      sqlite3_reset(stmt);
    }
  }
  must(sqlite3_exec(db,
                    "INSERT INTO catalogue_meta (id, version) VALUES (1, 1)"
                    " ON CONFLICT (id) DO UPDATE SET version = version + 1",
                    nullptr, nullptr, nullptr) == SQLITE_OK,
       "bump");
  must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
  const double elapsed = ms_since(start);
  for (auto* stmt : stmts) sqlite3_finalize(stmt);
  return elapsed;
}

struct Figures {
  std::vector<double> call, lock, sale, raw, before, peak, after;
  void put(benchmark::State& state) const {
    const auto set = [&state](const char* name, std::vector<double> v) {
      std::sort(v.begin(), v.end());
      state.counters[name] = v[v.size() / 2];
      state.counters[std::string(name) + "_min"] = v.front();
      state.counters[std::string(name) + "_max"] = v.back();
    };
    set("call_ms", call);
    set("lock_ms", lock);
    set("sale_ms", sale);
    set("raw_ms", raw);
    std::vector<double> ratio;
    for (std::size_t i = 0; i < lock.size(); ++i) ratio.push_back(lock[i] / raw[i]);
    set("ratio", ratio);
    set("rss_before_mb", before);
    set("rss_peak_mb", peak);
    set("rss_after_mb", after);
  }
};

// `again`: the file is imported once before the timed call, which then
// finds every product unchanged.
void run_import(benchmark::State& state, bool again) {
  const std::string args = nlohmann::json{{"text", catalogue_csv()}}.dump();
  Figures figures;
  for (auto _ : state) {
    state.PauseTiming();
    Folder folder;
    bench_support::Program program(folder.path / "data");
    bench_support::call(program.dispatcher, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}});
    bench_support::with_books(program.slot, [](hub::Store& books, desktop::HubConfig& config) {
      bench_support::seed_catalogue(books, config, 10);
    });
    bench_support::call(program.dispatcher, "hub_open_drawer",
                        {{"sessionId", bench_support::bench_uuid(1, 0xd)}, {"float", "0"}});
    if (again) bench_support::call(program.dispatcher, "hub_import_catalogue", nlohmann::json::parse(args));
    {
      Folder raw_folder;
      bench_support::Program raw_books(raw_folder.path / "data");
      bench_support::with_books(raw_books.slot, [&](hub::Store& books, desktop::HubConfig&) {
        figures.raw.push_back(raw_insert_ms(books.connection().handle()));
      });
    }
    auto parsed = nlohmann::json::parse(args);
    figures.before.push_back(rss_mb());
    reset_high_water_mark();
    state.ResumeTiming();

    bench_support::LockProbe probe(program.slot.get()->books->lock);
    probe.measure(true);
    struct Answered {
      std::atomic<bool> done{false};
      Clock::time_point at;
      std::string text;
    };
    auto answered = std::make_shared<Answered>();
    const auto start = Clock::now();
    desktop::answer_call(program.dispatcher, "hub_import_catalogue", std::move(parsed), false,
                         [answered](bool ok, std::string text) {
                           answered->at = Clock::now();
                           answered->text = ok ? std::move(text) : "refused: " + text;
                           answered->done.store(true);
                         });
    // Sales while it runs; the first one came in as the import was handed
    // over, and waits from then (for the whole call where the import holds
    // the thread that hands the calls over).
    double longest_sale = 0;
    int n = 0;
    do {
      const auto sent = n == 0 ? start : Clock::now();
      const auto now_secs = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
      bench_support::call(program.dispatcher, "hub_validate_sale",
                          nlohmann::json::parse(bench_support::sale_args(bench_support::bench_uuid(n, 0xc), n % 10, 1,
                                                                         "cash", "", "", now_secs)));
      longest_sale = std::max(longest_sale, ms_since(sent));
      ++n;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (!answered->done.load());
    probe.measure(false);
    const std::string answer = answered->text;
    figures.call.push_back(std::chrono::duration<double, std::milli>(answered->at - start).count());
    figures.lock.push_back(probe.longest_ms());
    figures.sale.push_back(longest_sale);
    figures.peak.push_back(hwm_mb());
    figures.after.push_back(rss_mb());
    const std::string expected = again ? R"({"created":0,"updated":0,"unchanged":100000,"problems":[]})"
                                       : R"({"created":100000,"updated":0,"unchanged":0,"problems":[]})";
    if (answer != expected) {
      state.SkipWithError(answer.substr(0, 200).c_str());
      break;
    }
  }
  figures.put(state);
}

void BM_ImportCatalogue100k(benchmark::State& state) { run_import(state, false); }
void BM_ReimportCatalogue100kUnchanged(benchmark::State& state) { run_import(state, true); }

}  // namespace

BENCHMARK(BM_ImportCatalogue100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReimportCatalogue100kUnchanged)->Unit(benchmark::kMillisecond)->Iterations(3);
