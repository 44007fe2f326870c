#include "hub/catalogue_import.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "domain/print/ean13.hpp"
#include "hub/in_store_barcodes.hpp"
#include "hub/prices.hpp"

namespace hub::catalogue {

namespace {

bool same_level(const inventory::Level& a, const inventory::Level& b) { return a.code == b.code && a.per == b.per; }

// The refusal of a row that would change what a stored product's form never
// changes: its decimal flag, or a level (one it lacks, or another size).
std::optional<CatalogueImportFailure> locked(std::size_t index, const ProductRecord& row, const ProductRecord& stored) {
  const auto refused = [index](std::string level) {
    return CatalogueImportFailure{index, HubError::catalogue(CatalogueError::Locked), {}, std::move(level)};
  };
  if (row.decimal != stored.decimal) return refused({});
  for (const auto& level : row.levels) {
    const auto kept = std::find_if(stored.levels.begin(), stored.levels.end(),
                                   [&](const inventory::Level& l) { return same_level(l, level); });
    if (kept == stored.levels.end()) return refused(level.code);
  }
  return std::nullopt;
}

// Whether the books gave the code to a level themselves: an in-store
// EAN-13 ("2" then 11 digits and the check digit) numbered below the next
// one they would give (`next`). Its labels are on the shelf.
bool given_by_books(std::string_view code, std::uint64_t next) {
  if (!print::ean13::is_valid(code) || code.front() != '2') return false;
  const auto n = parse_counter(code.substr(1, 11));
  return n && *n >= 1 && *n < next;
}

// The row over the stored product: its names and class; the stored levels,
// those the row leaves out included; the stored barcodes of every level the
// row gives no barcode (an in-store code, one typed in the form), and the
// in-store codes the books gave of every level, in their order, then the
// row's own. A code typed in the form of a level the row gives barcodes
// is replaced: it goes to `replaced`.
ProductRecord over_stored(const ProductRecord& row, const ProductRecord& stored, std::uint64_t in_store_next,
                          std::vector<ProductBarcode>& replaced) {
  ProductRecord merged = row;
  merged.levels = stored.levels;
  merged.barcodes.clear();
  const auto given = [&row](const ProductBarcode& b) {
    return std::find_if(row.barcodes.begin(), row.barcodes.end(),
                        [&](const ProductBarcode& r) { return r.code == b.code; });
  };
  const auto level_given = [&row](const std::string& level) {
    return std::any_of(row.barcodes.begin(), row.barcodes.end(), [&](const ProductBarcode& r) { return r.level == level; });
  };
  for (const auto& barcode : stored.barcodes) {
    if (const auto in_row = given(barcode); in_row != row.barcodes.end()) {
      merged.barcodes.push_back(*in_row);
    } else if (!level_given(barcode.level) || given_by_books(barcode.code, in_store_next)) {
      merged.barcodes.push_back(barcode);
    } else {
      replaced.push_back(barcode);
    }
  }
  for (const auto& barcode : row.barcodes) {
    const bool kept = std::any_of(merged.barcodes.begin(), merged.barcodes.end(),
                                  [&](const ProductBarcode& m) { return m.code == barcode.code; });
    if (!kept) merged.barcodes.push_back(barcode);
  }
  return merged;
}

// The first barcode of the record another product holds, if any.
HubResult<std::string> taken_barcode(Connection& conn, const ProductRecord& record) {
  const std::string id = record.id.to_string();
  for (const auto& barcode : record.barcodes) {
    auto holder = query_barcode_product(conn, barcode.code);
    if (!holder) return tl::unexpected(holder.error());
    if (*holder && **holder != id) return barcode.code;
  }
  return std::string();
}

}  // namespace

tl::expected<CatalogueImportResult, CatalogueImportFailure> import_product(Store& store,
                                                                           const std::vector<CatalogueImportRow>& rows,
                                                                           const kernel::money::Currency& currency) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(CatalogueImportFailure{0, tx.error(), {}, {}});
  CatalogueImportResult result;
  std::uint32_t bumps = 0;  // the version moves once for each of them, at the end
  auto counter = in_store_counter(store.connection());
  if (!counter) return tl::unexpected(CatalogueImportFailure{0, counter.error(), {}, {}});
  const std::uint64_t in_store_next = *counter ? parse_counter(**counter).value_or(1) : 1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    const auto fail = [i](HubError error) { return tl::unexpected(CatalogueImportFailure{i, std::move(error), {}, {}}); };
    auto checked = check_product(row.product);
    if (!checked) return fail(checked.error());
    auto stored = read_product(store.connection(), checked->id);
    if (!stored) return fail(stored.error());
    if (*stored) {
      if (auto refused = locked(i, *checked, **stored)) return tl::unexpected(std::move(*refused));
    }
    std::vector<ProductBarcode> replaced;
    const ProductRecord record =
        *stored ? over_stored(*checked, **stored, in_store_next, replaced) : std::move(*checked);
    auto written = write_checked(store, record, *stored);
    if (!written) {
      CatalogueImportFailure failure{i, written.error(), {}, {}};
      if (written.error() == HubError::catalogue(CatalogueError::BarcodeTaken)) {
        auto taken = taken_barcode(store.connection(), record);
        if (!taken) return fail(taken.error());
        failure.barcode = std::move(*taken);
      }
      return tl::unexpected(std::move(failure));
    }
    bool changed = *written;
    bumps += *written ? 1 : 0;
    for (const auto& group : row.prices) {
      auto breaks = write_breaks(store, record, group.level, group.breaks, currency, !*stored);
      if (!breaks) return fail(breaks.error());
      changed = changed || *breaks;
      bumps += *breaks ? 1 : 0;
    }
    for (auto& barcode : replaced) result.replaced.push_back({i, std::move(barcode)});
    if (!*stored) {
      ++result.created;
    } else if (changed) {
      ++result.updated;
    } else {
      ++result.unchanged;
    }
  }
  if (auto done = bump_version_by(store.connection(), bumps); !done) {
    return tl::unexpected(CatalogueImportFailure{0, done.error(), {}, {}});
  }
  if (auto done = commit(std::move(*tx)); !done) {
    return tl::unexpected(CatalogueImportFailure{0, map_sql_error(done.error()), {}, {}});
  }
  return result;
}

}  // namespace hub::catalogue
