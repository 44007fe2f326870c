#include "hub/receivables.hpp"

#include "hub/query.hpp"

namespace hub::receivables {

HubResult<std::optional<std::string>> query_account_currency(Connection& conn, std::string_view customer_id) {
  return absent(query_row<col::Text>(conn,
                                     "SELECT p.currency FROM payments p JOIN documents d ON d.id = p.document\n"
                                     "WHERE d.kind = 'sale' AND p.method = 'on_account' AND d.customer = ?1\n"
                                     "UNION SELECT currency FROM customer_receipts WHERE customer = ?1\n"
                                     "UNION SELECT currency FROM refunds WHERE customer = ?1 AND method = 'account'\n"
                                     "UNION SELECT currency FROM cheque_debits WHERE customer = ?1\n"
                                     "UNION SELECT currency FROM opening_balances WHERE customer = ?1\n"
                                     "LIMIT 1",
                                     {customer_id}));
}

HubResult<std::optional<std::string>> account_currency(Connection& conn, std::string_view customer_id) {
  return query_account_currency(conn, customer_id);
}

}  // namespace hub::receivables

namespace hub::receivables {

HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_command_receipt(Connection& conn, std::string_view command) {
  return absent(query_row<col::Integer, col::Text>(conn, "SELECT digest, number FROM command_receipts WHERE command = ?1", {command}));
}

HubResult<RowOf<col::Flag>> query_receipt_exists(Connection& conn, std::string_view receipt) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM customer_receipts WHERE id = ?1)", {receipt}));
}

}  // namespace hub::receivables
