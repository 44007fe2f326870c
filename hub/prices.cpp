/*
 * Reads and writes the price breaks of products per level, and builds price lists and numeric
 * price rows from them. Reads of the whole catalogue first try a plain scan that sorts rows as
 * numbers and gives up with none on anything it does not accept; the careful SQL join then
 * supplies the answer or the exact error. Writes run from save_prices through write_level_prices
 * to write_breaks, which reports whether rows changed, and only a change bumps the stored version.
 * Price lists and catalogue-wide rows carry that stored version plus one.
 */
#include "hub/prices.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "domain/kernel/ceiling.hpp"
#include "hub/catalogue_scan.hpp"

namespace hub::catalogue {

namespace {

// Adds a break that follows `entries` in answer order (catalogue order, then
// level, then minimum): to the last entry when it is of the same product and
// level, else as a new entry. The id is read only for a product other than
// the last one's; false when it does not read.
template <class ReadId>
bool add_break(std::vector<pricing::PriceEntry>& entries, bool same_product, std::string&& level,
               const PriceBreak& price, ReadId&& read_id) {
  // True only when an earlier row was added, so `entries` is not empty here and back() is valid.
  if (same_product) {
    if (entries.back().level == level) {
      entries.back().breaks.push_back(price);
    } else {
      // The new entry is complete, with its own copy of the product, before push_back may move the
      // vector's storage.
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
  // Keeps a reference, so the vector must outlive this object. It must also start empty: codes
  // already in it would be missing from the index.
  explicit LevelCodes(std::vector<std::string>& codes) : codes_(codes) {}
  // Gives the position of a code in the vector, adding it when new. With "A" and "B" met, "B"
  // answers 1 and "C" is appended as 2. The first eight codes are compared directly; the map is
  // consulted only once there are more than eight.
  std::uint32_t at(std::string_view code) {
    for (std::uint32_t i = 0; i < codes_.size() && i < 8; ++i) {
      if (codes_[i] == code) return i;
    }
    if (codes_.size() > 8) {
      if (auto found = index_.find(code); found != index_.end()) return found->second;
    }
    const auto at = static_cast<std::uint32_t>(codes_.size());
    codes_.emplace_back(code);
    // Every code is indexed, the first eight included, so the map is already complete when the
    // ninth arrives.
    index_.emplace(code, at);
    return at;
  }

 private:
  std::vector<std::string>& codes_;
  std::map<std::string, std::uint32_t, std::less<>> index_;
};

// Puts the rows in answer order: product position, level code as text, minimum.
void sort_price_rows(PriceRows& prices) {
  // Level numbers follow the order in which codes were met, not their text, so rows compare by
  // rank. Levels {"B", "A"} give by_text {1, 0} and rank {1, 0}: "A", number 1, sorts first.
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
  // Only the product order is tested here. When it holds, each product's rows lie side by side and
  // sorting within each run is enough; otherwise all rows are sorted at once.
  if (!std::is_sorted(rows.begin(), rows.end(), by_product)) {
    std::sort(rows.begin(), rows.end(), before);
    return;
  }
  // Rows come product by product: each product's few rows are put in order.
  for (auto run = rows.begin(); run != rows.end();) {
    // Safe to step once because the loop condition has ruled out the end; `end` then stops at the
    // first row of another product.
    auto end = run + 1;
    while (end != rows.end() && end->product == run->product) ++end;
    if (!std::is_sorted(run, end, before)) std::sort(run, end, before);
    run = end;
  }
}

// A price row is four numbers, so 100,000 products' rows sort as numbers.
std::optional<PriceRows> plain_price_rows(Connection& conn, CatalogueOrder& ids,
                                          const kernel::money::Currency& currency) {
  // Positions are stored in 32 bits in a row, so a larger catalogue is left to the careful read.
  if (ids.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  PriceRows prices;
  LevelCodes levels(prices.levels);
  reserve_rows(conn, "prices", prices.rows);
  // The statement has no ORDER BY; the order comes from sort_price_rows below. A callback answer
  // of false abandons the plain read, while true goes on to the next row, whether or not this one
  // was kept.
  const bool read = scan(conn, "SELECT product, level, min_milli, unit_minor, currency FROM prices",
                         [&](const Statement& row) {
                           // A product of another type could join one in SQLite.
                           const auto product = plain_text(row, 0);
                           if (!product) return false;
                           const auto at = ids.find(*product);
                           // Tested before the other columns, so a row without a product cannot
                           // fail the read through its currency or level. The join in
                           // careful_price_entries leaves such rows out as well.
                           if (!at) return true;  // joins no product
                           const auto level = plain_text(row, 1);
                           const auto min_milli = plain_integer(row, 2);
                           const auto unit_minor = plain_integer(row, 3);
                           const auto code = plain_text(row, 4);
                           // No error is chosen here: none sends the caller to the careful read,
                           // which tells a foreign currency from other trouble.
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
    // Counts the entries to reserve, one per change of product or level. Rows (0, A, 1), (0, A,
    // 10), (0, B, 1), (1, A, 1) give 3. This relies on the sorted order, as add_break does.
    if (i == 0 || rows[i].product != rows[i - 1].product || rows[i].level != rows[i - 1].level) ++count;
  }
  std::vector<pricing::PriceEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    const PriceBreak price{kernel::Qty{row.min_milli}, kernel::money::Money{row.unit_minor, currency}};
    // The id text is parsed once per product, at its first row; an id that does not parse drops
    // the whole plain result.
    const bool added = add_break(entries, i > 0 && rows[i - 1].product == row.product,
                                 std::string(prices->levels[row.level]), price,
                                 [&] { return kernel::ids::ProductId::parse(ids.at(row.product)); });
    if (!added) return std::nullopt;
  }
  return entries;
}

}  // namespace

// Ascending minimums matter to write_breaks, which compares these rows with the new breaks
// position by position.
HubResult<std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>> level_prices(Connection& conn,
                                                                                         std::string_view product,
                                                                                         std::string_view level) {
  return query_list<col::Integer, col::Integer, col::Text>(
      conn, "SELECT min_milli, unit_minor, currency FROM prices WHERE product = ?1 AND level = ?2 ORDER BY min_milli",
      {product, level});
}

// Replaces all breaks of one product and level, answering false when the stored rows already
// match. `fresh` skips both the comparison and the delete, so it is only for a level that has no
// rows yet. The delete and the inserts are separate statements: the caller must hold a
// transaction, or a failure midway would leave part of the breaks.
HubResult<bool> write_breaks(Store& store, const ProductRecord& product, std::string_view level,
                             const std::vector<PriceBreak>& breaks, const kernel::money::Currency& currency, bool fresh) {
  if (!has_level(product, level)) return tl::unexpected(HubError::catalogue(CatalogueError::BarcodeLevel));
  // An empty list is refused, so this function cannot be used to clear a level's prices.
  if (breaks.empty()) return tl::unexpected(HubError::catalogue(CatalogueError::Prices));
  // Runs over all breaks before any amount is checked, so a list with both faults answers
  // MixedCurrency.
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
  // Built only to be validated and then dropped: the fixed id and the version 1 are never stored.
  const pricing::PriceList one{{pricing::PriceEntry{product.id, std::string(level), breaks}}, kCheckId, 1, currency};
  if (!one.validate()) return tl::unexpected(HubError::catalogue(CatalogueError::Prices));

  const std::string id = product.id.to_string();
  if (!fresh) {
    auto rows = level_prices(store.connection(), id, level);
    if (!rows) return tl::unexpected(rows.error());
    // Equal sizes are required first, which also keeps the index within `rows`. Stored minimums 1
    // and 10 against a new list with only 1 differ by size, so the level is rewritten.
    bool same = rows->size() == breaks.size();
    for (std::size_t i = 0; same && i < breaks.size(); ++i) {
      const auto& [min_milli, unit_minor, code] = (*rows)[i];
      // The currency counts too: the same numbers stored under another currency are replaced.
      same = min_milli == breaks[i].min.milli && unit_minor == breaks[i].unit.minor && code == currency.code();
    }
    if (same) return false;
    if (auto done = run_cached(store, "DELETE FROM prices WHERE product = ?1 AND level = ?2", {id, level}); !done) {
      return tl::unexpected(done.error());
    }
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
  return true;
}

// Opens no transaction of its own, so a caller can combine it with other writes; save_prices is
// the variant that opens and commits one.
HubResult<bool> write_level_prices(Store& store, const kernel::ids::ProductId& product, std::string_view level,
                                   const std::vector<PriceBreak>& breaks, const kernel::money::Currency& currency) {
  auto stored = read_product(store.connection(), product);
  if (!stored) return tl::unexpected(stored.error());
  if (!*stored) return tl::unexpected(HubError::catalogue(CatalogueError::Unknown));
  auto written = write_breaks(store, **stored, level, breaks, currency, false);
  // An error and an unchanged level both leave here, before the version is bumped, so saving the
  // same prices again does not make a new version.
  if (!written || !*written) return written;
  if (auto done = bump_version(store.connection()); !done) return tl::unexpected(done.error());
  return true;
}

HubResult<void> save_prices(Store& store, const kernel::ids::ProductId& product, std::string_view level,
                            const std::vector<PriceBreak>& breaks, const kernel::money::Currency& currency) {
  // The transaction starts before the stored rows are read, so no other writer can change them
  // between the comparison and the replacement.
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  if (auto written = write_level_prices(store, product, level, breaks, currency); !written) {
    return tl::unexpected(written.error());
  }
  // Reached for unchanged prices as well; the caller is not told whether anything was written. On
  // an error above, the function returns without committing.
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
    // The rows are checked in answer order, so with several faults the first row decides between
    // MixedCurrency and Corrupt.
    if (code != currency.code()) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
    const PriceBreak price{kernel::Qty{min_milli}, kernel::money::Money{unit_minor, currency}};
    // Only the level is moved out of a row. Its product text stays intact, because the next row is
    // compared with it.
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
  // Adding one to the largest 32-bit value would wrap to 0, so it is refused. A stored 7 answers
  // 8.
  if (*stored == std::numeric_limits<std::uint32_t>::max()) return tl::unexpected(HubError(HubErrorKind::Overflow));
  return *stored + 1;
}

// Without an order the plain read is not tried at all. With one, a plain read that gives none is
// not an error yet: the careful read starts over from the table and its result stands.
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

// For callers that already hold the ids. Their sequence becomes the answer order of the plain
// read, so they must come in catalogue order. Prices of a product not in the list are left out
// there, whereas the careful read goes by the products table.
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
    // The rows object must exist before LevelCodes takes a reference to its levels.
    prices.emplace();
    LevelCodes levels(prices->levels);
    for (const auto& entry : *entries) {
      const auto at = order.find(entry.product.to_string());
      // Positions refer to the given table, so a priced product that the table lacks has no valid
      // position and fails the whole read.
      if (!at) return tl::unexpected(HubError(HubErrorKind::Corrupt));
      const std::uint32_t level = levels.at(entry.level);
      for (const auto& b : entry.breaks) {
        prices->rows.push_back(PriceRows::Row{static_cast<std::uint32_t>(*at), level, b.min.milli, b.unit.minor});
      }
    }
    // The careful read came in rowid order with levels by text; sorting again puts the rows in the
    // order of the table's positions, as on the plain path.
    sort_price_rows(*prices);
  }
  auto next = next_version(conn);
  if (!next) return tl::unexpected(next.error());
  prices->version = *next;
  return std::move(*prices);
}

// Reads one product without a catalogue, so every row has position 0 and the version is not set
// here. SQL already orders by level and minimum, so no sort follows: rows A/1, A/10, B/1 get
// levels 0, 0, 1. A product without prices gives empty rows, not an error.
HubResult<PriceRows> product_price_rows(Connection& conn, std::string_view product,
                                       const kernel::money::Currency& currency) {
  auto rows = query_list<col::Text, col::Integer, col::Integer, col::Text>(
      conn, "SELECT level, min_milli, unit_minor, currency FROM prices WHERE product = ?1 ORDER BY level, min_milli",
      {product});
  if (!rows) return tl::unexpected(std::move(rows.error()));
  PriceRows prices;
  LevelCodes levels(prices.levels);
  for (const auto& [level, min_milli, unit_minor, code] : *rows) {
    // One row in another currency fails the whole read, even when the others match.
    if (code != currency.code()) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
    prices.rows.push_back(PriceRows::Row{0, levels.at(level), min_milli, unit_minor});
  }
  return prices;
}

}  // namespace hub::catalogue
