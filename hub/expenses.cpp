#include "hub/expenses.hpp"

namespace hub::expenses {

HubResult<std::optional<RowOf<col::Integer>>> query_digest(Connection& conn, std::string_view expense) {
  return absent(query_row<col::Integer>(conn, "SELECT digest FROM expenses WHERE id = ?1", {expense}));
}

}  // namespace hub::expenses
