/*
 * Turns a text into a repeatable id: the head of its SHA-256 digest with two bytes marked as
 * version and variant.
 */
#include "hub/derived_ids.hpp"

#include <algorithm>

#include "hub/digest.hpp"

namespace hub {

IdBytes sha256_derived_id(std::string_view text) {
  const Sha256Digest digest = sha256(text);
  IdBytes id{};
  std::copy_n(digest.begin(), id.size(), id.begin());
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x70);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

}  // namespace hub
