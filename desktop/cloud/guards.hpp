#pragma once
// Who may reach the relay, and with which client: the three guards of the
// cloud commands. Relay settings whose address or token is unfit to carry
// the token (relay/address.hpp) count as no relay.

#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/hub_config.hpp"
#include "relay/cloud_client.hpp"

namespace desktop {

// Both relay settings present and fit.
bool relay_configured(const HubConfig& config);

// No session "login"; a role other than owner or manager "not_allowed";
// relay not configured "no_cloud"; else a fresh client.
tl::expected<relay::CloudClient, std::string> cloud_guard(const std::optional<Session>& session,
                                                          const HubConfig& config);
// No session "login"; relay not configured "no_cloud"; any role passes.
tl::expected<relay::CloudClient, std::string> orders_guard(const std::optional<Session>& session,
                                                           const HubConfig& config);
tl::expected<relay::CloudClient, std::string> collections_guard(const std::optional<Session>& session,
                                                                const HubConfig& config);

}  // namespace desktop
