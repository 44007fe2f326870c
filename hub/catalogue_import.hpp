#pragma once
// The CSV catalogue import's write: every product of the list with its
// breaks, all or nothing.

#include <cstddef>
#include <cstdint>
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

}  // namespace hub::catalogue
