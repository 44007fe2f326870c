#pragma once
// korvane-serve as a user meets it: launched with an environment of its own,
// its door's address read from its output, commands sent over HTTP.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/waiting.hpp"
#include "tests/shell/peers.hpp"
#include "tests/shell/serve_binary.hpp"

namespace korvane_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "korvane-prog-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

inline unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 0777;
}

// One launch of korvane-serve. Its environment is exactly `env` (PATH
// added); its umask is 022, as a user's usually is. What it writes on its
// error stream is kept for errors() when `keep_errors`, else dropped.
class Serve {
 public:
  explicit Serve(const std::vector<std::string>& env, std::optional<rlim_t> max_files = std::nullopt,
                 bool keep_errors = false) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    int err[2] = {-1, -1};
    if (keep_errors && ::pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> vars = env;
    vars.push_back("PATH=/usr/bin:/bin");
    // Everything the child needs is made before fork: it only calls
    // async-signal-safe functions.
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    const char* program = serve_binary();
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      if (err[1] >= 0) {
        ::dup2(err[1], 2);
      } else if (null >= 0) {
        ::dup2(null, 2);
      }
      ::umask(022);
      if (max_files) {
        rlimit lim{*max_files, *max_files};
        ::setrlimit(RLIMIT_NOFILE, &lim);
      }
      ::execve(program, argv, envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    if (err[1] >= 0) ::close(err[1]);
    err_ = err[0];
  }
  ~Serve() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGTERM);
      if (wait_exit(60s) < 0) {
        ::kill(pid_, SIGKILL);
        wait_exit();
      }
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  Serve(const Serve&) = delete;
  Serve& operator=(const Serve&) = delete;

  pid_t pid() const { return pid_; }

  // What it wrote on its error stream, once it has ended (wait_exit): all of
  // it, read to the end.
  std::string errors() {
    std::string text;
    char buf[512];
    for (ssize_t n; err_ >= 0 && (n = ::read(err_, buf, sizeof buf)) != 0;) {
      if (n > 0) text.append(buf, static_cast<std::size_t>(n));
      if (n < 0 && errno != EINTR) break;
    }
    return text;
  }

  // The first line of its output: the door's address once set-up is done;
  // empty when it ended (or said nothing within `limit`: a failure when
  // that is the patience).
  std::string address(std::chrono::milliseconds limit = kPatience) {
    const auto deadline = Clock::now() + limit;
    while (line_.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        if (waits_for_it(limit)) gave_up("the program's address", "its output: '" + line_ + "'", limit);
        return "";
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return "";
      line_.append(buf, static_cast<std::size_t>(n));
    }
    const std::string first = line_.substr(0, line_.find('\n'));
    const auto port_at = first.find("127.0.0.1:");
    const auto token_at = first.find("#token=");
    if (port_at == std::string::npos || token_at == std::string::npos) return first;
    port_ = static_cast<uint16_t>(std::stoi(first.substr(port_at + 10)));
    token_ = first.substr(token_at + 7);
    return first;
  }
  // After a restart in place: the address the program printed next.
  std::string next_address(std::chrono::milliseconds limit = kPatience) {
    const auto eol = line_.find('\n');
    line_.erase(0, eol == std::string::npos ? 0 : eol + 1);
    return address(limit);
  }
  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }

  // The exit code, or -1 while it runs on after `limit` (a failure when
  // that is the patience).
  int wait_exit(std::chrono::milliseconds limit = kPatience) {
    if (exited_) return code_;
    const auto deadline = Clock::now() + limit;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
      }
      if (r < 0 && errno != EINTR) return -1;
      if (Clock::now() >= deadline) {
        if (waits_for_it(limit)) gave_up("the program to end", "it still running", limit);
        return -1;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  void kill_now() {
    ::kill(pid_, SIGKILL);
    wait_exit();
  }
  // The descriptors it holds open now.
  std::size_t open_descriptors() const {
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
      ++n;
    }
    return n;
  }
  // The state of its main thread, where the door's loop runs ('S' asleep,
  // 'R' running; '?' when it cannot be read).
  char thread_state() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto after = text.rfind(") ");
    return after == std::string::npos || after + 2 >= text.size() ? '?' : text[after + 2];
  }
 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
  int code_ = -1;
  std::string line_;
  uint16_t port_ = 0;
  std::string token_;
};

inline std::vector<std::string> data_env(const fs::path& xdg_data, const fs::path& home) {
  return {"XDG_DATA_HOME=" + xdg_data.string(), "HOME=" + home.string()};
}

