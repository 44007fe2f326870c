#pragma once
// The settings changes that take effect at the next start: the counter's
// warehouse, and the switch from demo books to real books (asked for by a
// marker file, carried out by start-up before the settings are read).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/company_answers.hpp"
#include "records/hub_config.hpp"
#include "hub/store.hpp"

namespace desktop {

inline constexpr std::string_view kConfigFile = "hub-config.json";
inline constexpr std::string_view kDemoArchive = "demo-archive";

// hub_set_counter_warehouse's body: rewrites <data>/hub-config.json with the
// counter selling from `warehouse`, an active warehouse that is no van.
// "login", "not_allowed" (a cashier), "unknown", the check's "config: " text,
// "disk_full", else "config: " and the file error. Never changes `settings`
// in place.
tl::expected<HubConfig, std::string> set_counter_warehouse(const std::filesystem::path& data,
                                                           const HubConfig& settings, hub::Store& books,
                                                           const std::optional<Session>& session,
                                                           const std::string& warehouse);

// hub_switch_to_real's body: checks the owner's choices and leaves them in
// <data>/switch-to-real.json for the next start. "login", "not_allowed",
// "not_demo", "accountant", "site", "prefix", "disk_full", else "switch: "
// and the file error.
tl::expected<void, std::string> switch_to_real(const std::filesystem::path& data, const HubConfig& settings,
                                               const std::optional<Session>& session, const SwitchDto& form);

// Start-up's step: false without a marker, or on real books (the marker is
// then dropped). Otherwise the demo books go to demo-archive/hub-demo-<ms>,
// new books take in the staff, the identity and on request the catalogue,
// and the settings become real: true. The marker goes only once the
// settings are written, and <ms> is kept as its modification time, so a
// start cut off at any moment is carried through by the next one. A failure
// after the demo books were moved puts them back and leaves the settings as
// they were; a failed switch (unlike a cut one) drops the marker and is not
// retried.
tl::expected<bool, std::string> apply_switch_to_real(const std::filesystem::path& data, std::int64_t now_ms);

}  // namespace desktop
