// big_answers: hub_snapshot and hub_catalogue of a big catalogue, and the
// counter's sale, timed from outside through korvane-serve as the page gets
// them.
//
//   big_answers seed ROOT N            demo books of N products (two levels,
//                                      a barcode and a price each, stock in
//                                      the counter warehouse) in
//                                      ROOT/dz.korva.desktop
//   big_answers time ROOT ROUNDS SERVE...
//                                      per round, each SERVE program in turn
//                                      is started on those books, logged in,
//                                      and asked for each answer twice: the
//                                      time from the request sent to its last
//                                      byte read (and to its first), and the
//                                      process's peak resident memory during
//                                      that request, and the processor time
//                                      it used meanwhile
//   big_answers sales ROOT ROUNDS SALES SERVE...
//                                      per round, each SERVE program in turn
//                                      is started on a fresh copy of those
//                                      books (at least 1,000 products), logged
//                                      in, its drawer opened, and sent SALES
//                                      10-line cash sales on one kept
//                                      connection, each followed by the raw
//                                      SQLite transaction of the same rows on
//                                      another copy beside it (SQLite's own
//                                      settings): the medians and 90th
//                                      percentiles of both, and their ratios
//                                      (target: median at most 1.4 x)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <time.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "bench/command_support.hpp"
#include "bench/support.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "desktop/handlers/register.hpp"
#include "desktop/startup/setup.hpp"
#include "hub/backup.hpp"
#include "hub/catalogue.hpp"
#include "hub/stock.hpp"
#include "hub/store.hpp"
#include "hub/warehouses.hpp"

namespace {

namespace fs = std::filesystem;
using bench_support::must;
using Clock = std::chrono::steady_clock;

fs::path data_of(const fs::path& root) { return root / "dz.korva.desktop"; }

int seed(const fs::path& root, int count) {
  desktop::CommandIds ids{desktop::system_clock(), desktop::system_random()};
  desktop::StateSlot slot;
  desktop::Dispatcher dispatcher;
  desktop::CommandContext context{slot, desktop::system_clock(), desktop::system_monotonic(),
                                  desktop::system_random(), ids};
  desktop::add_new_command_id(dispatcher, ids);
  desktop::register_commands(dispatcher, context);
  const fs::path data = data_of(root);
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all);
  must(desktop::setup(data, slot, desktop::SetupSeams{desktop::system_clock(), [&] { return ids.next(); }}).has_value(),
       "setup");
  const auto owner = nlohmann::json::parse(
      bench_support::call(dispatcher, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}}))["user"];
  std::ofstream(root / "owner") << owner.get<std::string>();
  bench_support::with_books(slot, [&](hub::Store& books, desktop::HubConfig& config) {
    bench_support::seed_catalogue(books, config, count);
  });
  std::printf("%d products in %s\n", count, data.c_str());
  return 0;
}

// One korvane-serve on the books, from its start to its end.
struct Serve {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string token;
  mutable double last_first_byte = 0;  // seconds to the first byte of the last answer

  Serve(const std::string& program, const fs::path& root) {
    auto started = bench_support::start_serve(program, root);
    pid = started.pid;
    port = started.port;
    token = std::move(started.token);
  }
  ~Serve() {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  // The body of the answer to one call, and the seconds it took to come.
  std::pair<std::string, double> call(const std::string& name, const std::string& args) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    must(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "connect");
    const std::string request = "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvane-Token: " + token +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(args.size()) + "\r\nConnection: close\r\n\r\n" + args;
    // The bytes land straight where they are kept, in memory already
    // touched: the client's own growth and page faults are not the door's
    // time, and nothing parses the answer while it is timed.
    std::string in(128 << 20, '\0');
    std::size_t got = 0;
    const auto started = Clock::now();
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    double first = 0;
    for (;;) {
      if (got == in.size()) in.resize(in.size() * 2);
      const ssize_t n = ::recv(fd, in.data() + got, in.size() - got, 0);
      if (n <= 0) break;
      if (got == 0) first = std::chrono::duration<double>(Clock::now() - started).count();
      got += static_cast<std::size_t>(n);
    }
    const double secs = std::chrono::duration<double>(Clock::now() - started).count();
    in.resize(got);
    last_first_byte = first;
    ::close(fd);
    const auto end = in.find("\r\n\r\n");
    if (in.rfind("HTTP/1.1 200", 0) != 0 || end == std::string::npos) throw std::runtime_error(name + ": no answer");
    return {in.substr(end + 4), secs};
  }

