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
