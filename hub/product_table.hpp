#pragma once
// The whole catalogue at once, for the answers that list every product: as
// records, or held flat in one table. Both read each table in one plain scan
// in stored order and put the rows in order in memory (catalogue_scan.hpp);
// a row that scan would not take as the ordered reads do sends the whole
// read to those, so the answer and its failures are theirs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "hub/catalogue.hpp"
#include "hub/store.hpp"

namespace hub::catalogue {

// Every product record, whole, in catalogue (rowid) order. A stored id that
// is no version-7 id text, or a product that cannot be read back, is Corrupt;
// a failed product read is its error. Never answers part of the catalogue.
HubResult<std::vector<ProductRecord>> all_products(Connection& conn);

// Whether the catalogue holds more than `count` products, read without
// reading them.
HubResult<bool> holds_more_products_than(Connection& conn, std::size_t count);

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

}  // namespace hub::catalogue
