#pragma once
// The catalogue's products: their packaging levels and barcodes, the form's
// price breaks per level, stock minimums, and the catalogue version that
// moves with every change the counter's snapshot shows. Catalogue writes are
// local settings: no journal fact, no outbox entry, no command receipt. A
// write that changes nothing leaves the rows and the version alone.
//
// Beside it, in the same namespace: the stored breaks and the counter's
// price list (prices.hpp), every product at once (product_table.hpp), the
// CSV import's write (catalogue_import.hpp), in-store barcodes
// (in_store_barcodes.hpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "domain/inventory/packaging.hpp"
#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "domain/pricing/price_list.hpp"
#include "hub/query.hpp"
#include "hub/returnables.hpp"
#include "hub/store.hpp"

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

// One price break of a level: from `min` (thousandths of one unit of the
// level) up, one unit of the level costs `unit`.
using PriceBreak = pricing::PriceBreak;

// The breaks the product form gives for one level.
struct LevelPrices {
  std::string level;  // level code
  std::vector<PriceBreak> breaks;
};

// Limits of a product's texts: names in characters after trimming, the VAT
// code and barcodes in bytes.
inline constexpr std::size_t kMaxNameChars = 120;
inline constexpr std::size_t kMaxVatBytes = 24;
inline constexpr std::size_t kMaxBarcodeBytes = 64;

// The product with its levels and barcodes; none when there is no such product.
// The first failing read is the answer.
HubResult<std::optional<ProductRecord>> read_product(Connection& conn, const kernel::ids::ProductId& product);

// Whether the record has a level of exactly this code.
bool has_level(const ProductRecord& record, std::string_view code);

// Every stock minimum: (product, min_milli), in the engine's scan order. A
// product text that is no id is Corrupt.
HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> minimums(Connection& conn);

// A row of a product's id and an integer (a minimum, a quantity sold).
HubResult<std::tuple<kernel::ids::ProductId, std::int64_t>> product_and_amount(const Statement& row);

// Checks the record (Catalogue(Name|Vat|Packaging|Barcode|BarcodeLevel), in
// that order; a level past the books' quantity ceiling is Packaging), then writes it inside the caller's transaction: the product
// row (names trimmed), its levels and barcodes replaced, the price and
// supplier-code rows of levels it no longer has deleted, and the price rows
// of a level whose per changed deleted; then the version moves. A barcode of
// another product is Catalogue(BarcodeTaken). A record equal to the stored
// product writes nothing and answers false.
HubResult<bool> write_product(Store& store, const ProductRecord& record);

// write_product's steps, for a writer of many products (the import): the
// checks that need no data, answering the record with its names trimmed...
HubResult<ProductRecord> check_product(const ProductRecord& record);
// ...and the write of a checked record over the product as just read
// (`stored`), which moves no version: the caller bumps it once per product
// written with a change (an answer of true).
HubResult<bool> write_checked(Store& store, const ProductRecord& product, const std::optional<ProductRecord>& stored);

// write_product in a transaction of its own (start-up and demo catalogue).
HubResult<void> save_product_only(Store& store, const ProductRecord& record);

// The product form's save, in one transaction: the product; the returnable
// links replaced when `links` is given (even empty); the stock minimum set
// (cleared when `has_minimum` is false or `minimum_milli` is not above 0);
// per level the first price group of that exact code written, or the level's
// breaks deleted when it has no group. A group naming a level the record
// lacks is Catalogue(BarcodeLevel); a minimum past the books' quantity
// ceiling is Quantity. Any failure leaves nothing of the save.
// `check`, when given, runs inside the transaction before anything is
// written (so no other writer comes between it and the save); its error ends
// the save with nothing written.
HubResult<void> save_product(Store& store, const ProductRecord& record, const std::vector<LevelPrices>& prices,
                             const kernel::money::Currency& currency, bool has_minimum, std::int64_t minimum_milli,
                             const std::optional<std::vector<returnables::ReturnableLink>>& links,
                             const std::function<HubResult<void>()>& check = {});

// Adds one to the catalogue version; the first bump stores 1.
HubResult<void> bump_version(Connection& conn);
// `bumps` bumps at once (none for 0).
HubResult<void> bump_version_by(Connection& conn, std::uint32_t bumps);

// The stored catalogue version; 0 before the first bump. A stored value
// outside 0..4294967295 is Corrupt.
HubResult<std::uint32_t> version(Connection& conn);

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
// A product's stock minimum, min_milli. No row: none.
HubResult<std::optional<RowOf<col::Integer>>> query_minimum(Connection& conn, std::string_view product);

}  // namespace hub::catalogue
