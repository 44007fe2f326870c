#pragma once
// The plain table scans under the whole-catalogue reads (product_table.hpp,
// prices.hpp). The counter's snapshot reads the whole catalogue; ordered
// joins and sorts in SQLite cost it more than the rows themselves. These
// reads scan each table in its stored order and put the rows in order in
// memory. They answer none at the first row they would not read as the
// careful reads do (a cell of another type, a text that is not UTF-8, an id
// that does not read, rows out of their usual order): the careful reads then
// give the answer, or word the failure, as they always did.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/kernel/unicode.hpp"
#include "hub/huge_pages.hpp"
#include "hub/product_table.hpp"
#include "hub/sqlite.hpp"

namespace hub::catalogue {

// A text cell as Text::read takes it: text and UTF-8.
inline std::optional<std::string_view> plain_text(const Statement& row, int column) {
  const auto text = row.text_column(column);
  if (!text || !kernel::unicode::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

inline std::optional<std::int64_t> plain_integer(const Statement& row, int column) { return row.integer_column(column); }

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

// The products' id texts in catalogue order: the products' rowid order.
std::optional<CatalogueOrder> catalogue_order(Connection& conn);

// The last rowid of `table` (a table's name, never data): it bounds the
// number of its rows from above, cheaply. 0 when it has none.
std::size_t last_rowid(Connection& conn, std::string_view table);

// Room for every row of `table` at once, so a large catalogue's rows are not
// moved (and their pages touched) again each time the list doubles.
template <class Row>
void reserve_rows(Connection& conn, std::string_view table, std::vector<Row>& rows) {
  reserve_huge(rows, last_rowid(conn, table));
}

}  // namespace hub::catalogue
