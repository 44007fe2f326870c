#include "hub/catalogue.hpp"

#include <algorithm>
#include <initializer_list>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "domain/kernel/ceiling.hpp"
#include "domain/kernel/unicode.hpp"
#include "domain/print/ean13.hpp"
#include "hub/huge_pages.hpp"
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
  if (trimmed.empty() || kernel::unicode::count_scalars(trimmed) > kMaxNameChars) return std::nullopt;
  return std::string(trimmed);
}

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
    if (c < '!' || c > '~') return false;
  }
  return true;
}

bool has_level(const ProductRecord& record, std::string_view code) {
  for (const auto& level : record.levels) {
    if (level.code == code) return true;
  }
  return false;
}

// The checks of write_product that need no data; answers the record with
// its names trimmed.
HubResult<ProductRecord> checked_record(const ProductRecord& record) {
  auto name_fr = checked_name(record.name_fr);
  auto name_ar = checked_name(record.name_ar);
  if (!name_fr || !name_ar) return tl::unexpected(HubError::catalogue(CatalogueError::Name));
  if (!is_vat_code(record.vat)) return tl::unexpected(HubError::catalogue(CatalogueError::Vat));
  const bool levels_within = std::all_of(record.levels.begin(), record.levels.end(),
                                        [](const auto& level) { return kernel::within_ceiling(level.per); });
  if (!levels_within || !inventory::Packaging::make(record.levels, record.decimal)) {
    return tl::unexpected(HubError::catalogue(CatalogueError::Packaging));
  }
  for (std::size_t i = 0; i < record.barcodes.size(); ++i) {
    const auto& barcode = record.barcodes[i];
    if (!is_barcode_text(barcode.code)) return tl::unexpected(HubError::catalogue(CatalogueError::Barcode));
    for (std::size_t j = 0; j < i; ++j) {
      if (record.barcodes[j].code == barcode.code) return tl::unexpected(HubError::catalogue(CatalogueError::Barcode));
    }
    if (!has_level(record, barcode.level)) return tl::unexpected(HubError::catalogue(CatalogueError::BarcodeLevel));
  }
  ProductRecord trimmed = record;
  trimmed.name_fr = std::move(*name_fr);
  trimmed.name_ar = std::move(*name_ar);
  return trimmed;
}


// ---- whole-catalogue reads in plain table scans ----
//
// The counter's snapshot reads the whole catalogue; ordered joins and sorts
// in SQLite cost it more than the rows themselves. These reads scan each
// table in its stored order and put the rows in order in memory. They answer
// none at the first row they would not read as the careful reads do (a cell
// of another type, a text that is not UTF-8, an id that does not read, rows
// out of their usual order): the careful reads then give the answer, or word
// the failure, as they always did.

