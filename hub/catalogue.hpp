#pragma once
// The catalogue: products with their packaging levels and barcodes, price
// breaks per level, stock minimums, and the catalogue version that moves with
// every change the counter's snapshot shows. Catalogue writes are local
// settings: no journal fact, no outbox entry, no command receipt. A write
// that changes nothing leaves the rows and the version alone.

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

// Checks the record (Catalogue(Name|Vat|Packaging|Barcode|BarcodeLevel), in
// that order), then writes it inside the caller's transaction: the product
// row (names trimmed), its levels and barcodes replaced, the price and
// supplier-code rows of levels it no longer has deleted, and the price rows
// of a level whose per changed deleted; then the version moves. A barcode of
// another product is Catalogue(BarcodeTaken). A record equal to the stored
// product writes nothing and answers false.
HubResult<bool> write_product(Store& store, const ProductRecord& record);

// write_product in a transaction of its own (start-up and demo catalogue).
HubResult<void> save_product_only(Store& store, const ProductRecord& record);

// The product form's save, in one transaction: the product; the returnable
// links replaced when `links` is given (even empty); the stock minimum set
// (cleared when `has_minimum` is false or `minimum_milli` is not above 0);
// per level the first price group of that exact code written, or the level's
// breaks deleted when it has no group. A group naming a level the record
// lacks is Catalogue(BarcodeLevel). Any failure leaves nothing of the save.
// `check`, when given, runs inside the transaction before anything is
// written (so no other writer comes between it and the save); its error ends
// the save with nothing written.
HubResult<void> save_product(Store& store, const ProductRecord& record, const std::vector<LevelPrices>& prices,
                             const kernel::money::Currency& currency, bool has_minimum, std::int64_t minimum_milli,
                             const std::optional<std::vector<returnables::ReturnableLink>>& links,
                             const std::function<HubResult<void>()>& check = {});

// ---- price breaks and the catalogue version ----

// Adds one to the catalogue version; the first bump stores 1.
HubResult<void> bump_version(Connection& conn);

// The stored catalogue version; 0 before the first bump. A stored value
// outside 0..4294967295 is Corrupt.
HubResult<std::uint32_t> version(Connection& conn);

// Replaces the breaks of one level inside the caller's transaction: unknown
// product Catalogue(Unknown), a level the product lacks (exact code)
// Catalogue(BarcodeLevel), no break Catalogue(Prices), a unit in another
// currency MixedCurrency, breaks the price list check refuses (order, first
// min, negative unit) Catalogue(Prices). Breaks equal to the stored ones
// write nothing and answer false; a write moves the version.
HubResult<bool> write_level_prices(Store& store, const kernel::ids::ProductId& product, std::string_view level,
                                   const std::vector<PriceBreak>& breaks, const kernel::money::Currency& currency);

// write_level_prices in a transaction of its own (start-up and demo catalogue).
HubResult<void> save_prices(Store& store, const kernel::ids::ProductId& product, std::string_view level,
                            const std::vector<PriceBreak>& breaks, const kernel::money::Currency& currency);

// The whole catalogue's price list in `currency`: one entry per product level
// with breaks, in catalogue order, then level code, breaks ascending. Its
// version is the stored version plus one (a stored 4294967295 is Overflow). A
// row in another currency is MixedCurrency; a product text that is no id, Corrupt.
HubResult<pricing::PriceList> price_list(Connection& conn, const kernel::ids::PriceListId& id,
                                         const kernel::money::Currency& currency);

// The same, the catalogue order taken from the id texts of every product as
// product_ids just read them (nothing written since) instead of read again.
HubResult<pricing::PriceList> price_list(Connection& conn, const kernel::ids::PriceListId& id,
                                         const kernel::money::Currency& currency,
                                         const std::vector<std::string>& catalogue_ids);

// ---- catalogue import ----

// One product of an imported list with its breaks per level.
struct CatalogueImportRow {
  ProductRecord product;
  std::vector<LevelPrices> prices;
};

// Products of an import by what happened to them.
struct CatalogueImportResult {
  std::uint32_t created = 0;
  std::uint32_t updated = 0;
  std::uint32_t unchanged = 0;

  bool operator==(const CatalogueImportResult&) const = default;
};

// Why an import wrote nothing.
struct CatalogueImportFailure {
  std::size_t index = 0;  // position of the product being written, from 0; 0 for a failed begin or commit
  HubError error;
};

// Writes every row in one transaction through write_product and
// write_level_prices (all their checks apply; levels may change). Minimums,
// returnable links and the breaks of levels the list gives none for are left
// as they are. All or nothing: the first failure rolls back every product.
tl::expected<CatalogueImportResult, CatalogueImportFailure> import_product(Store& store,
                                                                           const std::vector<CatalogueImportRow>& rows,
                                                                           const kernel::money::Currency& currency);

// ---- in-store barcodes ----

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
