#pragma once
// Products, packaging levels and barcodes. This header holds, so far, the
// product reads and the module's single-row and list reads; the single-row
// reads return the stored forms, which the module converts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "domain/inventory/packaging.hpp"
#include "domain/kernel/ids.hpp"
#include "hub/query.hpp"

namespace hub::catalogue {

// One barcode of a product and the packaging level it scans as.
struct ProductBarcode {
  std::string code;
  std::string level;  // code of one of the product's levels

  bool operator==(const ProductBarcode&) const = default;
};

// A product as the catalogue reads and writes it.
struct ProductRecord {
  kernel::ids::ProductId id;
  std::string name_fr;
  std::string name_ar;
  std::string vat;                           // VAT rate code
  bool decimal = false;                      // fractional base quantities allowed
  std::vector<inventory::Level> levels;      // in position order; the base level first
  std::vector<ProductBarcode> barcodes;      // in the order they were added

  bool operator==(const ProductRecord& other) const {
    auto same_levels = levels.size() == other.levels.size();
    for (std::size_t i = 0; same_levels && i < levels.size(); ++i) {
      same_levels = levels[i].code == other.levels[i].code && levels[i].per == other.levels[i].per;
    }
    return id == other.id && name_fr == other.name_fr && name_ar == other.name_ar && vat == other.vat &&
           decimal == other.decimal && same_levels && barcodes == other.barcodes;
  }
};

// The product with its levels and barcodes; none when there is no such product.
// The first failing read is the answer.
HubResult<std::optional<ProductRecord>> read_product(Connection& conn, const kernel::ids::ProductId& product);

// Every product, whole, in catalogue (rowid) order. A stored id that is no
// version-7 id text, or a product that cannot be read back, is Corrupt; a
// failed product read is its error. Never answers part of the catalogue.
HubResult<std::vector<ProductRecord>> product_ids(Connection& conn);

// Every stock minimum: (product, min_milli), in the engine's scan order. A
// product text that is no id is Corrupt.
HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> minimums(Connection& conn);

// The price breaks of one product level: (min_milli, unit_minor, currency),
// ascending min_milli.
HubResult<std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>> level_prices(Connection& conn,
                                                                                         std::string_view product,
                                                                                         std::string_view level);

}  // namespace hub::catalogue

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