// The settings file of a first start naming the relay at `cloud_url`, in the
// data folder under `xdg_data`.
inline void write_hub_config(const fs::path& xdg_data, const std::string& cloud_url, const std::string& token) {
  const fs::path folder = xdg_data / "dz.korva.desktop";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  using nlohmann::json;
  const json config = {
      {"demo", true},
      {"site", "DEMO1"},
      {"warehouse", "0190a0b0-1c2d-7e3f-8a4b-5c6d7e8f9a0b"},
      {"currency", "DZD"},
      {"exponent", 2},
      {"number_format",
       {{"version", 1},
        {"template", "{prefix}-{site}-{year}-{seq}"},
        {"width", 6},
        {"reset_yearly", true},
        {"prefixes", json::array({json::array({"invoice", "DFA"}), json::array({"sale", "DFA"}),
                                  json::array({"credit_note", "DAV"}), json::array({"proforma", "DPF"}),
                                  json::array({"delivery_note", "DBL"}), json::array({"order", "DBC"})})}}},
      {"cloud_url", cloud_url},
      {"device_token", token},
      {"drawer", "COMPTOIR-1"},
  };
  std::ofstream(folder / "hub-config.json") << config.dump(2);
}

// The first launch on a folder, ready to serve.
inline void expect_running(Serve& first) {
  const std::string address = first.address();
  ASSERT_NE(address.find("http://127.0.0.1:"), std::string::npos) << "no address: " << address;
}

// Reads one response (head and Content-Length body), or what came before the
// door closed the connection (or `limit` passed: a failure when that is the
// patience).
inline std::string read_response(int fd, std::chrono::milliseconds limit = kPatience) {
  const auto deadline = Clock::now() + limit;
  std::string in;
  char buf[8192];
  for (;;) {
    const auto end = in.find("\r\n\r\n");
    if (end != std::string::npos) {
      const auto cl = in.find("Content-Length: ");
      if (cl != std::string::npos && cl < end && in.size() >= end + 4 + std::stoul(in.substr(cl + 16))) return in;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      if (waits_for_it(limit)) gave_up("an answer or the door's close", "'" + in.substr(0, 200) + "'", limit);
      return in;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return in;
    in.append(buf, static_cast<std::size_t>(n));
  }
}

// The bytes of a file; empty when there is none.
inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names of the files in `backups`, in name order (oldest copy first): the
// hidden ones (copies still being written) or the others.
inline std::vector<std::string> backup_names(const fs::path& backups, bool hidden) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if ((name[0] == '.') == hidden) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The system clock's time at UTC+1, the books' time of day, written by
// strftime's `format`.
inline std::string books_time_text(const char* format) {
  const std::time_t at = std::time(nullptr) + 3600;
  std::tm utc{};
  ::gmtime_r(&at, &utc);
  char text[128];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

// hub_save_product's argument for a new product sold by the unit at `unit`.
inline nlohmann::json unit_product(const std::string& name_fr, const std::string& name_ar,
                                   const std::string& unit = "100.00") {
  return {{"form",
           {{"id", nullptr},
            {"name_fr", name_fr},
            {"name_ar", name_ar},
            {"vat", "std"},
            {"decimal", false},
            {"levels", nlohmann::json::array({{{"code", "U"}, {"per", "1"}, {"barcode", ""}}})},
            {"prices", nlohmann::json::array({{{"level", "U"}, {"min", "1"}, {"unit", unit}}})}}}};
}

// hub_validate_sale's checkout of one unit of `product` (sold by the unit at
// 100.00, unit_product's price) with its 20 % tax, paid 120.00 in cash.
inline nlohmann::json one_unit_cash_checkout(const std::string& product) {
  using nlohmann::json;
  return {{"lines", json::array({json::array({product, "1"})})},
          {"total", "120.00"},
          {"currency", "DZD"},
          {"customer", nullptr},
          {"payments", json::array({{{"cash", {{"amount", "120.00"}}}}})},
          {"priced", json::array({{{"product", product}, {"level", "U"}, {"count", "1"}, {"unit", "100.00"},
                                   {"net", "100.00"}, {"vat", "std"}}})},
          {"taxes", json::array({{{"code", "std"}, {"bps", 2000}, {"base", "100.00"}, {"tax", "20.00"}}})}};
}

// Sends one command and leaves its answer to finish_call: the connection, or
// -1 when the door could not be reached.
inline int start_call(const Serve& serve, const std::string& command, const nlohmann::json& args = {}) {
  const std::string body = args.is_null() ? "{}" : args.dump();
  const std::string raw = "POST /ipc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Korvane-Token: " +
                          serve.token() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  const int fd = connect_to(serve.port());
  if (fd < 0) return -1;
  ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  return fd;
}

// The answer of a call started by start_call, read within `limit`; closes
// the connection. Null when none came, the door's word that it is lost (a
// restarting command's, as the program ends) included.
inline nlohmann::json finish_call(int fd, std::chrono::milliseconds limit = kPatience) {
  if (fd < 0) return nullptr;
  const std::string in = read_response(fd, limit);
  ::close(fd);
  const auto end = in.find("\r\n\r\n");
  if (end == std::string::npos || in.rfind("HTTP/1.1 503 ", 0) == 0) return nullptr;
  return nlohmann::json::parse(in.substr(end + 4), nullptr, false);
}

// The answers of calls started by start_call, each read as it comes, as a
// page reads them (one left unread while another is waited for would be a
// slow reader the door ends); closes the connections. Null as finish_call
// says; those still unanswered after the patience, too.
inline std::vector<nlohmann::json> finish_calls(const std::vector<int>& fds) {
  std::vector<nlohmann::json> came(fds.size());
  std::vector<std::string> in(fds.size());
  std::vector<bool> open(fds.size());
  std::size_t left = 0;
  for (std::size_t i = 0; i < fds.size(); ++i) left += (open[i] = fds[i] >= 0) ? 1 : 0;
  char buf[16384];
  const Patience patience;
  while (left > 0) {
    if (patience.over()) {
      gave_up("an answer on each of " + std::to_string(fds.size()) + " calls", std::to_string(left) + " still open");
      break;
    }
    std::vector<pollfd> ps;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!open[i]) continue;
      ps.push_back({fds[i], POLLIN, 0});
      which.push_back(i);
    }
    if (::poll(ps.data(), ps.size(), patience.left_ms()) <= 0) continue;
    for (std::size_t k = 0; k < ps.size(); ++k) {
      if (ps[k].revents == 0) continue;
      const std::size_t i = which[k];
      const ssize_t n = ::recv(fds[i], buf, sizeof buf, 0);
      if (n > 0) in[i].append(buf, static_cast<std::size_t>(n));
      const auto end = in[i].find("\r\n\r\n");
      const auto cl = in[i].find("Content-Length: ");
      const bool whole = end != std::string::npos && cl != std::string::npos && cl < end &&
                         in[i].size() >= end + 4 + std::stoul(in[i].substr(cl + 16));
      if (!whole && n > 0) continue;
      if (whole && in[i].rfind("HTTP/1.1 503 ", 0) != 0) came[i] = nlohmann::json::parse(in[i].substr(end + 4), nullptr, false);
      ::close(fds[i]);
      open[i] = false;
      --left;
    }
  }
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (open[i]) ::close(fds[i]);
  }
  return came;
}