// A text cell as Text::read takes it: text and UTF-8.
std::optional<std::string_view> plain_text(const Statement& row, int column) {
  const auto text = row.text_column(column);
  if (!text || !kernel::unicode::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

std::optional<std::int64_t> plain_integer(const Statement& row, int column) { return row.integer_column(column); }

// Runs `sql` and hands each row to `take`; false when a step fails or `take`
// refuses a row.
template <class Take>
bool scan(Connection& conn, std::string_view sql, Take&& take) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return false;
  for (;;) {
    auto more = stmt->step();
    if (!more) return false;
    if (!*more) return true;
    if (!take(static_cast<const Statement&>(*stmt))) return false;
  }
}

// The products' id texts in catalogue order (the primary key: no two alike),
// and the position of a text among them. Rows of the other tables mostly come
// product by product in that order, so the last product found and the next
// one are tried first; the index is built only for a row out of that order.
class CatalogueOrder {
 public:
  CatalogueOrder() = default;
  // The ids of a finished table, read where they lie: `table` outlives this.
  explicit CatalogueOrder(const ProductTable& table) : table_(&table) {}

  // Room for `count` ids of about `bytes` each, taken once.
  void reserve(std::size_t count, std::size_t bytes) {
    reserve_huge(starts_, count);
    reserve_huge(text_, count * bytes);
  }
  void add(std::string_view id) {
    starts_.push_back(text_.size());
    text_.append(id);
  }
  std::size_t size() const { return table_ != nullptr ? table_->size() : starts_.size(); }
  std::string_view at(std::size_t i) const {
    if (table_ != nullptr) return table_->id_text(i);
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : text_.size();
    return std::string_view(text_).substr(starts_[i], end - starts_[i]);
  }
  // The next table's rows start again at the first product.
  void rewind() { last_ = 0; }
  std::optional<std::size_t> find(std::string_view id) {
    if (size() == 0) return std::nullopt;
    if (at(last_) == id) return last_;
    if (last_ + 1 < size() && at(last_ + 1) == id) return ++last_;
    if (index_.empty()) {
      index_.reserve(size());
      for (std::size_t i = 0; i < size(); ++i) index_.emplace(at(i), i);
    }
    auto found = index_.find(id);
    if (found == index_.end()) return std::nullopt;
    last_ = found->second;
    return last_;
  }

 private:
  const ProductTable* table_ = nullptr;  // when set, the ids are its own
  std::string text_;                 // the texts one after the other
  std::vector<std::size_t> starts_;  // where each begins in text_
  std::size_t last_ = 0;             // position last found
  std::unordered_map<std::string_view, std::size_t> index_;
};

// The last rowid of `table`: it bounds the number of its rows from above,
// cheaply. 0 when it has none.
std::size_t last_rowid(Connection& conn, std::string_view table) {
  std::size_t last_row = 0;
  scan(conn, "SELECT max(rowid) FROM " + std::string(table), [&](const Statement& row) {
    constexpr std::int64_t kMostReserved = 10'000'000;
    if (const auto last = plain_integer(row, 0); last && *last > 0) {
      last_row = static_cast<std::size_t>(std::min(*last, kMostReserved));
    }
    return true;
  });
  return last_row;
}

// Room for every row of `table` at once, so a large catalogue's rows are not
// moved (and their pages touched) again each time the list doubles.
template <class Row>
void reserve_rows(Connection& conn, std::string_view table, std::vector<Row>& rows) {
  reserve_huge(rows, last_rowid(conn, table));
}

// Reads the products in catalogue order, then their levels and barcodes,
// into `into`, which is told:
//   head(id, id_text, name_fr, name_ar, vat, decimal) for each product;
//   level(at, code, per_milli) and barcode(at, code, level) with the position
//   of the product, in the order read; last_level_code(at), the code of the
//   last level it was given for that product;
//   finish() once all are read.
// `expected`: about how many products there are. False at the first row the
// careful read must answer.
template <class Into>
bool plain_catalogue(Connection& conn, std::size_t expected, Into& into) {
  CatalogueOrder ids;  // the stored texts, which the other tables join on
  ids.reserve(expected, 36);  // an id text is 36 bytes
  const bool heads = scan(conn, "SELECT id, name_fr, name_ar, vat, decimal FROM products ORDER BY rowid",
                          [&](const Statement& row) {
                            const auto id_text = plain_text(row, 0);
                            if (!id_text) return false;
                            const auto id = kernel::ids::ProductId::parse(*id_text);
                            const auto name_fr = plain_text(row, 1);
                            const auto name_ar = plain_text(row, 2);
                            const auto vat = plain_text(row, 3);
                            const auto decimal = plain_integer(row, 4);
                            if (!id || !name_fr || !name_ar || !vat || !decimal) return false;
                            if (ids.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
                            // The id read back is the stored text: only one text reads as it.
                            into.head(*id, *id_text, *name_fr, *name_ar, *vat, *decimal == 1);
                            ids.add(*id_text);
                            return true;
                          });
  if (!heads) return false;
  if (ids.size() == 0) return true;
  const auto product_at = [&](const Statement& row, int column) -> std::optional<std::uint32_t> {
    if (row.column_type(column) != ColumnType::Text) return std::nullopt;
    const auto at = ids.find(row.column_text(column));
    if (!at) return std::nullopt;
    return static_cast<std::uint32_t>(*at);
  };
  // Levels are written in position order, so a product's rows come in that
  // order; rows that do not leave it to the ordered read.
  std::vector<std::int64_t> last_position(ids.size());
  std::vector<bool> has_level(ids.size());
  const bool levels = scan(conn, "SELECT product, position, code, per_milli FROM product_levels",
                           [&](const Statement& row) {
                             const auto at = product_at(row, 0);
                             if (!at) return true;  // a product the catalogue does not hold
                             const auto position = plain_integer(row, 1);
                             const auto code = plain_text(row, 2);
                             const auto per_milli = plain_integer(row, 3);
                             if (!position || !code || !per_milli) return false;
                             if (has_level[*at]) {
                               const std::int64_t before = last_position[*at];
                               if (*position < before || (*position == before && *code < into.last_level_code(*at))) {
                                 return false;
                               }
                             }
                             has_level[*at] = true;
                             last_position[*at] = *position;
                             into.level(*at, *code, *per_milli);
                             return true;
                           });
  if (!levels) return false;
  ids.rewind();
  const bool barcodes = scan(conn, "SELECT code, level, product FROM barcodes ORDER BY rowid", [&](const Statement& row) {
    const auto at = product_at(row, 2);
    if (!at) return true;
    const auto code = plain_text(row, 0);
    const auto level = plain_text(row, 1);
    if (!code || !level) return false;
    into.barcode(*at, *code, *level);
    return true;
  });
  if (!barcodes) return false;
  into.finish();
  return true;
}

std::optional<std::vector<ProductRecord>> plain_products(Connection& conn) {
  struct Records {
    std::vector<ProductRecord> products;
    void head(const kernel::ids::ProductId& id, std::string_view, std::string_view name_fr, std::string_view name_ar,
              std::string_view vat, bool decimal) {
      products.push_back(ProductRecord{id, std::string(name_fr), std::string(name_ar), std::string(vat), decimal, {}, {}});
    }
    std::string_view last_level_code(std::uint32_t at) const { return products[at].levels.back().code; }
    void level(std::uint32_t at, std::string_view code, std::int64_t per_milli) {
      products[at].levels.push_back(inventory::Level{std::string(code), kernel::Qty{per_milli}});
    }
    void barcode(std::uint32_t at, std::string_view code, std::string_view level) {
      products[at].barcodes.push_back(ProductBarcode{std::string(code), std::string(level)});
    }
    void finish() {}
  } into;
  const std::size_t expected = last_rowid(conn, "products");
  reserve_huge(into.products, expected);
  if (!plain_catalogue(conn, expected, into)) return std::nullopt;
  return std::move(into.products);
}

std::optional<ProductTable> plain_product_table(Connection& conn) {
  struct Table {
    ProductTable table;
    // The rows in the order read, and the position of each one's product.
    std::vector<ProductTable::Level> levels;
    std::vector<std::uint32_t> level_of;
    std::vector<ProductTable::Barcode> barcodes;
    std::vector<std::uint32_t> barcode_of;
    std::vector<ProductTable::Span> last_code;  // by product: its last level's code
    void head(const kernel::ids::ProductId& id, std::string_view id_text, std::string_view name_fr,
              std::string_view name_ar, std::string_view vat, bool decimal) {
      table.add_head(id, id_text, name_fr, name_ar, vat, decimal);
    }
    std::string_view last_level_code(std::uint32_t at) const { return table.text(last_code[at]); }
    void level(std::uint32_t at, std::string_view code, std::int64_t per_milli) {
      if (last_code.empty()) last_code.resize(table.size());
      last_code[at] = table.add_text(code);
      levels.push_back(ProductTable::Level{last_code[at], per_milli});
      level_of.push_back(at);
    }
    void barcode(std::uint32_t at, std::string_view code, std::string_view level) {
      const auto code_span = table.add_text(code);
      barcodes.push_back(ProductTable::Barcode{code_span, table.add_text(level)});
      barcode_of.push_back(at);
    }
    void finish() {
      table.set_levels(std::move(levels), level_of);
      level_of = {};
      table.set_barcodes(std::move(barcodes), barcode_of);
      barcode_of = {};
    }
  } into;
  const std::size_t expected = last_rowid(conn, "products");
  into.table.reserve(expected, expected * 128);
  reserve_rows(conn, "product_levels", into.levels);
  reserve_rows(conn, "product_levels", into.level_of);
  reserve_rows(conn, "barcodes", into.barcodes);
  reserve_rows(conn, "barcodes", into.barcode_of);
  if (!plain_catalogue(conn, expected, into)) return std::nullopt;
  return std::move(into.table);
}

// The products' id texts in catalogue order: the products' rowid order.
std::optional<CatalogueOrder> catalogue_order(Connection& conn) {
  CatalogueOrder ids;
  const bool listed = scan(conn, "SELECT id FROM products ORDER BY rowid", [&](const Statement& row) {
    if (row.column_type(0) != ColumnType::Text) return false;
    ids.add(row.column_text(0));
    return true;
  });
  if (!listed) return std::nullopt;
  return ids;
}

// Adds a break that follows `entries` in answer order (catalogue order, then
// level, then minimum): to the last entry when it is of the same product and
// level, else as a new entry. The id is read only for a product other than
// the last one's; false when it does not read.
template <class ReadId>
bool add_break(std::vector<pricing::PriceEntry>& entries, bool same_product, std::string&& level,
               const PriceBreak& price, ReadId&& read_id) {
  if (same_product) {
    if (entries.back().level == level) {
      entries.back().breaks.push_back(price);
    } else {
      entries.push_back(pricing::PriceEntry{entries.back().product, std::move(level), {price}});
    }
    return true;
  }
  const std::optional<kernel::ids::ProductId> id = read_id();
  if (!id) return false;
  entries.push_back(pricing::PriceEntry{*id, std::move(level), {price}});
  return true;
}

// The level codes met, each kept once (a catalogue has few).
class LevelCodes {
 public:
  explicit LevelCodes(std::vector<std::string>& codes) : codes_(codes) {}
  std::uint32_t at(std::string_view code) {
    for (std::uint32_t i = 0; i < codes_.size() && i < 8; ++i) {
      if (codes_[i] == code) return i;
    }
    if (codes_.size() > 8) {
      if (auto found = index_.find(code); found != index_.end()) return found->second;
    }
    const auto at = static_cast<std::uint32_t>(codes_.size());
    codes_.emplace_back(code);
    index_.emplace(code, at);
    return at;
  }

 private:
  std::vector<std::string>& codes_;
  std::map<std::string, std::uint32_t, std::less<>> index_;
};

// Puts the rows in answer order: product position, level code as text, minimum.
void sort_price_rows(PriceRows& prices) {
  std::vector<std::uint32_t> rank(prices.levels.size());
  {
    std::vector<std::uint32_t> by_text(prices.levels.size());
    for (std::uint32_t i = 0; i < by_text.size(); ++i) by_text[i] = i;
    std::sort(by_text.begin(), by_text.end(), [&](auto a, auto b) { return prices.levels[a] < prices.levels[b]; });
    for (std::uint32_t r = 0; r < by_text.size(); ++r) rank[by_text[r]] = r;
  }
  using Row = PriceRows::Row;
  const auto before = [&](const Row& a, const Row& b) {
    if (a.product != b.product) return a.product < b.product;
    if (a.level != b.level) return rank[a.level] < rank[b.level];
    return a.min_milli < b.min_milli;
  };
  auto& rows = prices.rows;
  const auto by_product = [](const Row& a, const Row& b) { return a.product < b.product; };
  if (!std::is_sorted(rows.begin(), rows.end(), by_product)) {
    std::sort(rows.begin(), rows.end(), before);
    return;
  }
  // Rows come product by product: each product's few rows are put in order.
  for (auto run = rows.begin(); run != rows.end();) {
    auto end = run + 1;
    while (end != rows.end() && end->product == run->product) ++end;
    if (!std::is_sorted(run, end, before)) std::sort(run, end, before);
    run = end;
  }
}

// A price row is four numbers, so 100,000 products' rows sort as numbers.
std::optional<PriceRows> plain_price_rows(Connection& conn, CatalogueOrder& ids,
                                          const kernel::money::Currency& currency) {
  if (ids.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  PriceRows prices;
  LevelCodes levels(prices.levels);
  reserve_rows(conn, "prices", prices.rows);
  const bool read = scan(conn, "SELECT product, level, min_milli, unit_minor, currency FROM prices",
                         [&](const Statement& row) {
                           // A product of another type could join one in SQLite.
                           const auto product = plain_text(row, 0);
                           if (!product) return false;
                           const auto at = ids.find(*product);
                           if (!at) return true;  // joins no product
                           const auto level = plain_text(row, 1);
                           const auto min_milli = plain_integer(row, 2);
                           const auto unit_minor = plain_integer(row, 3);
                           const auto code = plain_text(row, 4);
                           if (!level || !min_milli || !unit_minor || !code || *code != currency.code()) return false;
                           prices.rows.push_back(
                               PriceRows::Row{static_cast<std::uint32_t>(*at), levels.at(*level), *min_milli, *unit_minor});
                           return true;
                         });
  if (!read) return std::nullopt;
  sort_price_rows(prices);
  return prices;
}

std::optional<std::vector<pricing::PriceEntry>> plain_price_entries(Connection& conn, CatalogueOrder& ids,
                                                                    const kernel::money::Currency& currency) {
  auto prices = plain_price_rows(conn, ids, currency);
  if (!prices) return std::nullopt;
  const auto& rows = prices->rows;
  std::size_t count = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i].product != rows[i - 1].product || rows[i].level != rows[i - 1].level) ++count;
  }
  std::vector<pricing::PriceEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    const PriceBreak price{kernel::Qty{row.min_milli}, kernel::money::Money{row.unit_minor, currency}};
    const bool added = add_break(entries, i > 0 && rows[i - 1].product == row.product,
                                 std::string(prices->levels[row.level]), price,
                                 [&] { return kernel::ids::ProductId::parse(ids.at(row.product)); });
    if (!added) return std::nullopt;
  }
  return entries;
}

}  // namespace

