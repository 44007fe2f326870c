#pragma once
// What the store benchmarks share: a private temporary folder and a hard
// stop when their set-up fails (a benchmark of a broken fixture means nothing);
// a process's status figures; a probe of the longest hold of a lock.

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace bench_support {

struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

inline void must(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// A field of a process's /proc status (this one's by default), in its own
// unit: kB for memory, a count for threads; 0 when it cannot be read.
inline double status_field(const char* field, const std::string& status = "/proc/self/status") {
  std::FILE* f = std::fopen(status.c_str(), "r");
  if (f == nullptr) return 0;
  char line[256];
  double value = 0;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0) value = std::atof(line + n);
  }
  std::fclose(f);
  return value;
}

// A thread that takes `lock` again and again while `measuring`, keeping the
// longest it had to wait: the longest hold of the lock by anyone else (on a
// loaded machine also a holder or the probe put off the processor).
class LockProbe {
 public:
  explicit LockProbe(std::mutex& lock)
      : lock_(lock), thread_([this] {
          using Clock = std::chrono::steady_clock;
          while (!stop_.load()) {
            if (!measuring_.load()) {
              std::this_thread::sleep_for(std::chrono::microseconds(50));
              continue;
            }
            const auto asked = Clock::now();
            lock_.lock();
            const auto held = Clock::now();
            lock_.unlock();
            const double waited = std::chrono::duration<double, std::milli>(held - asked).count();
            longest_ms_.store(std::max(longest_ms_.load(), waited));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
          }
        }) {}
  ~LockProbe() {
    stop_.store(true);
    thread_.join();
  }
  LockProbe(const LockProbe&) = delete;
  LockProbe& operator=(const LockProbe&) = delete;
  // Starts a measure afresh, or ends it.
  void measure(bool on) {
    if (on) longest_ms_.store(0);
    measuring_.store(on);
  }
  double longest_ms() const { return longest_ms_.load(); }

 private:
  std::mutex& lock_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> measuring_{false};
  std::atomic<double> longest_ms_{0};
  std::thread thread_;
};

}  // namespace bench_support
