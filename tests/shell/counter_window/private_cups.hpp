#pragma once
// A print system of the tests' own: CUPS's scheduler on a socket in a
// scratch folder, with raw queues whose backend writes each job's bytes (the
// PDF GTK sends) to a file, so a test prints as a shop does and reads what
// came out. A queue's printer can be switched off (its backend then waits
// for it, as CUPS's USB backend does, saying it is connecting) or slowed
// down (it holds each job, saying nothing), and the scheduler paused (it
// takes connections and answers nothing). The process's CUPS clients (GTK's
// print backend, the window's queue checks, the admin tools started here)
// find it through CUPS_SERVER,
// set before any of them is used. Without cupsd, or when it does not start,
// available() is false and the test skips.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>

#include "tests/patience.hpp"
#include "tests/shell/counter_window/counter_support.hpp"

namespace counter_support {

class PrivateCups {
 public:
  PrivateCups() {
    namespace fs = std::filesystem;
    const fs::path cupsd = "/usr/sbin/cupsd";
    if (!fs::exists(cupsd) || !fs::exists("/usr/sbin/lpadmin")) return;
    // The backend and the jobs run as `lp` when the tests run as root: the
    // folders it walks and writes into are open to it.
    ::chmod(dir_.path.c_str(), 0755);
    for (const char* sub : {"spool", "cache", "state", "log", "bin/backend", "bin/daemon", "out"}) fs::create_directories(dir_.path / sub);
    ::chmod((dir_.path / "out").c_str(), 0777);
    if (fs::exists("/usr/lib/cups/daemon/cups-exec")) fs::create_symlink("/usr/lib/cups/daemon/cups-exec", dir_.path / "bin/daemon/cups-exec");
    const fs::path backend = dir_.path / "bin/backend/keep";
    std::ofstream(backend) << "#!/bin/sh\n"
                              "[ $# -eq 0 ] && { echo 'direct keep \"Unknown\" \"Test output\"'; exit 0; }\n"
                              "out=${DEVICE_URI#keep:}\n"
                              "while [ -e \"$out.off\" ]; do\n"
                              "  echo 'STATE: +connecting-to-device' >&2; echo 'INFO: Waiting for printer to become available' >&2; sleep 1\n"
                              "done\n"
                              "echo 'STATE: -connecting-to-device' >&2\n"
                              "while [ -e \"$out.slow\" ]; do sleep 0.2; done\n"
                              "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$out-$1.tmp\" && mv \"$out-$1.tmp\" \"$out-$1.pdf\"\n";
    ::chmod(backend.c_str(), 0755);
    socket_ = (dir_.path / "cups.sock").string();
    std::ofstream(dir_.path / "cupsd.conf") << "Listen " << socket_ << "\nBrowsing Off\nDefaultAuthType None\nWebInterface No\n"
                                            << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                            << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    std::ofstream files(dir_.path / "cups-files.conf");
    files << "ServerRoot " << dir_.path.string() << "\nRequestRoot " << (dir_.path / "spool").string() << "\nCacheDir "
          << (dir_.path / "cache").string() << "\nStateDir " << (dir_.path / "state").string() << "\nTempDir "
          << (dir_.path / "spool").string() << "\nErrorLog " << (dir_.path / "log/error_log").string() << "\nAccessLog "
          << (dir_.path / "log/access_log").string() << "\nPageLog " << (dir_.path / "log/page_log").string()
          << "\nServerBin " << (dir_.path / "bin").string() << "\nDataDir /usr/share/cups\nFileDevice Yes\n";
    if (::geteuid() == 0) files << "User lp\nGroup lp\nSystemGroup root\n";
    files.close();
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    pid_ = start({cupsd.string(), "-f", "-c", (dir_.path / "cupsd.conf").string(), "-s", (dir_.path / "cups-files.conf").string()});
    if (pid_ <= 0) return;
    // Up once it answers (lpstat -r says so with exit code 0), or gone, or
    // still silent after the patience.
    const korvane_test::Patience patience;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      if (run({"/usr/bin/lpstat", "-r"}) == 0) break;
      if (patience.over()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    up_ = true;
  }
  ~PrivateCups() {
    if (pid_ > 0) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  bool available() const { return up_; }
  const std::filesystem::path& folder() const { return dir_.path; }

  // A raw queue whose jobs land in out/<name>-<job>.pdf, set up for the
  // paper `media` names when given (a PWG name: "iso_a4_210x297mm"); true
  // when made. A scheduler that has just come up may answer lpstat before
  // it takes an lpadmin: asked again while it runs, for a minute at most.
  bool add_queue(const std::string& name, const std::string& media = "") {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::vector<std::string> argv = {"/usr/sbin/lpadmin", "-p", name, "-E", "-v", "keep:" + (dir_.path / "out" / name).string(), "-m", "raw"};
    if (!media.empty()) argv.insert(argv.end(), {"-o", "media-default=" + media});
    for (;;) {
      if (run(argv) == 0) return true;
      int status = 0;
      if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;  // the scheduler is gone
      if (pid_ <= 0 || std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // The printer of queue `name` switched off (its jobs wait in the backend)
  // or on again.
  void switch_off(const std::string& name) { std::ofstream(dir_.path / "out" / (name + ".off")) << "off\n"; }
  void switch_on(const std::string& name) { std::filesystem::remove(dir_.path / "out" / (name + ".off")); }
  // The printer of queue `name` taking its time over each job, as a long
  // receipt, an old PC's driver or a printer waking up does: it prints,
  // saying nothing is wrong, and lets each job out only once let go.
  void slow_down(const std::string& name) { std::ofstream(dir_.path / "out" / (name + ".slow")) << "slow\n"; }
  void let_go(const std::string& name) { std::filesystem::remove(dir_.path / "out" / (name + ".slow")); }
  // The scheduler stopped where it is (connections are taken, nothing is
  // answered), and let go on.
  void pause() { if (pid_ > 0) ::kill(pid_, SIGSTOP); }
  void resume() { if (pid_ > 0) ::kill(pid_, SIGCONT); }
  // Runs an administration tool of CUPS (cupsreject, cupsdisable, lpadmin …) on the scheduler; its exit code.
  int admin(const std::vector<std::string>& argv) { return run(argv); }
  // The printed jobs of a queue, in the order they came out.
  std::vector<std::filesystem::path> printed(const std::string& name) const {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path / "out")) {
      const std::string file = entry.path().filename().string();
      if (file.rfind(name + "-", 0) == 0 && entry.path().extension() == ".pdf") out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
    });
    return out;
  }
  // The jobs of the queue not yet done (lpstat -o), one line each.
  std::vector<std::string> waiting(const std::string& name) const {
    const std::string text = output({"/usr/bin/lpstat", "-o", name});
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }

 private:
  static pid_t start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    std::vector<std::string> copy = argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  static int run(const std::vector<std::string>& argv) {
    const pid_t pid = start(argv);
    if (pid <= 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string output(const std::vector<std::string>& argv) { return command_output(argv); }

  window_support::TempDir dir_;
  std::string socket_;
  pid_t pid_ = -1;
  bool up_ = false;
};

}  // namespace counter_support
