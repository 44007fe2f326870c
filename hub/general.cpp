#include "hub/general.hpp"

#include "hub/query.hpp"

namespace hub {

HubResult<std::vector<std::string>> customer_currencies(Connection& conn, std::string_view customer_id) {
  return query_list<col::Text>(conn,
                               "SELECT p.currency FROM payments p JOIN documents d ON d.id = p.document\n"
                               "WHERE d.kind = 'sale' AND p.method = 'on_account' AND d.customer = ?1\n"
                               "UNION SELECT currency FROM customer_receipts WHERE customer = ?1\n"
                               "UNION SELECT currency FROM refunds WHERE customer = ?1 AND method = 'account'\n"
                               "UNION SELECT currency FROM cheque_debits WHERE customer = ?1\n"
                               "UNION SELECT currency FROM opening_balances WHERE customer = ?1",
                               {customer_id});
}

HubResult<void> check_one_currency(const std::vector<std::string>& held, std::string_view currency) {
  for (const auto& code : held) {
    if (code != currency) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
  }
  return {};
}

}  // namespace hub
