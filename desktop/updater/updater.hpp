#pragma once
// The update check, once per start: ask the release address for the manifest,
// download a newer release's package and verify its minisign signature, and
// install it only when nobody is logged in. The outcome goes to sync.log.
//
// Nothing downloaded is run. On Linux an install replaces the program's own
// executable with the verified package (see replace.hpp); the new version
// runs from the next start.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <tl/expected.hpp>

#include "desktop/dispatch/seams.hpp"
#include "desktop/startup/state.hpp"
#include "desktop/updater/manifest.hpp"
#include "desktop/updater/minisign.hpp"
#include "desktop/updater/package.hpp"
#include "desktop/updater/replace.hpp"
#include "relay/transport.hpp"

namespace desktop::updater {

inline constexpr std::size_t kManifestMaxBytes = 1 << 20;       // a manifest is a few hundred bytes
inline constexpr std::size_t kPackageMaxBytes = 512u << 20;     // far above any release
inline constexpr std::uint32_t kManifestDeadlineMs = 30'000;
inline constexpr std::uint32_t kPackageDeadlineMs = 30 * 60'000;  // a slow line still finishes

// Fixed when the program is built; nothing here is fetched.
struct UpdaterSettings {
  std::string manifest_url;         // the release address (latest.json)
  std::string public_key;           // base64 of the minisign public-key file
  std::string current_version;      // the running program's version
  std::filesystem::path target;     // the executable an install replaces
  std::string platform = std::string(platform_key());
};

// A downloaded package whose signature holds and whose signed comment names
// it as this platform's program at a newer version.
struct Package {
  std::string version;         // as signed
  std::string bytes;           // the new executable
  std::string signature_file;  // kept to check again right before installing
  Version offered;             // what the manifest offered, checked again with it
};

class Updater {
 public:
  // Fails when the public key or the running version cannot be read.
  static tl::expected<Updater, std::string> make(UpdaterSettings settings, std::shared_ptr<relay::Transport> http,
                                                 FileOps& files = system_file_ops());

  // A newer release than the running one, or none. The manifest's address,
  // like the package's, is https, or plain http only to this machine.
  tl::expected<std::optional<Release>, std::string> check();
  // The package's bytes, answered only when their signature holds, the
  // signed comment binds them to this platform at a version newer than the
  // running one and equal to the one offered, and they are an executable
  // of this machine.
  tl::expected<Package, std::string> download(const Release& release);
  // Checks all that again and replaces the executable. Returns: the
  // program goes on and the new version runs from the next start.
  tl::expected<void, std::string> install(const Package& package);

 private:
  Updater(UpdaterSettings settings, PublicKey key, Version current, std::shared_ptr<relay::Transport> http,
          FileOps& files);
  // The signed version of `bytes` when everything download() requires holds.
  tl::expected<Version, std::string> accept(std::string_view signature_file, std::string_view bytes,
                                            const Version& offered) const;
  UpdaterSettings settings_;
  PublicKey key_;
  Version current_;
  std::shared_ptr<relay::Transport> http_;
  FileOps* files_;
};

// How the task obtains its updater (the real one: settings of the program
// and libcurl; tests: a fake transport).
using ObtainUpdater = std::function<tl::expected<Updater, std::string>()>;

// The check's answer: a message to log, nothing, or an error text.
using CheckOutcome = tl::expected<std::optional<std::string>, std::string>;

// The shared state, or none while set-up has not placed it.
using StateLookup = std::function<std::shared_ptr<HubState>()>;

// Check, download, then install only when the shared state is in place and
// nobody is logged in (the session is read once the download has finished).
CheckOutcome check_update(const ObtainUpdater& obtain, const StateLookup& state);

// check_update, then one line: "update: " + message or "update check: " +
// error, stamped with the wall clock when written. Nothing for no message.
void update_task(const ObtainUpdater& obtain, const StateLookup& state, const std::filesystem::path& log_path,
                 Clock& clock);

// The running task. The destructor waits a short while for it and otherwise
// leaves it to end with the process: from then on the task sees no shared
// state, so it installs nothing and never touches the slot again.
class UpdateTask {
 public:
  UpdateTask() = default;
  ~UpdateTask();
  UpdateTask(const UpdateTask&) = delete;
  UpdateTask& operator=(const UpdateTask&) = delete;

  // Runs `body` on a thread of its own and returns at once. Once only. The
  // body is handed the lookup that answers none once the task is abandoned.
  void start(const StateSlot& slot, std::function<void(const StateLookup&)> body);
  // Waits at most `grace`; true when the task has ended (and was joined).
  bool wait(std::chrono::milliseconds grace);

 private:
  struct Control {
    std::mutex lock;
    std::condition_variable ended_cv;
    bool ended = false;      // the body has returned
    bool abandoned = false;  // the owner has gone: the slot may be gone too
  };
  std::shared_ptr<Control> control_ = std::make_shared<Control>();
  std::thread thread_;
};

// set-up's spawn_update_task step: update_task over the program's own
// settings and libcurl, on `task`'s thread. `slot` must outlive `task`.
void spawn_update_task(UpdateTask& task, UpdaterSettings settings, const StateSlot& slot,
                       const std::filesystem::path& log_path);

}  // namespace desktop::updater
