#pragma once
// The CSV catalogue import's write: every product of the list with its
// breaks, all or nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "domain/kernel/money.hpp"
#include "hub/catalogue.hpp"
#include "hub/error.hpp"
#include "hub/store.hpp"

namespace hub::catalogue {

// One product of an imported list with its breaks per level.
struct CatalogueImportRow {
  ProductRecord product;
  std::vector<LevelPrices> prices;
};

// A stored barcode (typed in the form, or from an earlier file) that an
// imported row replaced.
struct ReplacedBarcode {
  std::size_t index = 0;    // position of the product in the list, from 0
  ProductBarcode barcode;   // the code removed, and its level

  bool operator==(const ReplacedBarcode&) const = default;
};

// Products of an import by what happened to them.
struct CatalogueImportResult {
  std::uint32_t created = 0;
  std::uint32_t updated = 0;
  std::uint32_t unchanged = 0;
  std::vector<ReplacedBarcode> replaced{};  // in list order

  bool operator==(const CatalogueImportResult&) const = default;
};

// Why an import wrote nothing.
struct CatalogueImportFailure {
  std::size_t index = 0;  // position of the product being written, from 0; 0 for a failed begin, version or commit
  HubError error;
  std::string barcode;  // BarcodeTaken: the row's barcode another product holds
  std::string level;    // Locked: the row's level the product lacks or holds with another size;
                        // empty for a decimal flag that differs
};

// Writes every row in one transaction through write_product and
// write_level_prices (all their checks apply). A row only adds to what the
// books hold of a product: a product the books hold keeps its decimal flag
// and its levels (a row that would change either, giving another size or a
// level the product lacks, is Catalogue(Locked)), the levels the row leaves
// out with their barcodes and breaks, the barcodes of every level the row
// gives no barcode (an in-store code, one typed in the form), and the
// in-store codes the books gave (their labels are on the shelf) of every
// level. The other stored codes of a level the row gives barcodes are
// replaced, and answered. Minimums and returnable links are left as they
// are. All or nothing: the first failure rolls back every product.
tl::expected<CatalogueImportResult, CatalogueImportFailure> import_product(Store& store,
                                                                           const std::vector<CatalogueImportRow>& rows,
                                                                           const kernel::money::Currency& currency);

}  // namespace hub::catalogue