  std::string proc(const char* file) const { return "/proc/" + std::to_string(pid) + "/" + file; }
  // The peak resident memory is counted again from what is resident now.
  void reset_peak() const { std::ofstream(proc("clear_refs")) << "5"; }
  double status_mb(std::string_view field) const {
    std::ifstream status(proc("status"));
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024;
    }
    return 0;
  }
  // Seconds of processor time the process used so far, all its threads: on
  // a shared machine it moves less than the time an answer takes to come.
  double cpu_secs() const {
    std::ifstream stat(proc("stat"));
    std::string text;
    std::getline(stat, text);
    // Fields after the command's closing parenthesis, from the third; utime and stime are the 14th and 15th.
    std::size_t at = text.rfind(')');
    if (at == std::string::npos) return 0;
    double ticks = 0;
    for (int field = 3; field <= 15 && at != std::string::npos; ++field) {
      at = text.find(' ', at + 1);
      if (field >= 14 && at != std::string::npos) ticks += std::strtod(text.c_str() + at + 1, nullptr);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  // Nanoseconds all its threads ran so far (the scheduler's own count, finer
  // than the ticks of cpu_secs).
  double cpu_ns() const {
    double total = 0;
    for (const auto& task : fs::directory_iterator(proc("task"))) {
      std::ifstream stat(task.path() / "schedstat");
      double ran = 0;
      if (stat >> ran) total += ran;
    }
    return total;
  }
  double peak_mb() const { return status_mb("VmHWM:"); }
  double resident_mb() const { return status_mb("VmRSS:"); }
};

// One kept connection to a Serve, as the page keeps one: each call's answer
// read to the length its head gives.
class KeptConnection {
 public:
  KeptConnection(uint16_t port, std::string token) : token_(std::move(token)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    must(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "connect");
  }
  ~KeptConnection() { ::close(fd_); }
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  // The answer's body.
  std::string call(const std::string& name, const std::string& args) {
    const std::string request = "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvane-Token: " + token_ +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(args.size()) + "\r\n\r\n" + args;
    must(::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()), "send");
    std::size_t end = std::string::npos;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) fill();
    const std::string head = in_.substr(0, end);
    const auto length_at = head.find("Content-Length: ");
    if (head.rfind("HTTP/1.1 200", 0) != 0 || length_at == std::string::npos) throw std::runtime_error(name + ": " + head);
    const std::size_t length = std::stoul(head.substr(length_at + 16));
    while (in_.size() < end + 4 + length) fill();
    std::string body = in_.substr(end + 4, length);
    in_.erase(0, end + 4 + length);
    return body;
  }

 private:
  void fill() {
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    must(n > 0, "the door closed the connection");
    in_.append(buffer, static_cast<std::size_t>(n));
  }

  int fd_ = -1;
  std::string token_;
  std::string in_;  // bytes read past the last answer
};

// This thread's processor time in ms.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The books copied through SQLite, page for page (never read as a plain
// file: closing such a descriptor would drop SQLite's locks on it).
void copy_books(const fs::path& from, const fs::path& to) {
  auto books = hub::open_store(from);
  must(books.has_value(), "the seeded books");
  must(hub::backup_into(*books, to).has_value(), "a copy of the books");
}

// A data folder copied: the books through SQLite, the rest as files.
void copy_data(const fs::path& from, const fs::path& to) {
  fs::create_directory(to, from);
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("hub.sqlite", 0) == 0) continue;
    fs::copy(entry.path(), to / name, fs::copy_options::recursive);
  }
  copy_books(from / "hub.sqlite", to / "hub.sqlite");
}

