#pragma once
// The start-up set-up step, run once the window exists and before any
// command is served.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "shell/platform/platform.hpp"

namespace shell {

// Prepares the data folder. The books, settings, log and background work
// are prepared here as they arrive; a failure's text goes to the start-up
// failure file.
inline tl::expected<void, std::string> setup(const std::filesystem::path& data_folder) {
  if (auto made = ensure_private_folder(data_folder); !made) return made;
  // Next: desktop::setup (settings file, books, demo books, log, worker).
  return {};
}

}  // namespace shell
