#pragma once
// The start-up set-up step, run once the window exists and before any
// command is served.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "desktop/dispatch/command_id.hpp"
#include "desktop/startup/setup.hpp"
#include "shell/platform/platform.hpp"

namespace shell {

// Makes the private data folder, then runs the core's set-up, which places
// the shared state in `slot`. A failure's text goes to the start-up failure
// file. The demo rebuild, demo stock, worker and update task join the steps
// as they arrive.
inline tl::expected<void, std::string> setup(const std::filesystem::path& data_folder, desktop::StateSlot& slot,
                                             desktop::CommandIds& ids) {
  if (auto made = ensure_private_folder(data_folder); !made) return made;
  return desktop::setup(data_folder, slot, desktop::SetupSeams{desktop::system_clock(), [&ids] { return ids.next(); }});
}

}  // namespace shell
