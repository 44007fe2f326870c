#include "desktop/worker/worker.hpp"

#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "desktop/startup/log.hpp"
#include "relay/address.hpp"
#include "relay/cloud_client.hpp"

namespace desktop::worker {

RoundTime round_time(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto since = at.time_since_epoch();
  if (since < decltype(since)::zero()) return {};
  const auto secs = duration_cast<seconds>(since);
  const auto nanos = static_cast<std::uint64_t>(duration_cast<nanoseconds>(since - secs).count());
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t whole = secs.count();
  const std::int64_t sub_ms = static_cast<std::int64_t>(nanos / 1'000'000);
  const std::int64_t ms = whole > (kMax - sub_ms) / 1000 ? kMax : whole * 1000 + sub_ms;
  return {ms, static_cast<std::uint32_t>(nanos % 1000)};
}

void StopSignal::request() {
  {
    std::lock_guard hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
}

bool StopSignal::requested() const {
  std::lock_guard hold(lock_);
  return stop_;
}

bool StopSignal::wait_for(std::chrono::milliseconds pause) {
  std::unique_lock hold(lock_);
  return wake_.wait_for(hold, pause, [this] { return stop_; });
}

namespace {

class SystemWorkerClock final : public WorkerClock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  void pause(std::chrono::milliseconds pause, StopSignal& stop) override { (void)stop.wait_for(pause); }
};

RoundCounts counts_of(const relay::RoundStats& s) {
  return RoundCounts{s.attempted, s.accepted, s.rejected, s.retried, s.pending};
}

// What the relay made of one round's sends.
struct Exchange {
  bool taken = false;          // it took something: accepted, or settled for good
  bool missed = false;         // something went untaken: no reply, or a retry
  bool token_refused = false;  // it refused the device token

  void add(const relay::RoundStats& s) {
    taken = taken || s.accepted + s.rejected > 0;
    missed = missed || s.retried > 0;
    token_refused = token_refused || s.token_refused > 0;
  }
  // A push's outcome; only the relay client's own codes say the relay did
  // not take it (a reader's failure or a refused snapshot say nothing of it).
  void add(const tl::expected<bool, std::string>& pushed) {
    if (pushed) {
      taken = taken || *pushed;
      return;
    }
    namespace code = relay::code;
    const std::string& e = pushed.error();
    if (e == code::offline || e == code::unauthorized || e == code::not_found || e == code::too_many_codes ||
        e == code::cloud) {
      missed = true;
    }
    token_refused = token_refused || e == code::unauthorized;
  }
};

}  // namespace

WorkerClock& system_worker_clock() {
  static SystemWorkerClock clock;
  return clock;
}

Rounds::Rounds(RoundSteps& steps, std::shared_ptr<SharedSyncStatus> status, std::filesystem::path log_path)
    : steps_(steps), status_(std::move(status)), log_path_(std::move(log_path)) {}

void Rounds::run(RoundTime at) {
  std::optional<std::string> round_error;  // the first one of the round is the one kept
  std::optional<relay::RoundStats> stats;
  Exchange exchange;
  auto fail = [&](std::string_view text) {
    if (!round_error) round_error = std::string(text);
  };

  try {
    auto outcome = steps_.outbox(first_, at);
    if (outcome) {
      stats = *outcome;
      exchange.add(*outcome);
    } else {
      fail(outcome.error());
    }
  } catch (...) {
    fail(kRoundPanicked);
  }

  const bool follow_up = more_due_;
  if (!follow_up && paced_ % kPushEvery == 0) {
    try {
      auto pushed = steps_.push_stock(at.now_ms);
      exchange.add(pushed);
      if (!pushed) append_log(log_path_, at.now_ms, "stock lookup: " + pushed.error());
    } catch (...) {
      fail(kStockPanicked);
    }
    try {
      auto pushed = steps_.push_dashboard(at.now_ms);
      exchange.add(pushed);
      if (!pushed) append_log(log_path_, at.now_ms, "dashboard: " + pushed.error());
    } catch (...) {
      fail(kDashboardPanicked);
    }
  }

  if (exchange.taken || exchange.missed) {
    relay_took_ = exchange.taken;
    token_refused_ = exchange.token_refused;
  }
  const bool good = !round_error && relay_took_.value_or(true);
  // Held until it has run: the entry it was asked for goes no earlier, even
  // while other lanes go on.
  if (stats && stats->wait_until_ms) wait_until_ms_ = stats->wait_until_ms;
  if (wait_until_ms_ && *wait_until_ms_ <= at.now_ms) wait_until_ms_.reset();
  if (status_) {
    std::lock_guard hold(status_->lock);
    SyncStatus& s = status_->value;
    s.last_round_ms = at.now_ms;
    s.ok = good;
    // A round that sent nothing did not send successfully.
    if (good && exchange.taken) s.last_ok_ms = at.now_ms;
    s.stats = stats ? std::optional<RoundCounts>(counts_of(*stats)) : std::nullopt;
    s.token_refused = token_refused_;
    s.wait_until_ms = wait_until_ms_;
  }

  if (round_error) append_log(log_path_, at.now_ms, *round_error);
  more_due_ = !round_error && stats && stats->attempted > 0 && stats->retried == 0 && stats->due > 0;
  if (!follow_up) ++paced_;
  ++counter_;
  first_ = false;
}

void sync_worker_loop(Rounds& rounds, WorkerClock& clock, StopSignal& stop) {
  while (!stop.requested()) {
    try {
      rounds.run(round_time(clock.now()));
    } catch (...) {
      // Out of memory while recording or logging: the round is lost, the
      // worker goes on.
    }
    if (stop.requested()) break;
    if (rounds.more_due()) continue;
    clock.pause(kPause, stop);
  }
}

struct SyncWorker::Control {
  StopSignal stop;
  std::mutex lock;
  std::condition_variable ended_cv;
  bool ended = false;  // under lock: the loop has returned
};

SyncWorker::SyncWorker(std::shared_ptr<Control> control) : control_(std::move(control)) {}

std::unique_ptr<SyncWorker> SyncWorker::start(std::shared_ptr<RoundSteps> steps, WorkerClock& clock,
                                              std::shared_ptr<SharedSyncStatus> status,
                                              std::filesystem::path log_path) {
  auto control = std::make_shared<Control>();
  std::unique_ptr<SyncWorker> worker(new SyncWorker(control));
  worker->thread_ = std::thread([control, steps = std::move(steps), &clock, status = std::move(status),
                                 log_path = std::move(log_path)]() mutable {
    {
      Rounds rounds(*steps, std::move(status), std::move(log_path));
      sync_worker_loop(rounds, clock, control->stop);
    }
    steps.reset();  // the client and the books go before the end is announced
    std::lock_guard hold(control->lock);
    control->ended = true;
    control->ended_cv.notify_all();
  });
  return worker;
}

namespace {

// Stands in for HTTP when the settings may not be used: nothing leaves the
// machine, and every round fails as an unreachable relay does.
class NotSentTransport final : public relay::Transport {
 public:
  relay::TransportResult send(const relay::HttpRequest&) override {
    return tl::unexpected(relay::TransportFailure{"not sent: unfit cloud settings"});
  }
};

}  // namespace

std::optional<UnfitSetting> unfit_setting(const HubConfig& config) {
  if (!relay::address_fit(config.cloud_url.value_or(""))) {
    return UnfitSetting{"cloud_url",
                        "relay: not used: cloud_url in hub-config.json must start with https:// (http:// only to "
                        "this machine: localhost, 127.0.0.1)"};
  }
  if (!relay::token_fit(config.device_token.value_or(""))) {
    return UnfitSetting{"device_token",
                        "relay: not used: device_token in hub-config.json must be the relay's token alone, "
                        "printable characters without spaces"};
  }
  return std::nullopt;
}

std::unique_ptr<SyncWorker> SyncWorker::start(WorkerStart start) {
  std::shared_ptr<relay::Transport> transport;
  if (auto unfit = unfit_setting(start.config)) {
    // The token goes only over https or to this machine: said once, and the
    // badge names the field; the rounds still run, sending nothing.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    append_log(start.log_path, now.count(), unfit->log_text);
    if (start.status) {
      std::lock_guard hold(start.status->lock);
      start.status->value.unfit = unfit->field;
    }
    transport = std::make_shared<NotSentTransport>();
  } else {
    transport = std::shared_ptr<relay::Transport>(relay::make_curl_transport());
  }
  auto steps = relay_steps(start, std::move(transport));
  return SyncWorker::start(std::move(steps), system_worker_clock(), std::move(start.status),
                           std::move(start.log_path));
}

bool SyncWorker::stop(std::chrono::milliseconds grace) {
  if (!thread_.joinable()) return true;
  control_->stop.request();
  std::unique_lock hold(control_->lock);
  const bool ended = control_->ended_cv.wait_for(hold, grace, [this] { return control_->ended; });
  hold.unlock();
  // Joined even when late: a worker left inside OpenSSL while the process
  // exits crashes under the library's own clean-up.
  thread_.join();
  return ended;
}

SyncWorker::~SyncWorker() { (void)stop(); }

namespace {

class RelaySteps final : public RoundSteps {
 public:
  RelaySteps(const WorkerStart& start, std::shared_ptr<relay::Transport> transport)
      : config_(start.config),
        books_(start.books),
        readers_(start.readers),
        client_(config_.cloud_url.value_or(""), config_.device_token.value_or(""), std::move(transport)) {}

