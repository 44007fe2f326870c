/*
 * Takes an update from the manifest request to the replaced executable, on a background thread.
 * check_update drives an Updater through check, download and install, stopping at the first error,
 * and update_task turns the outcome into at most one log line. UpdateTask owns the thread and
 * shares a Control block with it; that block's lock covers both the abandoned flag and the reading
 * of the slot, so an owner that goes away can cut the task off from the shared state.
 */
#include "desktop/updater/updater.hpp"

#include <exception>
#include <utility>

#include "desktop/startup/log.hpp"
#include "relay/address.hpp"

namespace desktop::updater {

namespace {

// The body of a 2xx reply that arrived whole and within `limit`, else the error.
tl::expected<std::string, std::string> fetch(relay::Transport& http, std::string_view what, const std::string& url,
                                             std::string_view accept, std::uint32_t deadline_ms,
                                             std::size_t limit) {
  const std::string prefix = std::string(what) + ": ";
  // Plain http to another machine lets anyone on the way choose the answer.
  if (!relay::address_fit(url)) return tl::unexpected(prefix + "the address must be https, or http to this machine");
  relay::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.headers = {{"Accept", std::string(accept)}};
  request.deadline_ms = deadline_ms;
  auto reply = http.send(request);
  if (!reply) return tl::unexpected(prefix + reply.error().reason);
  if (reply->status < 200 || reply->status > 299) {
    return tl::unexpected(prefix + "status " + std::to_string(reply->status));
  }
  if (!reply->body_complete) return tl::unexpected(prefix + "the reply broke off");
  if (reply->body.size() > limit) return tl::unexpected(prefix + "too large");
  return std::move(reply->body);
}

}  // namespace

// files is kept by address, not copied: the FileOps must outlive this object and any copy of it.
Updater::Updater(UpdaterSettings settings, PublicKey key, Version current, std::shared_ptr<relay::Transport> http,
                 FileOps& files)
    : settings_(std::move(settings)), key_(key), current_(std::move(current)), http_(std::move(http)),
      files_(&files) {}

tl::expected<Updater, std::string> Updater::make(UpdaterSettings settings, std::shared_ptr<relay::Transport> http,
                                                 FileOps& files) {
  auto key = read_public_key_base64(settings.public_key);
  if (!key) return tl::unexpected(std::move(key.error()));
  auto current = parse_version(settings.current_version);
  if (!current) return tl::unexpected(std::move(current.error()));
  if (!http) return tl::unexpected(std::string("no HTTP transport"));
  // settings is moved from only here, after the key and the version have been parsed out of it.
  return Updater(std::move(settings), *key, std::move(*current), std::move(http), files);
}

tl::expected<std::optional<Release>, std::string> Updater::check() {
  auto body = fetch(*http_, "manifest", settings_.manifest_url, "application/json", kManifestDeadlineMs,
                    kManifestMaxBytes);
  if (!body) return tl::unexpected(std::move(body.error()));
  auto release = read_manifest(*body, settings_.platform);
  if (!release) return tl::unexpected(std::move(release.error()));
  // An equal or older version is not an error but an empty answer, which update_task passes over
  // without a log line.
  if (compare(release->version, current_) != std::strong_ordering::greater) return std::nullopt;
  return std::move(*release);
}

// Run by both download and install, so the two cannot differ in what they require. verify goes
// first because its answer is the trusted comment: the fields parsed next are then known to be
// signed by the key. The version returned is the signed one, not the manifest's.
tl::expected<Version, std::string> Updater::accept(std::string_view signature_file, std::string_view bytes,
                                                   const Version& offered) const {
  auto trusted = verify(key_, signature_file, bytes);
  if (!trusted) return tl::unexpected(std::move(trusted.error()));
  auto signed_package = read_trusted_comment(*trusted);
  if (!signed_package) return tl::unexpected(std::move(signed_package.error()));
  if (auto bound = check_signed(*signed_package, settings_.platform, current_, offered); !bound) {
    return tl::unexpected(std::move(bound.error()));
  }
  if (auto runs = check_executable(bytes, settings_.platform); !runs) return tl::unexpected(std::move(runs.error()));
  return std::move(signed_package->version);
}

tl::expected<Package, std::string> Updater::download(const Release& release) {
  auto bytes = fetch(*http_, "download", release.url, "application/octet-stream", kPackageDeadlineMs,
                     kPackageMaxBytes);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  auto version = accept(release.signature_file, *bytes, release.version);
  if (!version) return tl::unexpected(std::move(version.error()));
  // The bytes are moved only after accept has read them. The signature file and the offered
  // version go along because install needs both to repeat the checks.
  return Package{version->text, std::move(*bytes), release.signature_file, release.version};
}

tl::expected<void, std::string> Updater::install(const Package& package) {
  // Package is a plain struct that can change between download and install, so this second pass is
  // what ties the bytes about to be written to the signature.
  if (auto accepted = accept(package.signature_file, package.bytes, package.offered); !accepted) {
    return tl::unexpected(std::move(accepted.error()));
  }
  return replace_file(settings_.target, package.bytes, *files_);
}

CheckOutcome check_update(const ObtainUpdater& obtain, const StateLookup& state) {
  auto updater = obtain();
  if (!updater) return tl::unexpected(std::move(updater.error()));
  auto available = updater->check();
  if (!available) return tl::unexpected(std::move(available.error()));
  // Two layers: the outer value says whether the check worked, the inner one whether it found a
  // newer release.
  if (!*available) return std::nullopt;

  // Downloaded whether or not someone is logged in; the session counts as it
  // is once the download is over.
  auto package = updater->download(**available);
  if (!package) return tl::unexpected(std::move(package.error()));
  const std::string& version = package->version;

  const std::shared_ptr<HubState> hub = state();
  // With no shared state nobody can tell whether a session is open, so the package is not
  // installed. An abandoned task gets the same null answer from its lookup.
  if (hub && !current_session(*hub)) {
    if (auto installed = updater->install(*package); !installed) return tl::unexpected(std::move(installed.error()));
    return version + " installing";
  }
  return version + " waits: someone is logged in";
}

void update_task(const ObtainUpdater& obtain, const StateLookup& state, const std::filesystem::path& log_path,
                 Clock& clock) {
  CheckOutcome outcome;
  // This runs as a thread's body, where an escaping exception would end the whole process; one
  // derived from std::exception becomes an error to log instead.
  try {
    outcome = check_update(obtain, state);
  } catch (const std::exception& e) {
    outcome = tl::unexpected(std::string(e.what()));
  }
  if (outcome && !*outcome) return;
  const std::string line = outcome ? "update: " + **outcome : "update check: " + outcome.error();
  const std::int64_t now = clock.now_unix_ms();
  // A clock set before 1970 gives a negative time, which is stamped as 0.
  append_log(log_path, now < 0 ? 0 : now, line);
}

void UpdateTask::start(const StateSlot& slot, std::function<void(const StateLookup&)> body) {
  // Assigning to a std::thread that is still joinable terminates the process, so a second start is
  // ignored while the first thread has not been joined.
  if (thread_.joinable()) return;
  // control is captured as a shared_ptr copy, so the block stays alive for a detached thread after
  // the UpdateTask is gone. slot is only a reference and may dangle by then, so it must be read
  // through lookup alone.
  thread_ = std::thread([control = control_, &slot, body = std::move(body)] {
    const StateLookup lookup = [&control, &slot]() -> std::shared_ptr<HubState> {
      // Held across both the test and slot.get(): the destructor cannot set abandoned between
      // them, and once it has set it no read of the slot is still under way. The shared_ptr handed
      // out keeps the state alive after the lock is released.
      std::lock_guard hold(control->lock);
      return control->abandoned ? nullptr : slot.get();
    };
    body(lookup);
    std::lock_guard hold(control->lock);
    control->ended = true;
    control->ended_cv.notify_all();
  });
}

bool UpdateTask::wait(std::chrono::milliseconds grace) {
  if (!thread_.joinable()) return true;
  std::unique_lock hold(control_->lock);
  // The predicate covers a task that ended before this call as well as spurious wake-ups. ended is
  // set after the body has returned, so the join below waits only for the thread to wind up, not
  // for its work.
  if (!control_->ended_cv.wait_for(hold, grace, [this] { return control_->ended; })) return false;
  hold.unlock();
  thread_.join();
  return true;
}

UpdateTask::~UpdateTask() {
  if (!thread_.joinable()) return;
  if (wait(std::chrono::milliseconds(500))) return;
  {
    std::lock_guard hold(control_->lock);
    // Set before the detach, and under the lock, so that a lookup already reading the slot
    // finishes first and later ones answer null. The detach is needed because destroying a
    // joinable std::thread terminates the process.
    control_->abandoned = true;
  }
  thread_.detach();
}

void spawn_update_task(UpdateTask& task, UpdaterSettings settings, const StateSlot& slot,
                       const std::filesystem::path& log_path) {
  // settings and log_path are captured by value because the thread can outlive this call. obtain
  // may refer to settings, since it lives only while the body that owns them runs; the transport
  // is created on the task's thread.
  task.start(slot, [settings = std::move(settings), log_path](const StateLookup& lookup) {
    const ObtainUpdater obtain = [&settings] {
      return Updater::make(settings, std::shared_ptr<relay::Transport>(relay::make_curl_transport()));
    };
    update_task(obtain, lookup, log_path, system_clock());
  });
}

}  // namespace desktop::updater
