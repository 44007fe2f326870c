// door_crowds_bench: korvane-serve (KORVANE_SERVE, else the one of this
// build) beside crowds of peers without the token, timed from outside; one
// JSON line on the standard output. The tests hold that each call is
// answered; how soon is held here (target: a caller with the token within
// 100 ms beside any crowd, its median far below).
//
// Crowds, each beside a door of its own:
//   alone          nobody else at the door
//   slow_readers   256 connections (112 under 1,024 files) each asking for
//                  the page's largest file 400 times in one go and taking
//                  about 48 KB/s, measured once they have had 5 s
//   mix            three floods that connect again as fast as the door
//                  closes them: 2,000 idle, 2,000 sending the first line of
//                  a head, 2,000 ending their side at once
//   idle_1024      6,000 idle peers that connect again, under 1,024 files
// Beside each: the kept page's command (a connection that showed the token
// before the crowd came), a command on a fresh connection, a fresh page,
// a command whose head comes in two pieces, the page then a command on one
// connection, and (idle_1024) commands sent 20, 100 and 500 ms after the
// connection; ten calls each: median_ms, worst_ms, missed (not answered
// within 30 s). queue_peak: the most connections waiting in the door's
// listening queues, looked at every millisecond; overflows: handshakes the
// system dropped meanwhile for a full listening queue (ListenOverflows,
// the whole machine's).
// Arguments: the crowds to run (all by default); those beginning with "--"
// are ignored (make bench gives Google Benchmark's).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/command_support.hpp"
#include "bench/support.hpp"
#include "tests/shell/peers.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using bench_support::Serve;
constexpr auto kLimit = std::chrono::seconds(30);  // a call not answered by then is missed
constexpr int kCalls = 10;

std::string read_one(int fd) { return bench_support::read_one(fd, kLimit); }

bool command_answered(const std::string& in) { return in.find("\"ok\":true") != std::string::npos; }
bool page_answered(const std::string& in) { return in.rfind("HTTP/1.1 200", 0) == 0; }

// Ten calls' times: their median and worst, and those missed.
class Times {
 public:
  void add(Clock::time_point from, bool ok) {
    ms_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - from).count());
    missed_ += ok ? 0 : 1;
  }
  json figures() const {
    std::vector<double> sorted = ms_;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? -1 : sorted[sorted.size() / 2];
    const auto round = [](double v) { return static_cast<double>(static_cast<long long>(v * 10 + 0.5)) / 10; };
    return {{"median_ms", round(median)}, {"worst_ms", round(sorted.empty() ? -1 : sorted.back())}, {"missed", missed_}};
  }

 private:
  std::vector<double> ms_;
  int missed_ = 0;
};

// The most connections waiting in the listening queues of `port`, all its
// sockets together, looked at every millisecond.
class QueuePeak {
 public:
  explicit QueuePeak(uint16_t port) : port_(port), thread_([this] { run(); }) {}
  ~QueuePeak() {
    stop_ = true;
    thread_.join();
  }
  long peak() const { return peak_; }

