#pragma once
// The catalogue: products with their packaging levels and barcodes, price
// breaks per level, stock minimums, and the catalogue version that moves with
// every change the counter's snapshot shows. Catalogue writes are local
// settings: no journal fact, no outbox entry, no command receipt. A write
// that changes nothing leaves the rows and the version alone.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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

// Every product record, whole, in catalogue (rowid) order. A stored id that
// is no version-7 id text, or a product that cannot be read back, is Corrupt;
// a failed product read is its error. Never answers part of the catalogue.
HubResult<std::vector<ProductRecord>> all_products(Connection& conn);

// Whether the catalogue holds more than `count` products, read without
// reading them.
HubResult<bool> holds_more_products_than(Connection& conn, std::size_t count);

// Every stock minimum: (product, min_milli), in the engine's scan order. A
// product text that is no id is Corrupt.
HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> minimums(Connection& conn);

// The price breaks of one product level: (min_milli, unit_minor, currency),
// ascending min_milli.
HubResult<std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>> level_prices(Connection& conn,
                                                                                         std::string_view product,
                                                                                         std::string_view level);

// Checks the record (Catalogue(Name|Vat|Packaging|Barcode|BarcodeLevel), in
// that order; a level past the books' quantity ceiling is Packaging), then writes it inside the caller's transaction: the product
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
// lacks is Catalogue(BarcodeLevel); a minimum past the books' quantity
// ceiling is Quantity. Any failure leaves nothing of the save.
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
// currency MixedCurrency, a min or unit past the books' ceiling or breaks the
// price list check refuses (order, first min, negative unit) Catalogue(Prices). Breaks equal to the stored ones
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
// all_products just read them (nothing written since) instead of read again.
HubResult<pricing::PriceList> price_list(Connection& conn, const kernel::ids::PriceListId& id,
                                         const kernel::money::Currency& currency,
                                         const std::vector<std::string>& catalogue_ids);

// ---- the whole catalogue held flat (the big answers) ----

// Every product as all_products reads it, in catalogue order, with each text
// held once in one buffer: 100,000 products are a few allocations instead of
// a few per product. Ids are kept as their canonical text. Every text in it
// is UTF-8: the reads that fill it refuse any other.
class ProductTable {
 public:
  // A text in the buffer.
  struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  struct Level {
    Span code;
    std::int64_t per_milli = 0;  // base units in one unit of the level
  };
  struct Barcode {
    Span code;
    Span level;  // code of the level it scans as
  };
  struct Product {
    kernel::ids::ProductId id;
    Span id_text;
    Span name_fr;
    Span name_ar;
    Span vat;
    bool decimal = false;
    std::uint32_t levels_end = 0;    // its levels end here in the levels; the one before's end is their start
    std::uint32_t barcodes_end = 0;  // the same for the barcodes
  };

  std::size_t size() const { return products_.size(); }
  const Product& operator[](std::size_t i) const { return products_[i]; }
  std::string_view text(Span span) const { return std::string_view(texts_).substr(span.at, span.size); }
  std::string_view id_text(std::size_t i) const { return text(products_[i].id_text); }
  std::span<const Level> levels_of(std::size_t i) const { return run_of(levels_, i, &Product::levels_end); }
  std::span<const Barcode> barcodes_of(std::size_t i) const { return run_of(barcodes_, i, &Product::barcodes_end); }

  // Building: either add_product for each product in turn, or add_head for
  // each and then the levels and barcodes of all of them at once. A text is
  // kept only while the buffer stays under 4 GiB.
  void reserve(std::size_t products, std::size_t text_bytes);
  void add_product(const ProductRecord& record);
  // `id_text`: the id's canonical text.
  void add_head(const kernel::ids::ProductId& id, std::string_view id_text, std::string_view name_fr,
                std::string_view name_ar, std::string_view vat, bool decimal);
  Span add_text(std::string_view text);
  // `rows` in the order read, `product_of` the position of each one's
  // product; a product keeps its own rows' order.
  void set_levels(std::vector<Level> rows, std::span<const std::uint32_t> product_of);
  void set_barcodes(std::vector<Barcode> rows, std::span<const std::uint32_t> product_of);
  bool fits() const { return fits_; }

 private:
  // The rows of product `i`: from the end of the one before to its own.
  template <class Row>
  std::span<const Row> run_of(const std::vector<Row>& rows, std::size_t i, std::uint32_t Product::*end) const {
    const std::uint32_t begin = i == 0 ? 0 : products_[i - 1].*end;
    return std::span(rows).subspan(begin, products_[i].*end - begin);
  }

  std::string texts_;
  std::vector<Product> products_;
  std::vector<Level> levels_;
  std::vector<Barcode> barcodes_;
  bool fits_ = true;
};

// all_products as a ProductTable: the same products, order and failures; a
// catalogue whose texts pass 4 GiB is Overflow.
HubResult<ProductTable> product_table(Connection& conn);

// The counter price list's breaks as rows of numbers, for the answers that
// write them out in order instead of holding the list.
struct PriceRows {
  struct Row {
    std::uint32_t product = 0;  // position in the table it was read for
    std::uint32_t level = 0;    // position in `levels`
    std::int64_t min_milli = 0;
    std::int64_t unit_minor = 0;
  };
  std::vector<std::string> levels;  // the level codes met
  std::vector<Row> rows;            // by product position, then level code, then minimum
  std::uint32_t version = 0;        // as price_list's
};

// price_list's breaks (same rows, order, version and failures) for the
// products of `table`, just read with nothing written since.
HubResult<PriceRows> price_rows(Connection& conn, const ProductTable& table, const kernel::money::Currency& currency);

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
