/*
 * Loads products, levels and barcodes whole, by a fast route or a strict one. The fast route,
 * plain_catalogue, scans each table once and hands its rows to a sink, which builds either records
 * or the flat ProductTable; it gives up at the first row it cannot vouch for. all_products and
 * product_table try it first and otherwise start again with careful_products, whose ordered reads
 * decide the answer or the error. Products must be read before levels and barcodes, since both
 * join on a product's position in catalogue order. In the flat table the rows of all products
 * share one vector, and each product stores only where its run ends.
 */
#include "hub/product_table.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "hub/catalogue_scan.hpp"
#include "hub/huge_pages.hpp"
#include "hub/values.hpp"

namespace hub::catalogue {

namespace {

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
                            // Positions travel as 32-bit numbers from here on, so a catalogue too
                            // long for them is given up before product_at's cast could cut one
                            // short.
                            if (ids.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
                            // The id read back is the stored text: only one text reads as it.
                            into.head(*id, *id_text, *name_fr, *name_ar, *vat, *decimal == 1);
                            // Added once per head handed over, so the position ids.find answers is
                            // also the product's position in the sink.
                            ids.add(*id_text);
                            return true;
                          });
  if (!heads) return false;
  // With no products there is nothing to join, so the other two tables are not read and finish()
  // is not called; the sink is simply empty.
  if (ids.size() == 0) return true;
  // Nothing for a product column that is no text or names no known product. The callers skip such
  // a row instead of failing, which matches the typeof filter and the index lookup of
  // careful_products.
  const auto product_at = [&](const Statement& row, int column) -> std::optional<std::uint32_t> {
    if (row.column_type(column) != ColumnType::Text) return std::nullopt;
    const auto at = ids.find(row.column_text(column));
    if (!at) return std::nullopt;
    return static_cast<std::uint32_t>(*at);
  };
  // Levels are written in position order, so a product's rows come in that
  // order; rows that do not leave it to the ordered read.
  std::vector<std::int64_t> last_position(ids.size());
  // Tells a product with no level yet from one whose last position is 0. It also guards
  // last_level_code, which may only be asked once the product has a level.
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
                               // The ordered read sorts by position, then code. After position 2
                               // with code "box", a row (2, "can") may follow, but (2, "bag") or
                               // (1, "can") would have come earlier there, so the scan gives up
                               // instead of answering in another order.
                               if (*position < before || (*position == before && *code < into.last_level_code(*at))) {
                                 return false;
                               }
                             }
                             has_level[*at] = true;
                             last_position[*at] = *position;
                             // Comes after the comparison above, because it replaces what
                             // last_level_code answers for this product.
                             into.level(*at, *code, *per_milli);
                             return true;
                           });
  if (!levels) return false;
  ids.rewind();
  // No order check is needed here: the rows come by rowid, the same order careful_products asks
  // for, and a product's barcodes keep it among themselves.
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
  // Reached only when all three scans succeeded. After a false the sink may be half filled, and
  // both callers drop it.
  into.finish();
  return true;
}

// The fast route into records. Nothing means that the caller has to take the careful read, not
// that the catalogue is empty; an empty catalogue is an empty vector.
std::optional<std::vector<ProductRecord>> plain_products(Connection& conn) {
  struct Records {
    std::vector<ProductRecord> products;
    void head(const kernel::ids::ProductId& id, std::string_view, std::string_view name_fr, std::string_view name_ar,
              std::string_view vat, bool decimal) {
      products.push_back(ProductRecord{id, std::string(name_fr), std::string(name_ar), std::string(vat), decimal, {}, {}});
    }
    // back() needs at least one level; plain_catalogue asks only for products it has already given
    // one.
    std::string_view last_level_code(std::uint32_t at) const { return products[at].levels.back().code; }
    void level(std::uint32_t at, std::string_view code, std::int64_t per_milli) {
      products[at].levels.push_back(inventory::Level{std::string(code), kernel::Qty{per_milli}});
    }
    void barcode(std::uint32_t at, std::string_view code, std::string_view level) {
      products[at].barcodes.push_back(ProductBarcode{std::string(code), std::string(level)});
    }
    // Nothing is left to do: each level and barcode went straight into its own product's record.
    void finish() {}
  } into;
  // Used only to reserve room. The rows actually read decide how long the answer is.
  const std::size_t expected = last_rowid(conn, "products");
  reserve_huge(into.products, expected);
  if (!plain_catalogue(conn, expected, into)) return std::nullopt;
  // A member of a local is not moved by a plain return, so without the move every record would be
  // copied.
  return std::move(into.products);
}

