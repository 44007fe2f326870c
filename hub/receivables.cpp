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
