#pragma once
// The catalogue loaded from a spreadsheet saved as CSV: one row per packaging
// level or price break of a product, French column names. Nothing is written
// here; the catalogue writer checks the products again before storing them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "domain/import/problem.hpp"
#include "domain/inventory/packaging.hpp"
#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"

namespace import {

struct Barcode {
  std::string code;
  std::string level;   // code of the level it scans as
  std::uint64_t line;  // row that gave it first
};

struct PriceBreak {
  kernel::Qty min;  // minimum count in the level, in thousandths; above 0
  kernel::money::Money price;
};

struct LevelPrices {
  std::string level;                // level code
  std::vector<PriceBreak> breaks;   // sorted by min ascending
};

struct Product {
  std::uint64_t line;     // its first row, which gives its names, class and flag
  std::string reference;  // trimmed, as typed on its first row
  kernel::ids::ProductId id;  // reference_id of the reference
  std::string nom_fr;
  std::string nom_ar;
  std::string tva;  // VAT class code, still text here
  bool decimal;     // sold by weight or length
  std::vector<inventory::Level> levels;  // in order of first appearance
  std::vector<std::uint64_t> level_lines;  // the row that gave each level first
  std::vector<Barcode> barcodes;         // in order of first appearance
  std::vector<LevelPrices> prices;       // one list per level that has breaks
};

// Products in order of first appearance, or every problem of the file in row
// order (never both). `currency` is the books' currency; `vat_classes` the
// classes the books can price, which `tva` must be one of (none: any class
// of the catalogue writer's form).
tl::expected<std::vector<Product>, std::vector<Problem>> parse_catalogue(
    std::string_view text, kernel::money::Currency currency,
    std::optional<std::span<const std::string_view>> vat_classes = std::nullopt);

}  // namespace import
