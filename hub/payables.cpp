#include "hub/payables.hpp"

#include "hub/query.hpp"

namespace hub::payables {

HubResult<std::vector<std::string>> account_currency(Connection& conn, std::string_view supplier_id) {
  return query_list<col::Text>(conn,
                               "SELECT currency FROM documents WHERE kind = 'purchase' AND supplier = ?1\n"
                               "UNION SELECT currency FROM supplier_payments WHERE supplier = ?1\n"
                               "UNION SELECT currency FROM supplier_opening_balances WHERE supplier = ?1",
                               {supplier_id});
}

}  // namespace hub::payables

namespace hub::payables {

HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_command_receipt(Connection& conn, std::string_view command) {
  return absent(query_row<col::Integer, col::Text>(conn, "SELECT digest, number FROM command_receipts WHERE command = ?1", {command}));
}

HubResult<RowOf<col::Flag>> query_payment_exists(Connection& conn, std::string_view payment) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM supplier_payments WHERE id = ?1)", {payment}));
}

}  // namespace hub::payables
