#pragma once
// Products, packaging levels and barcodes. This header holds, so far, the module's single-row reads;
// each returns the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string_view>

#include "hub/query.hpp"

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::catalogue {

// First barcode of a packaging level. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_level_barcode(Connection& conn, std::string_view product, std::string_view level);
// Product that holds a barcode. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_barcode_product(Connection& conn, std::string_view code);
// Name_fr, name_ar, vat, decimal of a product. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Text, col::Integer>>> query_product(Connection& conn, std::string_view product);
// Whether a barcode is taken. No row: always one row.
HubResult<RowOf<col::Flag>> query_barcode_exists(Connection& conn, std::string_view code);
// Whether a product has a packaging level. No row: always one row.
HubResult<RowOf<col::Flag>> query_level_exists(Connection& conn, std::string_view product, std::string_view level);

}  // namespace hub::catalogue
