#include "hub/catalogue_import.hpp"

#include "hub/prices.hpp"

namespace hub::catalogue {

tl::expected<CatalogueImportResult, CatalogueImportFailure> import_product(Store& store,
                                                                           const std::vector<CatalogueImportRow>& rows,
                                                                           const kernel::money::Currency& currency) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(CatalogueImportFailure{0, tx.error()});
  CatalogueImportResult result;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    auto stored = read_product(store.connection(), row.product.id);
    if (!stored) return tl::unexpected(CatalogueImportFailure{i, stored.error()});
    auto written = write_product(store, row.product);
    if (!written) return tl::unexpected(CatalogueImportFailure{i, written.error()});
    bool changed = *written;
    for (const auto& group : row.prices) {
      auto breaks = write_level_prices(store, row.product.id, group.level, group.breaks, currency);
      if (!breaks) return tl::unexpected(CatalogueImportFailure{i, breaks.error()});
      changed = changed || *breaks;
    }
    if (!*stored) {
      ++result.created;
    } else if (changed) {
      ++result.updated;
    } else {
      ++result.unchanged;
    }
  }
  if (auto done = commit(std::move(*tx)); !done) {
    return tl::unexpected(CatalogueImportFailure{0, map_sql_error(done.error())});
  }
  return result;
}

}  // namespace hub::catalogue
