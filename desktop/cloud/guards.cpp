/*
 * Turns a session and the hub's relay settings into a relay client or an error code. The session
 * is checked before the settings, so a caller without one gets that refusal even when no relay is
 * set up. The client is made last, anew for each call.
 */
#include "desktop/cloud/guards.hpp"

#include "relay/address.hpp"

namespace desktop {
namespace {

tl::expected<relay::CloudClient, std::string> client_of(const HubConfig& config) {
  if (!relay_configured(config)) return tl::unexpected(std::string("no_cloud"));
  return relay::CloudClient::make(*config.cloud_url, *config.device_token);
}

}  // namespace

bool relay_configured(const HubConfig& config) {
  // The presence tests come first so that && stops before an empty optional is dereferenced;
  // client_of's own dereferences rely on this result.
  return config.cloud_url && config.device_token && relay::address_fit(*config.cloud_url) &&
         relay::token_fit(*config.device_token);
}

tl::expected<relay::CloudClient, std::string> cloud_guard(const std::optional<Session>& session,
                                                          const HubConfig& config) {
  if (auto refused = require_manager(session)) return tl::unexpected(*refused);
  return client_of(config);
}

tl::expected<relay::CloudClient, std::string> orders_guard(const std::optional<Session>& session,
                                                           const HubConfig& config) {
  if (auto refused = require_session(session)) return tl::unexpected(*refused);
  return client_of(config);
}

tl::expected<relay::CloudClient, std::string> collections_guard(const std::optional<Session>& session,
                                                                const HubConfig& config) {
  return orders_guard(session, config);
}

}  // namespace desktop
