#pragma once
// Ids a write derives from a text of its own, so that one request always
// yields the same rows (the movements of a transfer or of a van count).

#include <string_view>

#include "hub/rows_json.hpp"

namespace hub {

// The first 16 bytes of SHA-256 of `text`, with the version nibble set to 7
// and the variant bits to 10: reads back as a version-7 id. Not
// desktop::derived_id, which derives a command's row ids by FNV-1a.
IdBytes sha256_derived_id(std::string_view text);

}  // namespace hub
