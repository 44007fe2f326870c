#pragma once
// The two cloud answers the hub makes itself. The records read from the
// relay (phones, orders, collections, ...) are answered as they were read,
// by their own tables in relay/records.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/reader.hpp"

namespace desktop::dto {

// hub_pairing_code: the relay's code with the drawing of its pairing link.
struct PairingCodeDto {
  std::string code;
  std::int64_t expires_in_secs = 0;   // as the relay gave it
  std::optional<std::string> qr_svg;  // QR code of the pairing link; none when no link can be made
};

// hub_submit_entry: the relay's verdict on an entry.
struct EntrySubmitDto {
  std::string status;               // the reply's `status`
  std::vector<std::string> issues;  // the text `code` of each reply issue, in order
};

template <>
struct Record<PairingCodeDto> {
  static constexpr std::string_view name = "PairingCodeDto";
  static constexpr auto fields =
      std::make_tuple(req("code", &PairingCodeDto::code), req("expires_in_secs", &PairingCodeDto::expires_in_secs),
                      opt("qr_svg", &PairingCodeDto::qr_svg));
};
template <>
struct Record<EntrySubmitDto> {
  static constexpr std::string_view name = "EntrySubmitDto";
  static constexpr auto fields =
      std::make_tuple(req("status", &EntrySubmitDto::status), req("issues", &EntrySubmitDto::issues));
};

}  // namespace desktop::dto