HubResult<bool> write_product(Store& store, const ProductRecord& record) {
  auto checked = checked_record(record);
  if (!checked) return tl::unexpected(checked.error());
  const ProductRecord& product = *checked;
  auto& conn = store.connection();
  const std::string id = product.id.to_string();

  auto stored = read_product(conn, product.id);
  if (!stored) return tl::unexpected(stored.error());
  if (*stored && **stored == product) return false;

  for (const auto& barcode : product.barcodes) {
    auto holder = query_barcode_product(conn, barcode.code);
    if (!holder) return tl::unexpected(holder.error());
    if (*holder && **holder != id) return tl::unexpected(HubError::catalogue(CatalogueError::BarcodeTaken));
  }

  if (auto done = run_cached(store,
                             "INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES (?1, ?2, ?3, ?4, ?5)"
                             " ON CONFLICT (id) DO UPDATE SET name_fr = excluded.name_fr, name_ar = excluded.name_ar,"
                             " vat = excluded.vat, decimal = excluded.decimal",
                             {id, product.name_fr, product.name_ar, product.vat, product.decimal ? 1 : 0});
      !done) {
    return tl::unexpected(done.error());
  }
  if (auto done = run_cached(store, "DELETE FROM product_levels WHERE product = ?1", {id}); !done) {
    return tl::unexpected(done.error());
  }
  for (std::size_t i = 0; i < product.levels.size(); ++i) {
    const auto& level = product.levels[i];
    if (auto done = run_cached(store,
                               "INSERT INTO product_levels (product, position, code, per_milli) VALUES (?1, ?2, ?3, ?4)",
                               {id, i, level.code, level.per.milli});
        !done) {
      return tl::unexpected(done.error());
    }
  }
  if (auto done = run_cached(store, "DELETE FROM barcodes WHERE product = ?1", {id}); !done) {
    return tl::unexpected(done.error());
  }
  for (const auto& barcode : product.barcodes) {
    if (auto done = run_cached(store, "INSERT INTO barcodes (code, product, level) VALUES (?1, ?2, ?3)",
                               {barcode.code, id, barcode.level});
        !done) {
      return tl::unexpected(done.error());
    }
  }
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
  if (*stored) {
    for (const auto& level : product.levels) {
      for (const auto& before : (*stored)->levels) {
        if (before.code != level.code || before.per == level.per) continue;
        if (auto done = run_cached(store, "DELETE FROM prices WHERE product = ?1 AND level = ?2", {id, level.code});
            !done) {
          return tl::unexpected(done.error());
        }
      }
    }
  }
  if (auto done = bump_version(conn); !done) return tl::unexpected(done.error());
  return true;
}

