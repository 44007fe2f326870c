#include "hub/expenses.hpp"

namespace hub::expenses {

HubResult<std::vector<ListRow>> list(Connection& conn, std::int32_t first_day, std::int32_t last_day) {
  return query_list<col::Text, col::Int32, col::Text, col::Text, col::Integer, col::Text, col::Text, col::OptText,
                    col::OptText, col::Text>(
      conn,
      "SELECT id, day, category, label, amount_minor, currency, method, reference, session, by_user"
      " FROM expenses WHERE day BETWEEN ?1 AND ?2 ORDER BY day, at_ms, id",
      {first_day, last_day});
}

}  // namespace hub::expenses

namespace hub::expenses {

HubResult<std::optional<RowOf<col::Integer>>> query_digest(Connection& conn, std::string_view expense) {
  return absent(query_row<col::Integer>(conn, "SELECT digest FROM expenses WHERE id = ?1", {expense}));
}

}  // namespace hub::expenses