  tl::expected<relay::RoundStats, std::string> outbox(bool first, RoundTime at) override {
    return first ? relay::first_round(shared(), outbox_, client_, at.now_ms, at.jitter, kBatch)
                 : relay::next_round(shared(), outbox_, client_, at.now_ms, at.jitter, kBatch);
  }

  tl::expected<bool, std::string> push_stock(std::int64_t now_ms) override {
    if (!readers_.stock) return false;
    auto pushed = relay::push_stock(shared(), config_, client_, stock_memo_, now_ms, readers_.stock);
    if (!pushed) return tl::unexpected(std::move(pushed.error()));
    return *pushed == relay::Pushed::sent;
  }

  tl::expected<bool, std::string> push_dashboard(std::int64_t now_ms) override {
    if (!readers_.dashboard) return false;
    auto pushed = relay::push_dashboard(shared(), config_, client_, dashboard_memo_, now_ms, readers_.dashboard);
    if (!pushed) return tl::unexpected(std::move(pushed.error()));
    return *pushed == relay::Pushed::sent;
  }

 private:
  relay::SharedBooks shared() { return relay::SharedBooks{books_->lock, books_->store}; }

  HubConfig config_;  // the settings as set-up read them
  std::shared_ptr<Books> books_;
  SnapshotReaders readers_;
  relay::CloudClient client_;
  relay::KeptOutbox outbox_;  // the outbox queue from one round to the next
  std::optional<relay::PushMemo> stock_memo_;      // the last stock snapshot sent or settled
  std::optional<relay::PushMemo> dashboard_memo_;  // the same for the dashboard
};

}  // namespace

std::shared_ptr<RoundSteps> relay_steps(const WorkerStart& start, std::shared_ptr<relay::Transport> transport) {
  return std::make_shared<RelaySteps>(start, std::move(transport));
}

tl::expected<void, std::string> start_into(WorkerSlot& slot, SnapshotReaders readers, const HubConfig& config,
                                           const std::filesystem::path& log_path, std::shared_ptr<Books> books,
                                           std::shared_ptr<SharedSyncStatus> status) {
  try {
    slot.worker =
        SyncWorker::start(WorkerStart{config, log_path, std::move(books), std::move(status), std::move(readers)});
  } catch (const std::exception& e) {
    // A thread that cannot be made: start-up stops, as for any other step.
    return tl::unexpected(std::string("worker: ") + e.what());
  }
  return {};
}

}  // namespace desktop::worker