HubResult<void> save_product_only(Store& store, const ProductRecord& record) {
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

  if (auto written = write_product(store, record); !written) return tl::unexpected(written.error());
  if (links) {
    if (auto done = returnables::replace_links(store, id, *links); !done) return done;
  }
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
    auto gone = changes(conn);
    if (!gone) return tl::unexpected(gone.error());
    deleted = deleted || *gone > 0;
  }
  for (const auto& group : prices) {
    if (!has_level(record, group.level)) return tl::unexpected(HubError::catalogue(CatalogueError::BarcodeLevel));
  }
  if (deleted) {
    if (auto done = bump_version(conn); !done) return done;
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

HubResult<void> bump_version(Connection& conn) {
  auto stmt = conn.prepare(
      "INSERT INTO catalogue_meta (id, version) VALUES (1, 1) ON CONFLICT (id) DO UPDATE SET version = version + 1");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  if (auto ran = stmt->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  return {};
}

HubResult<std::uint32_t> version(Connection& conn) {
  auto stored = absent(query_row<col::Integer>(conn, "SELECT version FROM catalogue_meta WHERE id = 1"));
  if (!stored) return tl::unexpected(stored.error());
  if (!*stored) return 0u;
  if (**stored < 0 || **stored > std::numeric_limits<std::uint32_t>::max()) {
    return tl::unexpected(HubError(HubErrorKind::Corrupt));
  }
  return static_cast<std::uint32_t>(**stored);
}

HubResult<bool> write_level_prices(Store& store, const kernel::ids::ProductId& product, std::string_view level,
                                   const std::vector<PriceBreak>& breaks, const kernel::money::Currency& currency) {
  auto& conn = store.connection();
  auto stored_product = read_product(conn, product);
  if (!stored_product) return tl::unexpected(stored_product.error());
  if (!*stored_product) return tl::unexpected(HubError::catalogue(CatalogueError::Unknown));
  if (!has_level(**stored_product, level)) return tl::unexpected(HubError::catalogue(CatalogueError::BarcodeLevel));
  if (breaks.empty()) return tl::unexpected(HubError::catalogue(CatalogueError::Prices));
  for (const auto& b : breaks) {
    if (!(b.unit.currency == currency)) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
  }
  for (const auto& b : breaks) {
    if (!kernel::within_ceiling(b.min) || !kernel::within_ceiling(b.unit)) {
      return tl::unexpected(HubError::catalogue(CatalogueError::Prices));
    }
  }
  // The domain check of one entry: level code form, ascending mins above 0,
  // no negative unit.
  static const auto kCheckId = *kernel::ids::PriceListId::parse("00000000-0000-7000-8000-000000000000");
  const pricing::PriceList one{{pricing::PriceEntry{product, std::string(level), breaks}}, kCheckId, 1, currency};
  if (!one.validate()) return tl::unexpected(HubError::catalogue(CatalogueError::Prices));

  const std::string id = product.to_string();
  auto rows = level_prices(conn, id, level);
  if (!rows) return tl::unexpected(rows.error());
  bool same = rows->size() == breaks.size();
  for (std::size_t i = 0; same && i < breaks.size(); ++i) {
    const auto& [min_milli, unit_minor, code] = (*rows)[i];
    same = min_milli == breaks[i].min.milli && unit_minor == breaks[i].unit.minor && code == currency.code();
  }
  if (same) return false;

  if (auto done = run_cached(store, "DELETE FROM prices WHERE product = ?1 AND level = ?2", {id, level}); !done) {
    return tl::unexpected(done.error());
  }
  const std::string code(currency.code());
  for (const auto& b : breaks) {
    if (auto done = run_cached(store,
                               "INSERT INTO prices (product, level, min_milli, unit_minor, currency)"
                               " VALUES (?1, ?2, ?3, ?4, ?5)",
                               {id, level, b.min.milli, b.unit.minor, code});
        !done) {
      return tl::unexpected(done.error());
    }
  }
  if (auto done = bump_version(conn); !done) return tl::unexpected(done.error());
  return true;
}

HubResult<void> save_prices(Store& store, const kernel::ids::ProductId& product, std::string_view level,
                            const std::vector<PriceBreak>& breaks, const kernel::money::Currency& currency) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  if (auto written = write_level_prices(store, product, level, breaks, currency); !written) {
    return tl::unexpected(written.error());
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

namespace {

// The price list's entries row by row in the order they are answered: the
// first odd row is the answer.
HubResult<std::vector<pricing::PriceEntry>> careful_price_entries(Connection& conn,
                                                                  const kernel::money::Currency& currency) {
  auto rows = query_list<col::Text, col::Text, col::Integer, col::Integer, col::Text>(
      conn,
      "SELECT p.product, p.level, p.min_milli, p.unit_minor, p.currency"
      " FROM prices p JOIN products r ON r.id = p.product ORDER BY r.rowid, p.level, p.min_milli");
  if (!rows) return tl::unexpected(rows.error());
  std::vector<pricing::PriceEntry> entries;
  for (std::size_t i = 0; i < rows->size(); ++i) {
    auto& [product, level, min_milli, unit_minor, code] = (*rows)[i];
    if (code != currency.code()) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
    const PriceBreak price{kernel::Qty{min_milli}, kernel::money::Money{unit_minor, currency}};
    const bool added = add_break(entries, i > 0 && std::get<0>((*rows)[i - 1]) == product, std::move(level), price,
                                 [&] { return kernel::ids::ProductId::parse(product); });
    if (!added) return tl::unexpected(HubError(HubErrorKind::Corrupt));  // as id_of_text words it
  }
  return entries;
}

// The price list's version: the stored version plus one.
HubResult<std::uint32_t> next_version(Connection& conn) {
  auto stored = version(conn);
  if (!stored) return tl::unexpected(stored.error());
  if (*stored == std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(HubError(HubErrorKind::Overflow));
  return *stored + 1;
}

HubResult<pricing::PriceList> price_list_in(Connection& conn, std::optional<CatalogueOrder> order,
                                            const kernel::ids::PriceListId& id,
                                            const kernel::money::Currency& currency) {
  std::optional<std::vector<pricing::PriceEntry>> plain;
  if (order) plain = plain_price_entries(conn, *order, currency);
  auto entries = plain ? HubResult<std::vector<pricing::PriceEntry>>(std::move(*plain))
                       : careful_price_entries(conn, currency);
  if (!entries) return tl::unexpected(std::move(entries.error()));
  auto next = next_version(conn);
  if (!next) return tl::unexpected(next.error());
  return pricing::PriceList{std::move(*entries), id, *next, currency};
}

}  // namespace

HubResult<pricing::PriceList> price_list(Connection& conn, const kernel::ids::PriceListId& id,
                                         const kernel::money::Currency& currency) {
  return price_list_in(conn, catalogue_order(conn), id, currency);
}

HubResult<pricing::PriceList> price_list(Connection& conn, const kernel::ids::PriceListId& id,
                                         const kernel::money::Currency& currency,
                                         const std::vector<std::string>& catalogue_ids) {
  CatalogueOrder order;
  for (const auto& text : catalogue_ids) order.add(text);
  return price_list_in(conn, std::move(order), id, currency);
}

HubResult<PriceRows> price_rows(Connection& conn, const ProductTable& table, const kernel::money::Currency& currency) {
  CatalogueOrder order(table);
  std::optional<PriceRows> prices = plain_price_rows(conn, order, currency);
  if (!prices) {
    // The careful read words the failure, or gives rows the plain one would not read.
    auto entries = careful_price_entries(conn, currency);
    if (!entries) return tl::unexpected(std::move(entries.error()));
    prices.emplace();
    LevelCodes levels(prices->levels);
    for (const auto& entry : *entries) {
      const auto at = order.find(entry.product.to_string());
      if (!at) return tl::unexpected(HubError(HubErrorKind::Corrupt));
      const std::uint32_t level = levels.at(entry.level);
      for (const auto& b : entry.breaks) {
        prices->rows.push_back(PriceRows::Row{static_cast<std::uint32_t>(*at), level, b.min.milli, b.unit.minor});
      }
    }
    sort_price_rows(*prices);
  }
  auto next = next_version(conn);
  if (!next) return tl::unexpected(next.error());
  prices->version = *next;
  return std::move(*prices);
}

HubResult<std::optional<ProductRecord>> read_product(Connection& conn, const kernel::ids::ProductId& product) {
  const std::string id = product.to_string();
  auto head = query_product(conn, id);
  if (!head) return tl::unexpected(std::move(head.error()));
  if (!*head) return std::optional<ProductRecord>();
  auto levels = query_list<col::Text, col::Integer>(
      conn, "SELECT code, per_milli FROM product_levels WHERE product = ?1 ORDER BY position", {id});
  if (!levels) return tl::unexpected(std::move(levels.error()));
  auto barcodes =
      query_list<col::Text, col::Text>(conn, "SELECT code, level FROM barcodes WHERE product = ?1 ORDER BY rowid", {id});
  if (!barcodes) return tl::unexpected(std::move(barcodes.error()));

  auto& [name_fr, name_ar, vat, decimal] = **head;
  ProductRecord record{product, std::move(name_fr), std::move(name_ar), std::move(vat), decimal == 1, {}, {}};
  for (auto& [code, per_milli] : *levels) record.levels.push_back(inventory::Level{std::move(code), kernel::Qty{per_milli}});
  for (auto& [code, level] : *barcodes) record.barcodes.push_back(ProductBarcode{std::move(code), std::move(level)});
  return std::optional<ProductRecord>(std::move(record));
}

namespace {

HubResult<std::vector<ProductRecord>> careful_products(Connection& conn) {
  // One read per table, joined in memory: a catalogue of 100,000 products is
  // four statements, not three per product. Each read keeps the columns (and
  // so the failure texts) of the one-product reads, the product last.
  auto ids = query_list<col::Text>(conn, "SELECT id FROM products ORDER BY rowid");
  if (!ids) return tl::unexpected(std::move(ids.error()));
  std::vector<ProductRecord> products;
  products.reserve(ids->size());
  std::unordered_map<std::string_view, std::size_t> index;  // id text -> position in products
  index.reserve(ids->size());
  for (const auto& text : *ids) {
    auto id = id_of_text<kernel::ids::ProductTag>(text);
    if (!id) return tl::unexpected(std::move(id.error()));
    products.push_back(ProductRecord{*id, {}, {}, {}, false, {}, {}});
    index.emplace(text, products.size() - 1);
  }
  if (products.empty()) return products;
  auto heads = query_list<col::Text, col::Text, col::Text, col::Integer>(
      conn, "SELECT name_fr, name_ar, vat, decimal FROM products ORDER BY rowid");
  if (!heads) return tl::unexpected(std::move(heads.error()));
  if (heads->size() != products.size()) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  for (std::size_t i = 0; i < products.size(); ++i) {
    auto& [name_fr, name_ar, vat, decimal] = (*heads)[i];
    products[i].name_fr = std::move(name_fr);
    products[i].name_ar = std::move(name_ar);
    products[i].vat = std::move(vat);
    products[i].decimal = decimal == 1;
  }
  // Within a product: levels by position (ties in key order), barcodes in
  // insertion order. Rows of a product that is no text belong to none.
  const auto into = [&](std::string_view owner) -> std::optional<std::size_t> {
    auto found = index.find(owner);
    if (found == index.end()) return std::nullopt;
    return found->second;
  };
  auto levels = read_list(conn,
                          "SELECT code, per_milli, product FROM product_levels WHERE typeof(product) = 'text'"
                          " ORDER BY product, position, code",
                          {}, [&](const Statement& row) -> HubResult<int> {
                            const auto at = into(row.column_text(2));
                            if (!at) return 0;  // a product the catalogue does not hold
                            auto cells = read_columns<col::Text, col::Integer>(row);
                            if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                            auto& [code, per_milli] = *cells;
                            products[*at].levels.push_back(inventory::Level{std::move(code), kernel::Qty{per_milli}});
                            return 0;
                          });
  if (!levels) return tl::unexpected(std::move(levels.error()));
  auto barcodes = read_list(conn,
                            "SELECT code, level, product FROM barcodes WHERE typeof(product) = 'text' ORDER BY rowid",
                            {}, [&](const Statement& row) -> HubResult<int> {
                              const auto at = into(row.column_text(2));
                              if (!at) return 0;
                              auto cells = read_columns<col::Text, col::Text>(row);
                              if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                              auto& [code, level] = *cells;
                              products[*at].barcodes.push_back(ProductBarcode{std::move(code), std::move(level)});
                              return 0;
                            });
  if (!barcodes) return tl::unexpected(std::move(barcodes.error()));
  return products;
}

}  // namespace

HubResult<std::vector<ProductRecord>> all_products(Connection& conn) {
  if (auto products = plain_products(conn)) return std::move(*products);
  return careful_products(conn);
}

HubResult<bool> holds_more_products_than(Connection& conn, std::size_t count) {
  const auto limit = static_cast<std::int64_t>(count) + 1;
  auto held = required(query_row<col::Integer>(conn, "SELECT count(*) FROM (SELECT 1 FROM products LIMIT ?1)", {limit}));
  if (!held) return tl::unexpected(held.error());
  return *held == limit;
}

HubResult<ProductTable> product_table(Connection& conn) {
  if (auto table = plain_product_table(conn); table && table->fits()) return std::move(*table);
  auto products = careful_products(conn);
  if (!products) return tl::unexpected(std::move(products.error()));
  ProductTable table;
  for (const auto& product : *products) table.add_product(product);
  if (!table.fits()) return tl::unexpected(HubError(HubErrorKind::Overflow));
  return table;
}

ProductTable::Span ProductTable::add_text(std::string_view text) {
  if (!fits_ || texts_.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
    fits_ = false;
    return {};
  }
  const Span span{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size())};
  texts_.append(text);
  return span;
}

void ProductTable::reserve(std::size_t products, std::size_t text_bytes) {
  reserve_huge(products_, products);
  reserve_huge(texts_, text_bytes);
}

void ProductTable::add_head(const kernel::ids::ProductId& id, std::string_view id_text, std::string_view name_fr,
                            std::string_view name_ar, std::string_view vat, bool decimal) {
  // Braced, so the texts go into the buffer in this order.
  products_.push_back(Product{id, add_text(id_text), add_text(name_fr), add_text(name_ar), add_text(vat), decimal,
                              static_cast<std::uint32_t>(levels_.size()), static_cast<std::uint32_t>(barcodes_.size())});
}

void ProductTable::add_product(const ProductRecord& record) {
  add_head(record.id, record.id.to_string(), record.name_fr, record.name_ar, record.vat, record.decimal);
  for (const auto& level : record.levels) levels_.push_back(Level{add_text(level.code), level.per.milli});
  for (const auto& barcode : record.barcodes) {
    const Span code = add_text(barcode.code);
    barcodes_.push_back(Barcode{code, add_text(barcode.level)});
  }
  products_.back().levels_end = static_cast<std::uint32_t>(levels_.size());
  products_.back().barcodes_end = static_cast<std::uint32_t>(barcodes_.size());
}

namespace {

// Takes `rows`, put by product position (stably) where they did not come
// so, and sets each product's `end` in them.
template <class Row>
void set_by_product(std::vector<Row> rows, std::span<const std::uint32_t> product_of, std::vector<Row>& into,
                    std::vector<ProductTable::Product>& products, std::uint32_t ProductTable::Product::*end) {
  std::vector<std::uint32_t> sorted_of;
  if (!std::is_sorted(product_of.begin(), product_of.end())) {
    std::vector<std::uint32_t> order(rows.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return product_of[a] < product_of[b]; });
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    sorted_of.reserve(rows.size());
    for (const std::uint32_t k : order) {
      sorted.push_back(rows[k]);
      sorted_of.push_back(product_of[k]);
    }
    rows = std::move(sorted);
    product_of = sorted_of;
  }
  into = std::move(rows);
  std::size_t k = 0;
  for (std::size_t i = 0; i < products.size(); ++i) {
    while (k < product_of.size() && product_of[k] == i) ++k;
    products[i].*end = static_cast<std::uint32_t>(k);
  }
}

}  // namespace

void ProductTable::set_levels(std::vector<Level> rows, std::span<const std::uint32_t> product_of) {
  set_by_product(std::move(rows), product_of, levels_, products_, &Product::levels_end);
}

void ProductTable::set_barcodes(std::vector<Barcode> rows, std::span<const std::uint32_t> product_of) {
  set_by_product(std::move(rows), product_of, barcodes_, products_, &Product::barcodes_end);
}

HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> minimums(Connection& conn) {
  return read_list(conn, "SELECT product, min_milli FROM stock_minimums", {},
                   [](const Statement& row) -> HubResult<std::tuple<kernel::ids::ProductId, std::int64_t>> {
                     auto cells = read_columns<col::Text, col::Integer>(row);
                     if (!cells) return tl::unexpected(map_sql_error(cells.error()));
                     auto product = id_of_text<kernel::ids::ProductTag>(std::get<0>(*cells));
                     if (!product) return tl::unexpected(std::move(product.error()));
                     return std::make_tuple(*product, std::get<1>(*cells));
                   });
}

HubResult<std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>> level_prices(Connection& conn,
                                                                                         std::string_view product,
                                                                                         std::string_view level) {
  return query_list<col::Integer, col::Integer, col::Text>(
      conn, "SELECT min_milli, unit_minor, currency FROM prices WHERE product = ?1 AND level = ?2 ORDER BY min_milli",
      {product, level});
}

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

HubResult<std::optional<std::string>> in_store_counter(Connection& conn) {
  return absent(query_row<col::Text>(conn, "SELECT value FROM settings WHERE key = 'in_store_barcode_next'"));
}

std::optional<std::uint64_t> parse_counter(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(n, std::uint64_t{10}, &n) ||
        __builtin_add_overflow(n, static_cast<std::uint64_t>(c - '0'), &n)) {
      return std::nullopt;
    }
  }
  return n;
}