// The fast route into the flat table. It does not look at fits(): a table whose texts were refused
// is still returned, and product_table must check it.
std::optional<ProductTable> plain_product_table(Connection& conn) {
  struct Table {
    ProductTable table;
    // The rows in the order read, and the position of each one's product.
    std::vector<ProductTable::Level> levels;
    // Runs in step with `levels`: entry k is the product position of row k. The two must grow
    // together, as set_levels reads them side by side.
    std::vector<std::uint32_t> level_of;
    std::vector<ProductTable::Barcode> barcodes;
    std::vector<std::uint32_t> barcode_of;
    std::vector<ProductTable::Span> last_code;  // by product: its last level's code
    void head(const kernel::ids::ProductId& id, std::string_view id_text, std::string_view name_fr,
              std::string_view name_ar, std::string_view vat, bool decimal) {
      table.add_head(id, id_text, name_fr, name_ar, vat, decimal);
    }
    // The view points into the text buffer, which the next add_text may move, so it has to be used
    // before level() is called again. Once the buffer has refused a text this may be empty and the
    // order check means little, but product_table discards such a table.
    std::string_view last_level_code(std::uint32_t at) const { return table.text(last_code[at]); }
    void level(std::uint32_t at, std::string_view code, std::int64_t per_milli) {
      // Sized at the first level, when every head is in and the number of products is final. A
      // catalogue without levels never needs it.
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
      // Only now do the products get their runs: rows were collected in read order, which may jump
      // between products, and set_levels groups them.
      table.set_levels(std::move(levels), level_of);
      level_of = {};
      table.set_barcodes(std::move(barcodes), barcode_of);
      barcode_of = {};
    }
  } into;
  const std::size_t expected = last_rowid(conn, "products");
  // 128 bytes of text per product is a starting size, not a limit; the buffer grows when the texts
  // need more.
  into.table.reserve(expected, expected * 128);
  reserve_rows(conn, "product_levels", into.levels);
  reserve_rows(conn, "product_levels", into.level_of);
  reserve_rows(conn, "barcodes", into.barcodes);
  reserve_rows(conn, "barcodes", into.barcode_of);
  if (!plain_catalogue(conn, expected, into)) return std::nullopt;
  return std::move(into.table);
}