 private:
  void run() {
    char local[16];
    std::snprintf(local, sizeof local, ":%04X", port_);
    while (!stop_) {
      std::ifstream table("/proc/net/tcp");
      long waiting = 0;
      for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, mine, theirs, state, queues;
        fields >> slot >> mine >> theirs >> state >> queues;
        // A listening socket's receive queue is its accept queue.
        if (state == "0A" && mine.ends_with(local)) waiting += std::stol(queues.substr(9), nullptr, 16);
      }
      peak_ = std::max(peak_.load(), waiting);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  uint16_t port_;
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

// Connections that each asked for `path` 400 times in one go and take what
// comes at `per_second` each.
class SlowReaders {
 public:
  SlowReaders(uint16_t port, const std::string& path, std::size_t count, std::size_t per_second)
      : per_second_(per_second) {
    std::string asked;
    for (int i = 0; i < 400; ++i) asked += "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (std::size_t i = 0; i < count; ++i) {
      const int fd = korvane_test::connect_to(port, 16 * 1024);
      if (fd < 0) continue;
      ::send(fd, asked.data(), asked.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      fds_.push_back(fd);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~SlowReaders() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) ::close(fd);
  }
  std::size_t ended() const { return ended_; }

 private:
  void run() {
    std::vector<double> allowed(fds_.size(), 0);
    std::vector<bool> open(fds_.size(), true);
    char buf[65536];
    auto last = Clock::now();
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const auto now = Clock::now();
      const double share = std::chrono::duration<double>(now - last).count() * static_cast<double>(per_second_);
      last = now;
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (!open[i]) continue;
        allowed[i] = std::min(allowed[i] + share, static_cast<double>(sizeof buf));
        const auto take = static_cast<std::size_t>(allowed[i]);
        if (take == 0) continue;
        const ssize_t n = ::recv(fds_[i], buf, take, MSG_DONTWAIT);
        if (n > 0) allowed[i] -= static_cast<double>(n);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
          open[i] = false;
          ++ended_;
        }
      }
    }
  }
  std::size_t per_second_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> ended_{0};
  std::thread thread_;
};

// The path of the page's largest file.
std::string largest_file(const Serve& serve) {
  const auto get = [&](const std::string& path) { return serve.get(path); };
  const std::string page = get("/");
  std::string largest;
  std::size_t size = 0;
  std::vector<std::string> paths;
  const std::regex src(R"re((/assets/[^"']+\.(js|wasm)))re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), src); it != std::sregex_iterator(); ++it) {
    paths.push_back((*it)[1].str());
  }
  // The script names the module.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string got = get(paths[i]);
    if (got.size() > size) {
      largest = paths[i];
      size = got.size();
    }
    for (auto it = std::sregex_iterator(got.begin(), got.end(), src); it != std::sregex_iterator(); ++it) {
      if (std::find(paths.begin(), paths.end(), (*it)[1].str()) == paths.end()) paths.push_back((*it)[1].str());
    }
  }
  bench_support::must(!largest.empty(), "the page's files");
  return largest;
}

