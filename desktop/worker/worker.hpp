#pragma once
// The background worker: one thread that keeps the hub in step with the
// cloud relay. A round runs at once, then one after every 15-second pause, so
// rounds never overlap: the outbox step each round, the stock and dashboard
// snapshots on paced rounds 0, 4, 8 ..., then the outcome in the shared
// SyncStatus and any failure in sync.log. A round that went through and left
// entries due is followed at once by another, without a pause or pushes, so a
// backlog drains as fast as the relay takes it, one entry per lane in flight.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <tl/expected.hpp>

#include "records/hub_config.hpp"
#include "desktop/startup/state.hpp"
#include "relay/snapshots.hpp"
#include "relay/sync_round.hpp"

namespace desktop::worker {

inline constexpr std::chrono::milliseconds kPause{15'000};
inline constexpr std::uint64_t kBatch = 50;       // outbox entries per round at most
inline constexpr std::uint64_t kPushEvery = 4;    // snapshot rounds: counter divisible by this

// A wall-clock reading as a round uses it.
struct RoundTime {
  std::int64_t now_ms = 0;   // Unix ms, sub-second part included; 0 before 1970, saturating
  std::uint32_t jitter = 0;  // sub-second nanoseconds modulo 1000; 0 before 1970
};
RoundTime round_time(std::chrono::system_clock::time_point at);

// Raised once to end the worker; wakes a pause at once.
class StopSignal {
 public:
  void request();
  bool requested() const;
  // Waits `pause` or until stop is requested; true when stop was requested.
  bool wait_for(std::chrono::milliseconds pause);

 private:
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
};

// The wall clock and the pause between rounds; tests hand in a fake that
// moves its own time instead of sleeping.
class WorkerClock {
 public:
  virtual ~WorkerClock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
  // Pauses `pause`, or less when `stop` is raised meanwhile.
  virtual void pause(std::chrono::milliseconds pause, StopSignal& stop) = 0;
};
WorkerClock& system_worker_clock();

// What one round calls. The real steps go to the relay; tests count calls
// and fail on purpose. An exception escaping a step is an unexpected failure.
class RoundSteps {
 public:
  virtual ~RoundSteps() = default;
  // The outbox round: `first` on the worker's first round only.
  virtual tl::expected<relay::RoundStats, std::string> outbox(bool first, RoundTime at) = 0;
  // The snapshot pushes; success tells whether something was sent.
  virtual tl::expected<bool, std::string> push_stock(std::int64_t now_ms) = 0;
  virtual tl::expected<bool, std::string> push_dashboard(std::int64_t now_ms) = 0;
};

// The round texts that stand for an exception.
inline constexpr std::string_view kRoundPanicked = "sync round panicked";
inline constexpr std::string_view kStockPanicked = "stock lookup panicked";
inline constexpr std::string_view kDashboardPanicked = "dashboard panicked";

// The loop's own state between rounds: the counter and the first-round flag.
// Only the worker thread touches it.
class Rounds {
 public:
  Rounds(RoundSteps& steps, std::shared_ptr<SharedSyncStatus> status, std::filesystem::path log_path);

  // One whole round at `at`: outbox step, the pushes when due, the status
  // and the log lines, all stamped with at.now_ms. A step's exception
  // becomes the round's error text. A round whose sends the relay took
  // none of (all retried, out of reach, the token refused) is not a good
  // one: last_ok_ms stays as it was.
  void run(RoundTime at);
  std::uint64_t counter() const { return counter_; }
  // The last round sent something, the relay answered every send for good
  // (accepted or rejected), and entries are due now: the next round need
  // not wait. Such a follow-up round pushes no snapshot.
  bool more_due() const { return more_due_; }

 private:
  RoundSteps& steps_;
  std::shared_ptr<SharedSyncStatus> status_;
  std::filesystem::path log_path_;
  std::uint64_t counter_ = 0;  // rounds finished so far
  std::uint64_t paced_ = 0;    // of them, the ones that came after a pause (or the first)
  bool first_ = true;          // until the first round has run, whatever its outcome
  bool more_due_ = false;      // see more_due()
  std::optional<std::int64_t> wait_until_ms_;  // the end of the relay's last Retry-After, until it has run
  // What the relay made of the last round that sent anything: whether it
  // took any of it (none before such a round) and whether it refused the token.
  std::optional<bool> relay_took_;
  bool token_refused_ = false;
};

// The loop on the calling thread: a round at once, then a pause after each
// (none while rounds.more_due()), until `stop` is raised. Checks stop only
// between rounds.
void sync_worker_loop(Rounds& rounds, WorkerClock& clock, StopSignal& stop);

// The snapshot builders the pushes read the books with (the command bodies'
// stock snapshot and dashboard). A push without its reader sends nothing.
struct SnapshotReaders {
  relay::StockReader stock;
  relay::DashboardReader dashboard;
};

// What set-up hands the worker. The worker keeps its own copies.
struct WorkerStart {
  HubConfig config;                 // holds cloud_url and device_token (both present)
  std::filesystem::path log_path;   // <data>/sync.log
  std::shared_ptr<Books> books;
  std::shared_ptr<SharedSyncStatus> status;
  SnapshotReaders readers;
};

// The worker thread. The destructor asks it to stop and joins it: a sleeping
// worker ends at once; one held up in a request to the relay ends when the
// request does, at once once relay::cancel_all_requests() has run, which the
// programs call first. It is never left running under the process's exit.
class SyncWorker {
 public:
  // Over the relay client (libcurl) with the real clock.
  static std::unique_ptr<SyncWorker> start(WorkerStart start);
  // Over given steps and clock; both must outlive the thread.
  static std::unique_ptr<SyncWorker> start(std::shared_ptr<RoundSteps> steps, WorkerClock& clock,
                                           std::shared_ptr<SharedSyncStatus> status, std::filesystem::path log_path);
  ~SyncWorker();
  SyncWorker(const SyncWorker&) = delete;
  SyncWorker& operator=(const SyncWorker&) = delete;

  // Asks for the end and waits for the thread; true when it ended within
  // `grace`. It is joined either way.
  bool stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

  struct Control;  // shared with the thread

 private:
  explicit SyncWorker(std::shared_ptr<Control> control);
  std::shared_ptr<Control> control_;
  std::thread thread_;
};

// The settings field that keeps the relay from being used ("cloud_url" or
// "device_token", with the words sync.log says of it), or none when both are
// fit to carry the token.
struct UnfitSetting {
  std::string field;
  std::string log_text;
};
std::optional<UnfitSetting> unfit_setting(const HubConfig& config);

// The real steps: one relay client for the thread's life, the shared books,
// the settings copy, the readers and the two snapshot memos (empty at start,
// so the first push round sends both).
std::shared_ptr<RoundSteps> relay_steps(const WorkerStart& start, std::shared_ptr<relay::Transport> transport);

// Keeps the worker that set-up starts; its end stops the worker.
struct WorkerSlot {
  std::unique_ptr<SyncWorker> worker;
};

// set-up's start_worker step: starts the worker into `slot`.
tl::expected<void, std::string> start_into(WorkerSlot& slot, SnapshotReaders readers, const HubConfig& config,
                                           const std::filesystem::path& log_path, std::shared_ptr<Books> books,
                                           std::shared_ptr<SharedSyncStatus> status);

}  // namespace desktop::worker