// Positions are fixed by the first read, which checks every id; the later reads only fill in the
// records. The first failing read or row ends the whole answer with its error.
HubResult<std::vector<ProductRecord>> careful_products(Connection& conn) {
  // One read per table, joined in memory: a catalogue of 100,000 products is
  // four statements, not three per product. Each read keeps the columns (and
  // so the failure texts) of the one-product reads, the product last.
  auto ids = query_list<col::Text>(conn, "SELECT id FROM products ORDER BY rowid");
  if (!ids) return tl::unexpected(std::move(ids.error()));
  std::vector<ProductRecord> products;
  products.reserve(ids->size());
  // The keys are views into the texts of `ids`, so that list must stay alive and unchanged while
  // the index is in use.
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
  // Heads are paired with ids by row number alone, both being read by rowid. A different count
  // would put names on the wrong products, so it is refused.
  if (heads->size() != products.size()) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  for (std::size_t i = 0; i < products.size(); ++i) {
    auto& [name_fr, name_ar, vat, decimal] = (*heads)[i];
    products[i].name_fr = std::move(name_fr);
    products[i].name_ar = std::move(name_ar);
    products[i].vat = std::move(vat);
    // Only 1 means decimal; any other number reads as false, as in the plain scan.
    products[i].decimal = decimal == 1;
  }
  // Within a product: levels by position (ties in key order), barcodes in
  // insertion order. Rows of a product that is no text belong to none.
  const auto into = [&](std::string_view owner) -> std::optional<std::size_t> {
    auto found = index.find(owner);
    if (found == index.end()) return std::nullopt;
    return found->second;
  };
  // The rows are stored through `products`, so the int each callback returns is only a placeholder
  // and `levels` is looked at just for its error.
  auto levels = read_list(conn,
                          "SELECT code, per_milli, product FROM product_levels WHERE typeof(product) = 'text'"
                          " ORDER BY product, position, code",
                          {}, [&](const Statement& row) -> HubResult<int> {
                            // The owner is looked up before the cells are read, so an unreadable
                            // level of a product the catalogue lacks is skipped and cannot fail
                            // the read.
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

// Nothing from a scan that gave up is reused: the careful read starts from the first row, so the
// failure a caller sees is the one that read meets first.
HubResult<std::vector<ProductRecord>> all_products(Connection& conn) {
  if (auto products = plain_products(conn)) return std::move(*products);
  return careful_products(conn);
}

// Stops counting one past `count`. For a count of 3 the limit is 4: ten products count as 4 and
// answer true, three count as 3 and answer false.
HubResult<bool> holds_more_products_than(Connection& conn, std::size_t count) {
  const auto limit = static_cast<std::int64_t>(count) + 1;
  auto held = required(query_row<col::Integer>(conn, "SELECT count(*) FROM (SELECT 1 FROM products LIMIT ?1)", {limit}));
  if (!held) return tl::unexpected(held.error());
  return *held == limit;
}

HubResult<ProductTable> product_table(Connection& conn) {
  // A table that was read but did not fit also falls through, so a row the careful read refuses is
  // reported ahead of Overflow.
  if (auto table = plain_product_table(conn); table && table->fits()) return std::move(*table);
  auto products = careful_products(conn);
  if (!products) return tl::unexpected(std::move(products.error()));
  ProductTable table;
  // Goes on after a text is refused; add_text then drops the rest cheaply, and one check after the
  // loop is enough.
  for (const auto& product : *products) table.add_product(product);
  if (!table.fits()) return tl::unexpected(HubError(HubErrorKind::Overflow));
  return table;
}

// Appends the text and answers where it lies: with 10 bytes held, "box" becomes {10, 3}. After one
// refusal every later text is refused too, even a short one, and gets an empty span, so fits() has
// to be checked before the table is used.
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

// The ends are set to the rows held so far, which gives the product an empty run until add_product
// or set_levels and set_barcodes move them.
void ProductTable::add_head(const kernel::ids::ProductId& id, std::string_view id_text, std::string_view name_fr,
                            std::string_view name_ar, std::string_view vat, bool decimal) {
  // Braced, so the texts go into the buffer in this order.
  products_.push_back(Product{id, add_text(id_text), add_text(name_fr), add_text(name_ar), add_text(vat), decimal,
                              static_cast<std::uint32_t>(levels_.size()), static_cast<std::uint32_t>(barcodes_.size())});
}

// Appends the product's rows to the shared vectors, so each product must be finished before the
// next begins. Products with 2 and 3 levels get levels_end 2 and 5, and the second one's run is
// rows 2 to 4.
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
  // Rows and their products must be reordered alike, so the indices are sorted and then applied to
  // both. For products {1, 0, 1} the order is {1, 0, 2} and sorted_of becomes {0, 1, 1}.
  if (!std::is_sorted(product_of.begin(), product_of.end())) {
    std::vector<std::uint32_t> order(rows.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    // Stability keeps one product's rows in the order read, which plain_catalogue has already
    // checked for levels.
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return product_of[a] < product_of[b]; });
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    sorted_of.reserve(rows.size());
    for (const std::uint32_t k : order) {
      sorted.push_back(rows[k]);
      sorted_of.push_back(product_of[k]);
    }
    rows = std::move(sorted);
    // The span now views sorted_of, which is declared outside this block so that it outlives the
    // walk below.
    product_of = sorted_of;
  }
  into = std::move(rows);
  std::size_t k = 0;
  // Each product's end is the count of rows up to and including its own. For three products and
  // sorted rows {0, 1, 1} the ends are 1, 3 and 3, so the last product has an empty run.
  for (std::size_t i = 0; i < products.size(); ++i) {
    while (k < product_of.size() && product_of[k] == i) ++k;
    products[i].*end = static_cast<std::uint32_t>(k);
  }
}

}  // namespace

// Needs every head added first, as the ends are written into the products already there, and
// replaces whatever levels the table held.
void ProductTable::set_levels(std::vector<Level> rows, std::span<const std::uint32_t> product_of) {
  set_by_product(std::move(rows), product_of, levels_, products_, &Product::levels_end);
}

void ProductTable::set_barcodes(std::vector<Barcode> rows, std::span<const std::uint32_t> product_of) {
  set_by_product(std::move(rows), product_of, barcodes_, products_, &Product::barcodes_end);
}

}  // namespace hub::catalogue
