/*
 * Splits an address into scheme, authority and host, and uses those parts to decide whether an
 * address is fit; a token is judged on its bytes alone. The parts are views into the caller's
 * text, so that text must outlive them.
 */
#include "relay/address.hpp"

#include <string>

#include "domain/kernel/ascii.hpp"

namespace relay {

std::optional<AddressParts> address_parts(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  AddressParts parts;
  parts.scheme = url.substr(0, sep);
  const std::string_view rest = url.substr(sep + 3);
  parts.authority = rest.substr(0, rest.find_first_of("/?#"));
  parts.host = parts.authority;
  const std::size_t colon = parts.host.rfind(':');
  if (colon != std::string_view::npos) {
    bool digits = true;
    // Only a tail of digits counts as a port: "[::1]:8080" gives "[::1]", while a bare "[::1]"
    // stays whole because its last colon is followed by "1]". An empty tail passes too, so
    // "localhost:" gives "localhost".
    for (char c : parts.host.substr(colon + 1)) digits = digits && c >= '0' && c <= '9';
    if (digits) parts.host = parts.host.substr(0, colon);
  }
  return parts;
}

bool address_fit(std::string_view url) {
  auto parts = address_parts(url);
  if (!parts || parts->authority.empty() || parts->authority.find('@') != std::string_view::npos) return false;
  const std::string scheme = kernel::ascii_lower(parts->scheme);
  if (scheme == "https") return true;
  const std::string host = kernel::ascii_lower(parts->host);
  return scheme == "http" && (host == "localhost" || host == "127.0.0.1" || host == "[::1]");
}

bool token_fit(std::string_view token) {
  if (token.empty()) return false;
  for (char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E) return false;
  }
  return true;
}

}  // namespace relay