HubResult<std::string> assign_barcode(Store& store, std::string_view product, std::string_view level) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  auto& conn = store.connection();

  auto known = query_level_exists(conn, product, level);
  if (!known) return tl::unexpected(known.error());
  if (!*known) return tl::unexpected(HubError::catalogue(CatalogueError::BarcodeLevel));
  auto existing = query_level_barcode(conn, product, level);
  if (!existing) return tl::unexpected(existing.error());
  if (*existing) return std::move(**existing);  // the guard ends the transaction without a write

  auto stored = in_store_counter(conn);
  if (!stored) return tl::unexpected(stored.error());
  std::uint64_t n = 1;
  if (*stored) n = parse_counter(**stored).value_or(1);
  std::string code;
  for (;;) {
    auto candidate = print::ean13::in_store(n);
    if (!candidate) return tl::unexpected(HubError(HubErrorKind::Overflow));
    auto taken = query_barcode_exists(conn, *candidate);
    if (!taken) return tl::unexpected(taken.error());
    ++n;
    if (!*taken) {
      code = std::move(*candidate);
      break;
    }
  }
  if (auto done = run_cached(store, "INSERT INTO barcodes (code, product, level) VALUES (?1, ?2, ?3)",
                             {code, product, level});
      !done) {
    return tl::unexpected(done.error());
  }
  if (auto done = run_cached(store,
                             "INSERT INTO settings (key, value) VALUES ('in_store_barcode_next', ?1)"
                             " ON CONFLICT (key) DO UPDATE SET value = ?1",
                             {std::to_string(n)});
      !done) {
    return tl::unexpected(done.error());
  }
  if (auto done = bump_version(conn); !done) return tl::unexpected(done.error());
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return code;
}

}  // namespace hub::catalogue