int time_sales(const fs::path& root, int rounds, int sales, const std::vector<std::string>& programs) {
  std::string owner;
  std::ifstream(root / "owner") >> owner;
  const fs::path run = root / "run";
  std::map<std::size_t, std::pair<std::vector<double>, std::vector<double>>> seen;  // by program: door, raw
  std::map<std::size_t, std::pair<std::vector<double>, std::vector<double>>> cpu;   // the same in processor ms
  std::map<std::size_t, std::vector<double>> trips;  // by program: each round's median hub_session
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      fs::remove_all(run);
      fs::create_directories(run);
      copy_data(data_of(root), data_of(run));
      copy_books(data_of(root) / "hub.sqlite", run / "raw.sqlite");
      sqlite3* db = nullptr;
      must(sqlite3_open_v2((run / "raw.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK, "raw books");
      must(sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) == SQLITE_OK,
           "raw books");
      sqlite3_busy_timeout(db, 5000);
      std::string warehouse;
      {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM warehouses ORDER BY rowid LIMIT 1", -1, &stmt, nullptr);
        must(sqlite3_step(stmt) == SQLITE_ROW, "a warehouse");
        warehouse = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
      }
      {
        bench_support::RawSale raw(db);
        const Serve serve(programs[p], run);
        KeptConnection door(serve.port, serve.token);
        const auto login = door.call("hub_login", nlohmann::json{{"user", owner}, {"pin", "2468"}}.dump());
        if (login.rfind(R"({"ok":true)", 0) != 0) throw std::runtime_error("login: " + login);
        door.call("hub_open_drawer", R"({"sessionId":")" + bench_support::bench_uuid(1, 0xd) + R"(","float":"5000,00"})");
        // The door's own round trip, on a command that does next to nothing.
        std::vector<double> trip_ms;
        for (int n = 0; n < 200; ++n) {
          const auto start = Clock::now();
          door.call("hub_session", "{}");
          trip_ms.push_back(ms_since(start));
        }
        trips[p].push_back(percentile(trip_ms, 0.5));
        auto& [door_ms, raw_ms] = seen[p];
        door_ms.reserve(door_ms.size() + static_cast<std::size_t>(sales));
        raw_ms.reserve(raw_ms.size() + static_cast<std::size_t>(sales));
        for (int n = 0; n < sales; ++n) {
          const std::string args = bench_support::sale_args(bench_support::bench_uuid(n + 1, 0xc), (n * 10) % 990, 10,
                                                            "cash", "", "", std::time(nullptr));
          const double serve_ran = serve.cpu_ns();
          const auto start = Clock::now();
          const std::string answer = door.call("hub_validate_sale", args);
          door_ms.push_back(ms_since(start));
          cpu[p].first.push_back((serve.cpu_ns() - serve_ran) / 1e6);
          if (answer.rfind(R"({"ok":true)", 0) != 0) throw std::runtime_error("sale: " + answer.substr(0, 200));
          const double raw_ran = thread_cpu_ms();
          const auto raw_start = Clock::now();
          raw.post(n, (n * 10 + 5) % 990, warehouse);
          raw_ms.push_back(ms_since(raw_start));
          cpu[p].second.push_back(thread_cpu_ms() - raw_ran);
        }
      }
      sqlite3_close(db);
      // This round's own figures.
      const auto& [all_door, all_raw] = seen[p];
      const std::vector<double> door_ms(all_door.end() - sales, all_door.end());
      const std::vector<double> raw_ms(all_raw.end() - sales, all_raw.end());
      std::printf(
          "round %d  %-40s median %6.3f ms against %6.3f ms raw (%.2f x), 90th %6.3f against %6.3f (%.2f x),"
          " door round trip %6.3f ms\n",
          round, programs[p].c_str(), percentile(door_ms, 0.5), percentile(raw_ms, 0.5),
          percentile(door_ms, 0.5) / percentile(raw_ms, 0.5), percentile(door_ms, 0.9), percentile(raw_ms, 0.9),
          percentile(door_ms, 0.9) / percentile(raw_ms, 0.9), trips[p].back());
      std::fflush(stdout);
    }
  }
  std::printf("\nover %d rounds of %d sales:\n", rounds, sales);
  for (const auto& [p, times] : seen) {
    const auto& [door_ms, raw_ms] = times;
    const auto& [door_cpu, raw_cpu] = cpu[p];
    std::printf("  %-40s median %6.3f ms against %6.3f ms raw: %.2f x; 90th %6.3f against %6.3f: %.2f x;"
                " door round trip %6.3f ms; processor median %6.3f ms against %6.3f ms: %.2f x\n",
                programs[p].c_str(), percentile(door_ms, 0.5), percentile(raw_ms, 0.5),
                percentile(door_ms, 0.5) / percentile(raw_ms, 0.5), percentile(door_ms, 0.9), percentile(raw_ms, 0.9),
                percentile(door_ms, 0.9) / percentile(raw_ms, 0.9), percentile(trips[p], 0.5),
                percentile(door_cpu, 0.5), percentile(raw_cpu, 0.5), percentile(door_cpu, 0.5) / percentile(raw_cpu, 0.5));
  }
  fs::remove_all(run);
  return 0;
}

