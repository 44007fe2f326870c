/*
 * Builds the link a phone scans and draws its QR code as one SVG text. The address is checked
 * before anything is encoded, and a failure to draw costs only the image: the pairing code is
 * still answered.
 */
#include "desktop/cloud/pairing.hpp"

#include <algorithm>
#include <optional>

#include <qrcodegen/qrcodegen.hpp>

#include "desktop/commands/common.hpp"
#include "domain/kernel/ascii.hpp"
#include "relay/address.hpp"

namespace desktop {
namespace {

using kernel::ascii_lower;

bool phone_may_use(std::string_view cloud_url) {
  auto parts = relay::address_parts(cloud_url);
  // An "@" would put user information before the host, so an address could look like one host and
  // lead to another.
  if (!parts || parts->authority.empty() || parts->authority.find('@') != std::string_view::npos) return false;
  const std::string scheme = ascii_lower(parts->scheme);
  const std::string host = ascii_lower(parts->host);
  // Plain http passes only for this machine itself; any other host needs https. Both parts are
  // lower-cased first, so "HTTPS" passes too.
  return scheme == "https" || (scheme == "http" && (host == "localhost" || host == "127.0.0.1"));
}

}  // namespace

tl::expected<std::pair<std::string, std::string>, std::string> pairing_qr_svg(std::string_view cloud_url,
                                                                             std::string_view code) {
  if (!phone_may_use(cloud_url)) return tl::unexpected(std::string("insecure"));
  // Both values are encoded so that an "&" or "=" inside the address cannot end the api parameter
  // early.
  std::string link = "korvane://pair?api=" + percent_encode(cloud_url) + "&code=" + percent_encode(code);
  std::optional<qrcodegen::QrCode> qr;
  try {
    // encodeText throws when the text fits no QR version; the optional lets the code outlive the
    // try block.
    qr.emplace(qrcodegen::QrCode::encodeText(link.c_str(), qrcodegen::QrCode::Ecc::MEDIUM));
  } catch (const std::exception&) {
    return tl::unexpected(std::string("qr"));
  }
  const int n = qr->getSize();
  const int across = n + 8;
  // Rounds up, so the side is never under 240 pixels and each module is a whole number of them.
  // With n = 33, across is 41, the module (240 + 40) / 41 = 6 and the side 246.
  const int module = std::max(1, (240 + across - 1) / across);
  const std::string side = std::to_string(across * module);
  const std::string m = std::to_string(module);
  std::string svg = "<?xml version=\"1.0\" standalone=\"yes\"?>";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + side + "\" height=\"" + side +
         "\" viewBox=\"0 0 " + side + " " + side + "\" shape-rendering=\"crispEdges\">";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + side + "\" height=\"" + side + "\" fill=\"#fff\"/>";
  svg += "<path fill=\"#000\" d=\"";
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (!qr->getModule(x, y)) continue;
      const std::string px = std::to_string((x + 4) * module);
      const std::string py = std::to_string((y + 4) * module);
      // One closed square per dark module: right, down, back to px, up to py. The 4 added to x and
      // y leaves the quiet zone on the left and top.
      svg += "M" + px + " " + py + "h" + m + "v" + m + "H" + px + "V" + py;
    }
  }
  svg += "\"/></svg>";
  return std::pair{std::move(link), std::move(svg)};
}

dto::PairingCodeDto pairing_code_qr(const relay::PairingCode& code, const HubConfig& config) {
  dto::PairingCodeDto out{code.code, code.expires_in_secs, std::nullopt};
  if (config.cloud_url) {
    if (auto drawn = pairing_qr_svg(*config.cloud_url, code.code)) out.qr_svg = std::move(drawn->second);
  }
  return out;
}

}  // namespace desktop