namespace hub::catalogue {

HubResult<std::optional<RowOf<col::Text>>> query_level_barcode(Connection& conn, std::string_view product, std::string_view level) {
  return absent(query_row<col::Text>(conn, "SELECT code FROM barcodes WHERE product = ?1 AND level = ?2 ORDER BY rowid LIMIT 1", {product, level}));
}

HubResult<std::optional<RowOf<col::Text>>> query_barcode_product(Connection& conn, std::string_view code) {
  return absent(query_row<col::Text>(conn, "SELECT product FROM barcodes WHERE code = ?1", {code}));
}

HubResult<std::optional<RowOf<col::Text, col::Text, col::Text, col::Integer>>> query_product(Connection& conn, std::string_view product) {
  return absent(query_row<col::Text, col::Text, col::Text, col::Integer>(conn, "SELECT name_fr, name_ar, vat, decimal FROM products WHERE id = ?1", {product}));
}

HubResult<RowOf<col::Flag>> query_barcode_exists(Connection& conn, std::string_view code) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM barcodes WHERE code = ?1)", {code}));
}

HubResult<RowOf<col::Flag>> query_level_exists(Connection& conn, std::string_view product, std::string_view level) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM product_levels WHERE product = ?1 AND code = ?2)", {product, level}));
}

}  // namespace hub::catalogue
