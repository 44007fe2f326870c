#pragma once
// In-store barcodes: the EAN-13 codes the books give a packaging level that
// has none, numbered from the setting in_store_barcode_next.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hub/error.hpp"
#include "hub/store.hpp"

namespace hub::catalogue {

// The barcode of a product level, in its own transaction: the level's first
// barcode when it has one (nothing written), else the next in-store EAN-13
// code not yet in the books, stored on the level; the counter then holds the
// number used plus one and the version moves. A product or level that does
// not exist (exact code) is Catalogue(BarcodeLevel); a counter of 0 or
// numbers past 99,999,999,999 are Overflow.
HubResult<std::string> assign_barcode(Store& store, std::string_view product, std::string_view level);

// The setting in_store_barcode_next: the next in-store number to try, as
// decimal text; none when the setting is absent.
HubResult<std::optional<std::string>> in_store_counter(Connection& conn);

// An optional "+", then one or more ASCII digits, fitting in 64 bits; none otherwise.
std::optional<std::uint64_t> parse_counter(std::string_view text);

}  // namespace hub::catalogue
