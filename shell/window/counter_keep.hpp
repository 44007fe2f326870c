#pragma once
// What the counter keeps across a stop of the window: for each login, its
// open ticket, held tickets, a sale sent and not yet answered and the last
// receipt, as the page writes them (a text per key). They live in one file
// of the data folder. Each change is written whole (a fresh file flushed to
// the disk and renamed over the old one) on a thread of its own, and its
// caller is told once it is there: a kill, a close or a power cut after that
// finds it at the next start. Changes that come while a write runs are
// written together by the next one.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace shell {

class CounterKeep {
 public:
  static constexpr std::size_t kMaxKeyBytes = 128;
  static constexpr std::size_t kMaxTextBytes = 8u << 20;  // a 200-line ticket with 20 held ones is far less
  static constexpr std::size_t kMaxKeys = 256;            // logins of the station
  static constexpr std::size_t kMaxFileBytes = 64u << 20;

  // Told on the keep's own thread once the change is on disk (true), or was
  // refused or could not be written (false).
  using Done = std::function<void(bool)>;

  // Reads `file` (missing or unreadable: nothing kept) and starts the writer.
  explicit CounterKeep(std::filesystem::path file);
  // Writes what waits, then ends the writer.
  ~CounterKeep();
  CounterKeep(const CounterKeep&) = delete;
  CounterKeep& operator=(const CounterKeep&) = delete;

  // Every key with its text, as a JSON object, as changed so far (written or not).
  std::string all() const;
  // Sets `key` to `text`, or forgets it (nullopt). The change is seen by
  // all() at once; `done` is told when it is on disk.
  void put(const std::string& key, std::optional<std::string> text, Done done);

 private:
  void write_loop();

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::string> kept_;
  std::size_t kept_bytes_ = 0;
  std::vector<Done> waiting_;  // changed since the last write began
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace shell
