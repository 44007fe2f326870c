/*
 * Starts other programs and replaces the running one. A child is spawned directly and reaped by a
 * background thread; a restart goes through execv, which keeps the process and its descriptors not
 * marked close-on-exec. The two ends of a hand-over meet in the environment: restart_self writes
 * descriptor numbers there, and the new image reads each back with take_handed_down.
 */
#include "shell/platform/process.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


extern char** environ;

namespace shell {

bool start_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into `words`, so it must be complete before this loop and must not grow
  // after it.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a reaper the opener stays a zombie until this program ends.
  }
  return true;
}

bool open_link(const std::string& url) { return start_detached("xdg-open", {url}); }

int take_handed_down(const char* variable) {
  const char* named = std::getenv(variable);
  if (named == nullptr) return -1;
  char* end = nullptr;
  const long fd = std::strtol(named, &end, 10);
  // Settled before unsetenv, since `named` points into the environment. "7" gives 7; "7x", "-2"
  // and a number past INT32_MAX give -1.
  const bool number = *named != '\0' && *end == '\0' && fd >= 0 && fd <= INT32_MAX;
  ::unsetenv(variable);
  return number ? static_cast<int>(fd) : -1;
}

std::string restart_self(char** argv, const sigset_t& signals, std::span<const HandedDown> handed_down) {
  std::error_code ec;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return "the program file: " + ec.message();
  // An update replaces the file while it runs: start the new one.
  constexpr std::string_view kDeleted = " (deleted)";
  if (self.size() > kDeleted.size() && self.ends_with(kDeleted)) self.resize(self.size() - kDeleted.size());
  for (const HandedDown& h : handed_down) {
    if (h.fd >= 0) ::setenv(h.variable, std::to_string(h.fd).c_str(), 1);
  }
  ::pthread_sigmask(SIG_SETMASK, &signals, nullptr);
  ::execv(self.c_str(), argv);
  // Reached only when execv failed: the names are dropped so that programs started later do not
  // inherit them.
  for (const HandedDown& h : handed_down) ::unsetenv(h.variable);
  return "the program could not be started again: " + std::string(std::strerror(errno));
}

}  // namespace shell
