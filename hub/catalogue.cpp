/*
 * Checks products, reads them from the database and writes them back with their levels, barcodes,
 * price rows and stock minimums. A write runs a record through check_product, compares it with
 * what read_product finds, and has write_checked replace the level and barcode rows only where
 * they differ. write_product adds the version bump when something was written, but opens no
 * transaction, so its caller must hold one. save_product_only and save_product open an immediate
 * transaction and commit as their last step, so an error return on the way leaves the work
 * uncommitted.
 */
#include "hub/catalogue.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "domain/kernel/ceiling.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/prices.hpp"
#include "hub/values.hpp"

namespace hub::catalogue {

namespace {

// Rows the last statement on the connection changed.
HubResult<std::int64_t> changes(Connection& conn) { return required(query_row<col::Integer>(conn, "SELECT changes()")); }

// A name with White_Space trimmed at both ends; none when it is empty, longer
// than 120 characters, or not UTF-8 (its characters cannot be counted).
std::optional<std::string> checked_name(std::string_view name) {
  if (!kernel::unicode::is_valid_utf8(name)) return std::nullopt;
  const std::string_view trimmed = kernel::unicode::trim_white_space(name);
  // The limit counts characters of the trimmed text, not bytes: 120 Arabic letters take 240 bytes
  // and still pass, and spaces around them cost nothing.
  if (trimmed.empty() || kernel::unicode::count_scalars(trimmed) > kMaxNameChars) return std::nullopt;
  return std::string(trimmed);
}

// Looks at the form alone, not at whether a rate of that code exists: "TVA_19" passes, "TVA-19"
// and "19%" do not.
bool is_vat_code(std::string_view vat) {
  if (vat.empty() || vat.size() > kMaxVatBytes) return false;
  for (const char c : vat) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_barcode_text(std::string_view code) {
  if (code.empty() || code.size() > kMaxBarcodeBytes) return false;
  for (const char c : code) {
    // The range is printable ASCII without the space, which sits just below '!'. Bytes of a
    // multi-byte UTF-8 character fail too: they are negative where char is signed and above '~'
    // where it is not.
    if (c < '!' || c > '~') return false;
  }
  return true;
}

// Same codes and sizes in the same order.
bool same_packaging(const std::vector<inventory::Level>& a, const std::vector<inventory::Level>& b) {
  // Passing both end iterators makes lists of different length unequal instead of reading past the
  // shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const inventory::Level& x, const inventory::Level& y) { return x.code == y.code && x.per == y.per; });
}

}  // namespace

HubResult<ProductRecord> check_product(const ProductRecord& record) {
  auto name_fr = checked_name(record.name_fr);
  auto name_ar = checked_name(record.name_ar);
  if (!name_fr || !name_ar) return tl::unexpected(HubError::catalogue(CatalogueError::Name));
  if (!is_vat_code(record.vat)) return tl::unexpected(HubError::catalogue(CatalogueError::Vat));
  const bool levels_within = std::all_of(record.levels.begin(), record.levels.end(),
                                        [](const auto& level) { return kernel::within_ceiling(level.per); });
  // The ceiling test comes first and short-circuits, so Packaging::make sees only sizes within the
  // ceiling. Both refusals give the same error.
  if (!levels_within || !inventory::Packaging::make(record.levels, record.decimal)) {
    return tl::unexpected(HubError::catalogue(CatalogueError::Packaging));
  }
  for (std::size_t i = 0; i < record.barcodes.size(); ++i) {
    const auto& barcode = record.barcodes[i];
    if (!is_barcode_text(barcode.code)) return tl::unexpected(HubError::catalogue(CatalogueError::Barcode));
    // Compares with the earlier barcodes of the record. A code given twice is refused even when
    // the two name different levels, because the code is the key of a stored barcode.
    for (std::size_t j = 0; j < i; ++j) {
      if (record.barcodes[j].code == barcode.code) return tl::unexpected(HubError::catalogue(CatalogueError::Barcode));
    }
    if (!has_level(record, barcode.level)) return tl::unexpected(HubError::catalogue(CatalogueError::BarcodeLevel));
  }
  // The caller's record stays untouched; the copy differs from it in the trimmed names alone, so
  // ids, levels and barcodes can be taken from either.
  ProductRecord trimmed = record;
  trimmed.name_fr = std::move(*name_fr);
  trimmed.name_ar = std::move(*name_ar);
  return trimmed;
}

bool has_level(const ProductRecord& record, std::string_view code) {
  for (const auto& level : record.levels) {
    if (level.code == code) return true;
  }
  return false;
}

// Builds the record from three reads, which agree with each other only if nobody writes between
// them; the writers therefore call it inside their transaction.
HubResult<std::optional<ProductRecord>> read_product(Connection& conn, const kernel::ids::ProductId& product) {
  const std::string id = product.to_string();
  auto head = query_product(conn, id);
  if (!head) return tl::unexpected(std::move(head.error()));
  // A missing product is a successful answer holding an empty optional, which write_checked takes
  // to mean a new product.
  if (!*head) return std::optional<ProductRecord>();
  // The order must be the one write_checked numbered. Record equality and same_packaging compare
  // by position, so an unordered read could make an unchanged product look changed.
  auto levels = query_list<col::Text, col::Integer>(
      conn, "SELECT code, per_milli FROM product_levels WHERE product = ?1 ORDER BY position", {id});
  if (!levels) return tl::unexpected(std::move(levels.error()));
  auto barcodes =
      query_list<col::Text, col::Text>(conn, "SELECT code, level FROM barcodes WHERE product = ?1 ORDER BY rowid", {id});
  if (!barcodes) return tl::unexpected(std::move(barcodes.error()));

  auto& [name_fr, name_ar, vat, decimal] = **head;
  // A stored decimal other than 1 reads as false. The two empty lists are filled from the queries
  // below.
  ProductRecord record{product, std::move(name_fr), std::move(name_ar), std::move(vat), decimal == 1, {}, {}};
  for (auto& [code, per_milli] : *levels) record.levels.push_back(inventory::Level{std::move(code), kernel::Qty{per_milli}});
  for (auto& [code, level] : *barcodes) record.barcodes.push_back(ProductBarcode{std::move(code), std::move(level)});
  return std::optional<ProductRecord>(std::move(record));
}

// Row reader that minimums hands to read_list. It turns the id text into a typed id and passes the
// integer on without a range check.
HubResult<std::tuple<kernel::ids::ProductId, std::int64_t>> product_and_amount(const Statement& row) {
  auto cells = read_columns<col::Text, col::Integer>(row);
  if (!cells) return tl::unexpected(map_sql_error(cells.error()));
  auto product = id_of_text<kernel::ids::ProductTag>(std::get<0>(*cells));
  if (!product) return tl::unexpected(std::move(product.error()));
  return std::make_tuple(*product, std::get<1>(*cells));
}

HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> minimums(Connection& conn) {
  return read_list(conn, "SELECT product, min_milli FROM stock_minimums", {}, product_and_amount);
}

// Expects a record that passed check_product and a `stored` read in the same transaction; a stale
// one would lead to wrong skips and deletes.
HubResult<bool> write_checked(Store& store, const ProductRecord& product, const std::optional<ProductRecord>& stored) {
  // Equality covers the order of levels and barcodes, so a mere reordering counts as a change and
  // is written.
  if (stored && *stored == product) return false;
  auto& conn = store.connection();
  const std::string id = product.id.to_string();

  // The lookups finish before the first write, so a code held elsewhere is answered as
  // BarcodeTaken rather than as a failed insert.
  for (const auto& barcode : product.barcodes) {
    // A code the product holds already is its own: the code is the key.
    if (stored && std::any_of(stored->barcodes.begin(), stored->barcodes.end(),
                              [&](const ProductBarcode& b) { return b.code == barcode.code; })) {
      continue;
    }
    auto holder = query_barcode_product(conn, barcode.code);
    if (!holder) return tl::unexpected(holder.error());
    if (*holder && **holder != id) return tl::unexpected(HubError::catalogue(CatalogueError::BarcodeTaken));
  }

  // The conflict clause updates an existing row in place, leaving the rows that name the product
  // alone. It comes before the level and barcode inserts because they refer to this product.
  if (auto done = run_cached(store,
                             "INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES (?1, ?2, ?3, ?4, ?5)"
                             " ON CONFLICT (id) DO UPDATE SET name_fr = excluded.name_fr, name_ar = excluded.name_ar,"
                             " vat = excluded.vat, decimal = excluded.decimal",
                             {id, product.name_fr, product.name_ar, product.vat, product.decimal ? 1 : 0});
      !done) {
    return tl::unexpected(done.error());
  }
  // A new product has no rows of its own yet: its levels, barcodes and
  // breaks all name it, and supplier codes are learnt from purchases of
  // products that exist. A stored product's rows are replaced only when they
  // change.
  const bool same_levels = stored && same_packaging(stored->levels, product.levels);
  // False for a new product as well, which then goes straight to the inserts without a delete.
  if (!same_levels) {
    if (stored) {
      if (auto done = run_cached(store, "DELETE FROM product_levels WHERE product = ?1", {id}); !done) {
        return tl::unexpected(done.error());
      }
    }
    // The index becomes the position, so the base level, first in the list, is stored at 0.
    for (std::size_t i = 0; i < product.levels.size(); ++i) {
      const auto& level = product.levels[i];
      if (auto done = run_cached(store,
                                 "INSERT INTO product_levels (product, position, code, per_milli) VALUES (?1, ?2, ?3, ?4)",
                                 {id, i, level.code, level.per.milli});
          !done) {
        return tl::unexpected(done.error());
      }
    }
  }
  if (!stored || stored->barcodes != product.barcodes) {
    if (stored) {
      if (auto done = run_cached(store, "DELETE FROM barcodes WHERE product = ?1", {id}); !done) {
        return tl::unexpected(done.error());
      }
    }
    // Insertion order matters: read_product and query_level_barcode sort by rowid, so the first
    // barcode listed for a level is the one the latter returns.
    for (const auto& barcode : product.barcodes) {
      if (auto done = run_cached(store, "INSERT INTO barcodes (code, product, level) VALUES (?1, ?2, ?3)",
                                 {barcode.code, id, barcode.level});
          !done) {
        return tl::unexpected(done.error());
      }
    }
  }
  // Has to follow the level inserts, since the subqueries read the levels as now stored. Going
  // from "pc" and "box" to "pc" alone, they find "pc" and the rows of "box" go; run earlier, they
  // would still find "box" and keep them.
  if (stored && !same_levels) {
    // Breaks and supplier codes of levels the product no longer has.
    if (auto done = run_cached(store,
                               "DELETE FROM prices WHERE product = ?1"
                               " AND level NOT IN (SELECT code FROM product_levels WHERE product = ?1)",
                               {id});
        !done) {
      return tl::unexpected(done.error());
    }
    if (auto done = run_cached(store,
                               "DELETE FROM supplier_codes WHERE product = ?1"
                               " AND level NOT IN (SELECT code FROM product_levels WHERE product = ?1)",
                               {id});
        !done) {
      return tl::unexpected(done.error());
    }
    // A level whose pack size changed loses its breaks.
    for (const auto& level : product.levels) {
      for (const auto& before : stored->levels) {
        // If "box" goes from 12000 to 24000 milli, its breaks were set for the old pack and are
        // deleted, while a "pc" of unchanged size keeps its own. A level new to the product
        // matches nothing here.
        if (before.code != level.code || before.per == level.per) continue;
        if (auto done = run_cached(store, "DELETE FROM prices WHERE product = ?1 AND level = ?2", {id, level.code});
            !done) {
          return tl::unexpected(done.error());
        }
      }
    }
  }
  return true;
}

HubResult<bool> write_product(Store& store, const ProductRecord& record) {
  auto checked = check_product(record);
  if (!checked) return tl::unexpected(checked.error());
  auto stored = read_product(store.connection(), checked->id);
  if (!stored) return tl::unexpected(stored.error());
  auto written = write_checked(store, *checked, *stored);
  // Passes on both an error and an answer of false, so the version stays put when nothing was
  // written.
  if (!written || !*written) return written;
  // Runs in the same transaction as the rows, so the new version and the change it announces are
  // committed together.
  if (auto done = bump_version(store.connection()); !done) return tl::unexpected(done.error());
  return true;
}

HubResult<void> save_product_only(Store& store, const ProductRecord& record) {
  // An immediate transaction takes the write lock at once, so the product read for comparison
  // cannot be changed by another writer before the save.
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  if (auto written = write_product(store, record); !written) return tl::unexpected(written.error());
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

HubResult<void> save_product(Store& store, const ProductRecord& record, const std::vector<LevelPrices>& prices,
                             const kernel::money::Currency& currency, bool has_minimum, std::int64_t minimum_milli,
                             const std::optional<std::vector<returnables::ReturnableLink>>& links,
                             const std::function<HubResult<void>()>& check) {
  // Refused before a transaction is opened. Without has_minimum the number is ignored, however
  // large.
  if (has_minimum && !kernel::within_ceiling(kernel::Qty{minimum_milli})) {
    return tl::unexpected(HubError(HubErrorKind::Quantity));
  }
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  if (check) {
    if (auto checked = check(); !checked) return checked;
  }
  auto& conn = store.connection();
  const std::string id = record.id.to_string();

  // Comes before the links, minimum and breaks, which name the product. It also deletes the breaks
  // of resized levels, so running it after the price loop would wipe breaks the form has just
  // given.
  if (auto written = write_product(store, record); !written) return tl::unexpected(written.error());
  if (links) {
    if (auto done = returnables::replace_links(store, id, *links); !done) return done;
  }
  // Deleting first lets one path serve both clearing and replacing; a minimum of 0 ends up as no
  // row. Neither statement moves the catalogue version.
  if (auto done = run_cached(store, "DELETE FROM stock_minimums WHERE product = ?1", {id}); !done) return done;
  if (has_minimum && minimum_milli > 0) {
    if (auto done = run_cached(store, "INSERT INTO stock_minimums (product, min_milli) VALUES (?1, ?2)",
                               {id, minimum_milli});
        !done) {
      return done;
    }
  }

  bool deleted = false;  // a level without a price group lost stored breaks
  for (const auto& level : record.levels) {
    // Stays null when the form has no group for the level, which means its breaks are to be
    // deleted. A group with an empty break list is still a group and goes to write_level_prices.
    const LevelPrices* group = nullptr;
    for (const auto& candidate : prices) {
      if (candidate.level == level.code) {
        group = &candidate;
        break;
      }
    }
    if (group) {
      if (auto written = write_level_prices(store, record.id, level.code, group->breaks, currency); !written) {
        return tl::unexpected(written.error());
      }
      continue;
    }
    if (auto done = run_cached(store, "DELETE FROM prices WHERE product = ?1 AND level = ?2", {id, level.code});
        !done) {
      return done;
    }
    // Must directly follow the delete on the same connection, because the count belongs to the
    // latest statement that changed rows.
    auto gone = changes(conn);
    if (!gone) return tl::unexpected(gone.error());
    // A delete that found no rows does not count, so saving a form without prices again does not
    // move the version for this reason.
    deleted = deleted || *gone > 0;
  }
  // The loop above walks the record's levels and would silently pass over a group for an unknown
  // level. Returning here, before the commit, also drops the writes already made.
  for (const auto& group : prices) {
    if (!has_level(record, group.level)) return tl::unexpected(HubError::catalogue(CatalogueError::BarcodeLevel));
  }
  // One bump covers however many levels lost breaks, and comes on top of the one write_product may
  // have made.
  if (deleted) {
    if (auto done = bump_version(conn); !done) return done;
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

HubResult<void> bump_version(Connection& conn) { return bump_version_by(conn, 1); }

HubResult<void> bump_version_by(Connection& conn, std::uint32_t bumps) {
  // Without this return, a zero on an empty table would still insert a row.
  if (bumps == 0) return {};
  // The same parameter is the starting value and the increment: 3 bumps store 3 on an empty table
  // and turn a stored 7 into 10.
  return run_cached(conn,
                    "INSERT INTO catalogue_meta (id, version) VALUES (1, ?1)"
                    " ON CONFLICT (id) DO UPDATE SET version = version + ?1",
                    {std::int64_t{bumps}});
}

HubResult<std::uint32_t> version(Connection& conn) {
  auto stored = absent(query_row<col::Integer>(conn, "SELECT version FROM catalogue_meta WHERE id = 1"));
  if (!stored) return tl::unexpected(stored.error());
  if (!*stored) return 0u;
  // Tested before the cast, which would wrap: 4294967296 would come back as 0.
  if (**stored < 0 || **stored > std::numeric_limits<std::uint32_t>::max()) {
    return tl::unexpected(HubError(HubErrorKind::Corrupt));
  }
  return static_cast<std::uint32_t>(**stored);
}

}  // namespace hub::catalogue

namespace hub::catalogue {

HubResult<std::optional<RowOf<col::Text>>> query_level_barcode(Connection& conn, std::string_view product, std::string_view level) {
  return absent(query_row<col::Text>(conn, "SELECT code FROM barcodes WHERE product = ?1 AND level = ?2 ORDER BY rowid LIMIT 1", {product, level}));
}

HubResult<std::optional<RowOf<col::Text>>> query_barcode_product(Connection& conn, std::string_view code) {
  return absent(query_row<col::Text>(conn, "SELECT product FROM barcodes WHERE code = ?1", {code}));
}

// The column order must match the names read_product binds. Three of the four are text, so a swap
// would compile and mix up the fields.
HubResult<std::optional<RowOf<col::Text, col::Text, col::Text, col::Integer>>> query_product(Connection& conn, std::string_view product) {
  return absent(query_row<col::Text, col::Text, col::Text, col::Integer>(conn, "SELECT name_fr, name_ar, vat, decimal FROM products WHERE id = ?1", {product}));
}

// EXISTS yields a row either way, so an unknown code is an answer of false and not an error.
HubResult<RowOf<col::Flag>> query_barcode_exists(Connection& conn, std::string_view code) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM barcodes WHERE code = ?1)", {code}));
}

HubResult<RowOf<col::Flag>> query_level_exists(Connection& conn, std::string_view product, std::string_view level) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM product_levels WHERE product = ?1 AND code = ?2)", {product, level}));
}

// None means no minimum is stored, which is also how save_product records a minimum of 0.
HubResult<std::optional<RowOf<col::Integer>>> query_minimum(Connection& conn, std::string_view product) {
  return absent(query_row<col::Integer>(conn, "SELECT min_milli FROM stock_minimums WHERE product = ?1", {product}));
}

}  // namespace hub::catalogue