// The answer of one command: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
inline nlohmann::json call(const Serve& serve, const std::string& command, const nlohmann::json& args = {}) {
  return finish_call(start_call(serve, command, args));
}

// Buys `count` units of `product` into the counter's depot, at 1.00 from a
// supplier of their own, so that sales are not held back by the stock; the
// owner or a manager is logged in. The purchase's answer.
inline nlohmann::json stock_up(const Serve& serve, const std::string& product, int count) {
  const nlohmann::json supplier = call(serve, "hub_save_partner",
                                       {{"form",
                                         {{"id", nullptr}, {"kind", "supplier"}, {"name", "Fournisseur du stock"},
                                          {"phone", ""}, {"address", ""}, {"nif", ""}, {"nis", ""}, {"rc", ""},
                                          {"ai", ""}, {"terms", "cash_only"}, {"limit", nullptr}, {"active", true}}}});
  if (!supplier.value("ok", false)) return supplier;
  const std::string n = std::to_string(count);
  return call(serve, "hub_post_purchase",
              {{"form",
                {{"command", call(serve, "new_command_id")["value"]},
                 {"supplier", supplier["value"]["id"]},
                 {"number", "STOCK " + product.substr(24)},
                 {"date", books_time_text("%Y-%m-%d")},
                 {"total", n},
                 {"lines", nlohmann::json::array({{{"product", product}, {"level", "U"}, {"count", n}, {"price", "1"}}})}}}});
}

// Creates the owner Amina (PIN 2468), who is then logged in: her user id, or
// "" (and a failed test) when refused.
inline std::string create_owner(const Serve& serve) {
  const nlohmann::json owner = call(serve, "hub_create_owner", {{"name", "Amina"}, {"pin", "2468"}});
  EXPECT_TRUE(owner.is_object() && owner.value("ok", false)) << owner.dump();
  return owner.is_object() && owner.value("ok", false) ? owner["value"]["user"].get<std::string>() : "";
}

}  // namespace korvane_test
