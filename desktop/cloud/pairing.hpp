#pragma once
// The pairing answer: the relay's code, and the QR image of the link a phone
// scans to reach this hub's relay with it.

#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "records/cloud_answers.hpp"
#include "records/hub_config.hpp"
#include "relay/records.hpp"

namespace desktop {

// The pairing link "korvane://pair?api=<address>&code=<code>" (both
// percent-encoded) and the SVG of its QR code (level M, 4 modules of quiet
// zone, at least 240 pixels a side). "insecure" for an address a phone must
// not be sent to (see relay_address_fit, without [::1]); "qr" when the link
// is too long for a QR code.
tl::expected<std::pair<std::string, std::string>, std::string> pairing_qr_svg(std::string_view cloud_url,
                                                                             std::string_view code);

// The code and its lifetime as the relay gave them; qr_svg none without a
// cloud address or when no image can be made.
dto::PairingCodeDto pairing_code_qr(const relay::PairingCode& code, const HubConfig& config);

}  // namespace desktop