// The machine's count of handshakes dropped for a full listening queue.
long listen_overflows() {
  std::ifstream netstat("/proc/net/netstat");
  std::string names, values;
  while (std::getline(netstat, names) && std::getline(netstat, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    for (std::string name, value; n >> name && v >> value;) {
      if (name == "ListenOverflows") return std::stol(value);
    }
  }
  return -1;
}

// The calls timed beside one crowd.
json time_calls(const Serve& serve, int kept, bool late) {
  const std::string page = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string command = serve.request("new_command_id", "{}");
  const std::string again = serve.request("new_command_id", "{}", false);
  Times kept_times, fresh, pages, halves, both;
  std::map<int, Times> sent_late;
  for (int i = 0; i < kCalls; ++i) {
    auto from = Clock::now();
    ::send(kept, again.data(), again.size(), MSG_NOSIGNAL);
    kept_times.add(from, command_answered(read_one(kept)));

    from = Clock::now();
    int fd = serve.connect_to();
    ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
    fresh.add(from, fd >= 0 && command_answered(read_one(fd)));
    ::close(fd);

    from = Clock::now();
    fd = serve.connect_to();
    ::send(fd, page.data(), page.size(), MSG_NOSIGNAL);
    pages.add(from, fd >= 0 && page_answered(read_one(fd)));
    ::close(fd);

    // Timed from the head's second piece, once the door has read the first.
    fd = serve.connect_to();
    const std::size_t cut = command.find("X-Korvane-Token");
    ::send(fd, command.data(), cut, MSG_NOSIGNAL);
    korvane_test::door_read_or_ended(fd, std::chrono::seconds(5));
    from = Clock::now();
    ::send(fd, command.data() + cut, command.size() - cut, MSG_NOSIGNAL);
    halves.add(from, fd >= 0 && command_answered(read_one(fd)));
    ::close(fd);

    from = Clock::now();
    fd = serve.connect_to();
    ::send(fd, page.data(), page.size(), MSG_NOSIGNAL);
    const bool page_came = page_answered(read_one(fd));
    ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
    both.add(from, fd >= 0 && page_came && command_answered(read_one(fd)));
    ::close(fd);

    for (const int ms : late ? std::vector<int>{20, 100, 500} : std::vector<int>{}) {
      fd = serve.connect_to();
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      from = Clock::now();
      ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
      sent_late[ms].add(from, fd >= 0 && command_answered(read_one(fd)));
      ::close(fd);
    }
  }
  json out = {{"kept", kept_times.figures()},
              {"fresh_command", fresh.figures()},
              {"fresh_page", pages.figures()},
              {"head_in_two", halves.figures()},
              {"page_then_command", both.figures()}};
  for (const auto& [ms, times] : sent_late) out["sent_" + std::to_string(ms) + "ms_late"] = times.figures();
  return out;
}

// A door of its own under `files` (0: the machine's limit), its page's own
// connection kept from before `crowd` comes: the calls timed beside it.
template <class Crowd>
json beside(rlim_t files, Crowd crowd, bool late = false) {
  bench_support::Folder folder;
  Serve serve(folder.path, files);
  const int kept = serve.connect_to();
  const std::string first = serve.request("new_command_id", "{}", false);
  ::send(kept, first.data(), first.size(), MSG_NOSIGNAL);
  bench_support::must(command_answered(read_one(kept)), "the kept connection's first command");
  QueuePeak queue(serve.port());
  const long overflows = listen_overflows();
  [[maybe_unused]] const auto held = crowd(serve);  // there while the calls are timed
  json out = time_calls(serve, kept, late);
  out["queue_peak"] = queue.peak();
  out["overflows"] = listen_overflows() - overflows;
  ::close(kept);
  return out;
}

double load_average() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::must(korvane_test::can_hold_descriptors(20000), "descriptors for the crowds");
  std::vector<std::string> asked;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind("--", 0) != 0) asked.emplace_back(argv[i]);
  }
  const auto run = [&](const char* crowd) { return asked.empty() || std::find(asked.begin(), asked.end(), crowd) != asked.end(); };
  json crowds = json::object();
  const double load_before = load_average();
  if (run("alone")) crowds["alone"] = beside(0, [](const Serve&) { return 0; });
  for (const rlim_t files : {rlim_t{0}, rlim_t{1024}}) {
    const char* name = files == 0 ? "slow_readers" : "slow_readers_1024";
    if (!run(name)) continue;
    crowds[name] = beside(files, [&](const Serve& serve) {
      auto readers = std::make_shared<SlowReaders>(serve.port(), largest_file(serve), files == 0 ? 256 : 112, 48 * 1024);
      std::this_thread::sleep_for(std::chrono::seconds(5));  // their share had
      return readers;
    });
  }
  if (run("mix")) crowds["mix"] = beside(0, [](const Serve& serve) {
    std::vector<std::shared_ptr<korvane_test::Flood>> floods;
    floods.push_back(std::make_shared<korvane_test::Flood>(serve.port(), 2000));
    floods.push_back(std::make_shared<korvane_test::Flood>(serve.port(), 2000, "GET / HTTP/1.1\r\n"));
    floods.push_back(std::make_shared<korvane_test::Flood>(serve.port(), 2000, "", true));
    // In place: the idle ones wait in the hall and end only at their clocks.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return floods;
  });
  if (run("idle_1024")) crowds["idle_1024"] = beside(
      1024,
      [](const Serve& serve) {
        auto flood = std::make_shared<korvane_test::Flood>(serve.port(), 6000);
        flood->wait_ended(6000, std::chrono::seconds(5));  // held back by the system, or turned over
        return flood;
      },
      true);
  const json line = {{"bench", "door_crowds"},
                     {"load_1m", {load_before, load_average()}},
                     {"cores", std::thread::hardware_concurrency()},
                     {"crowds", crowds}};
  std::printf("%s\n", line.dump().c_str());
  return 0;
}
