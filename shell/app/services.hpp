#pragma once
// What the shell does for the commands: the data folder, the restart and
// opening links, the same in both programs.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "desktop/handlers/frame.hpp"
#include "shell/platform/platform.hpp"
#include "shell/platform/process.hpp"

namespace shell {

class AppServices final : public desktop::ShellServices {
 public:
  // `stop` ends the program's event loop; the program then runs its exit
  // clean-up and, when restart_requested(), starts itself again.
  AppServices(const Environment& env, std::function<void()> stop) : env_(env), stop_(std::move(stop)) {}

  tl::expected<std::filesystem::path, std::string> data_folder() override { return data_folder_path(env_); }
  void restart() override {
    restart_ = true;
    stop_();
  }
  bool open_link(const std::string& url) override { return shell::open_link(url); }

  bool restart_requested() const { return restart_; }

 private:
  const Environment& env_;
  std::function<void()> stop_;
  std::atomic<bool> restart_{false};
};

}  // namespace shell