int time_answers(const fs::path& root, int rounds, const std::vector<std::string>& programs) {
  std::string owner;
  std::ifstream(root / "owner") >> owner;
  const std::vector<std::pair<std::string, std::string>> calls = {{"hub_snapshot", R"({"van":null})"},
                                                                   {"hub_catalogue", "{}"}};
  struct Seen {
    double secs;
    double peak_mb;
    double cpu_secs;
  };
  std::map<std::pair<std::size_t, std::string>, std::vector<Seen>> seen;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const Serve serve(programs[p], root);
      const auto login = serve.call("hub_login", nlohmann::json{{"user", owner}, {"pin", "2468"}}.dump());
      if (login.first.rfind(R"({"ok":true)", 0) != 0) throw std::runtime_error("login: " + login.first);
      // Each answer twice: the first after the start, the next one after
      // the other answer went.
      for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [name, args] : calls) {
        serve.reset_peak();
        const double before = serve.resident_mb();
        const double cpu_before = serve.cpu_secs();
        const auto [body, secs] = serve.call(name, args);
        const double cpu = serve.cpu_secs() - cpu_before;
        if (body.rfind(R"({"ok":true)", 0) != 0) throw std::runtime_error(name + ": " + body.substr(0, 200));
        const double peak = serve.peak_mb();
        const std::string label = name + (pass == 0 ? "" : " again");
        seen[{p, label}].push_back({secs, peak, cpu});
        std::printf(
            "round %d  %-40s %-20s %7.3f s (first byte %7.3f s, processor %6.3f s)  peak %6.1f MB (%6.1f MB before)  "
            "answer %6.1f MB\n",
            round, programs[p].c_str(), label.c_str(), secs, serve.last_first_byte, cpu, peak, before,
            static_cast<double>(body.size()) / 1e6);
        std::fflush(stdout);
      }
      }
    }
  }
  std::printf("\nmedians over %d rounds:\n", rounds);
  for (auto& [key, values] : seen) {
    std::vector<double> secs, peaks, cpus;
    for (const auto& v : values) {
      secs.push_back(v.secs);
      peaks.push_back(v.peak_mb);
      cpus.push_back(v.cpu_secs);
    }
    std::sort(secs.begin(), secs.end());
    std::sort(peaks.begin(), peaks.end());
    std::sort(cpus.begin(), cpus.end());
    std::printf("  %-40s %-20s %7.3f s  processor %6.3f s  peak %6.1f MB\n", programs[key.first].c_str(),
                key.second.c_str(), secs[secs.size() / 2], cpus[cpus.size() / 2], peaks[peaks.size() / 2]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "seed" && argc == 4) return seed(argv[2], std::atoi(argv[3]));
  if (mode == "time" && argc >= 5) {
    return time_answers(argv[2], std::atoi(argv[3]), std::vector<std::string>(argv + 4, argv + argc));
  }
  if (mode == "sales" && argc >= 6) {
    return time_sales(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::vector<std::string>(argv + 5, argv + argc));
  }
  std::fprintf(stderr,
               "usage: big_answers seed ROOT N | big_answers time ROOT ROUNDS SERVE... |"
               " big_answers sales ROOT ROUNDS SALES SERVE...\n");
  return 2;
}
