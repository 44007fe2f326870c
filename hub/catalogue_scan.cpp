#include "hub/catalogue_scan.hpp"

#include <algorithm>
#include <string>

namespace hub::catalogue {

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

}  // namespace hub::catalogue
