#pragma once
// The demo reset: the owner's request leaves the marker reset-demo.json in the
// data folder, and the next start consumes it and rebuilds the demo books.
// One request gives one rebuild: the marker goes once it has run, and a start
// cut short during it is taken up by the next.

#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "desktop/demo/rebuild.hpp"
#include "records/hub_config.hpp"

namespace desktop::demo {

inline constexpr std::string_view kResetMarker = "reset-demo.json";

// hub_reset_demo's body: writes "{}" to the marker. Refusals in order:
// "login", "not_allowed" (not the owner), "not_demo" (real books),
// "disk_full", else "reset: " and the file error. Never restarts the program: its handler does.
tl::expected<void, std::string> request_reset(const std::filesystem::path& data, const HubConfig& settings,
                                              const std::optional<Session>& session);

}  // namespace desktop::demo

namespace desktop {

// Start-up's step: false without a marker (nothing logged, nothing touched);
// a folder of that name is "reset: " and the error, and no rebuild.
// Otherwise the rebuild runs, the books set aside at the instant kept on the
// marker, then the marker is deleted: true, or the rebuild's error text.
tl::expected<bool, std::string> reset_demo_if_requested(const std::filesystem::path& data,
                                                        const demo::RebuildSeams& seams = {});

}  // namespace desktop
