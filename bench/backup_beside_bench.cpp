// A command on a second connection while a copy of big books made on request
// runs, through korvane-serve (KORVANE_SERVE, else the one of this build):
// books carrying 256 MB of ballast, the owner signed in, hub_backup_now
// asked, and once its temporary file is there hub_session timed (target:
// within 100 ms, the copy not waited for). Counters: session_ms (per
// iteration, the manual time), copy_ms, the whole copy's.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/command_support.hpp"
#include "bench/support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench_support::must;
using bench_support::Serve;

// Whether a copy is being written: a hidden file in the copies' folder.
bool copy_under_way(const fs::path& backups) {
  std::error_code ec;
  for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string()[0] == '.') return true;
  }
  return false;
}

void BM_SessionBesideACopy(benchmark::State& state) {
  bench_support::Folder folder;
  const fs::path data = folder.path / "dz.korva.desktop";
  std::string user;
  {
    Serve first(folder.path);
    const auto owner = nlohmann::json::parse(first.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})"));
    must(owner.value("ok", false), "the owner");
    user = owner["value"]["user"].get<std::string>();
  }
  // The program is stopped: the ballast goes in through SQLite alone.
  sqlite3* books = nullptr;
  must(sqlite3_open((data / "hub.sqlite").c_str(), &books) == SQLITE_OK, "the books");
  must(sqlite3_exec(books,
                    "CREATE TABLE ballast (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                    "WHERE i < 128) INSERT INTO ballast SELECT randomblob(2000000) FROM n",
                    nullptr, nullptr, nullptr) == SQLITE_OK,
       "the ballast");
  sqlite3_close(books);

  Serve serve(folder.path);
  const nlohmann::json login = {{"user", user}, {"pin", "2468"}};
  must(serve.call("hub_login", login.dump()).find("\"ok\":true") != std::string::npos, "the login");
  double copy_ms = 0;
  for (auto _ : state) {
    const auto asked = Clock::now();
    const int copying = serve.start("hub_backup_now", "{}");
    pollfd answered{copying, POLLIN, 0};
    while (!copy_under_way(data / "backups") && ::poll(&answered, 1, 1) == 0) {
    }
    must(copy_under_way(data / "backups"), "a copy still under way");
    const auto sent = Clock::now();
    const bool ok = serve.call("hub_session").find("\"ok\":true") != std::string::npos;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - sent).count());
    const auto copied = nlohmann::json::parse(Serve::finish(copying));
    copy_ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    must(ok && copied.value("ok", false), "the session and the copy");
    fs::remove(data / "backups" / copied["value"]["file"].get<std::string>());
  }
  state.counters["copy_ms"] = copy_ms;
}
BENCHMARK(BM_SessionBesideACopy)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
