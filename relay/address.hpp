#pragma once
// Which relay settings the device token may travel with: checked before any
// client is built, so an unfit address or token counts as no relay at all.

#include <optional>
#include <string_view>

namespace relay {

// The scheme, the authority and the host (the authority less a trailing
// ":<digits>" port) of an address; none without "://".
struct AddressParts {
  std::string_view scheme;
  std::string_view authority;
  std::string_view host;
};
std::optional<AddressParts> address_parts(std::string_view url);

// https, or plain http only to this machine (localhost, 127.0.0.1, [::1]);
// scheme and host in any case; no user part before the host.
bool address_fit(std::string_view url);
// One or more bytes 0x21..0x7E: anything else could break the request's
// header lines.
bool token_fit(std::string_view token);

}  // namespace relay
