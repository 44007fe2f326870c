#include "hub/opening.hpp"

#include "hub/query.hpp"

namespace hub::opening {

HubResult<bool> customer_has_activity(Connection& conn, std::string_view customer_id) {
  return required(query_row<col::Flag>(
      conn,
      "SELECT EXISTS (SELECT 1 FROM payments p JOIN documents d ON d.id = p.document\n"
      "  WHERE d.kind = 'sale' AND p.method = 'on_account' AND d.customer = ?1)\n"
      "OR EXISTS (SELECT 1 FROM customer_receipts WHERE customer = ?1)\n"
      "OR EXISTS (SELECT 1 FROM refunds WHERE customer = ?1 AND method = 'account')\n"
      "OR EXISTS (SELECT 1 FROM cheque_debits WHERE customer = ?1)",
      {customer_id}));
}

HubResult<bool> supplier_has_activity(Connection& conn, std::string_view supplier_id) {
  return required(query_row<col::Flag>(conn,
                                       "SELECT EXISTS (SELECT 1 FROM documents WHERE kind = 'purchase' AND supplier = ?1)\n"
                                       "OR EXISTS (SELECT 1 FROM supplier_payments WHERE supplier = ?1)",
                                       {supplier_id}));
}

}  // namespace hub::opening

namespace hub::opening {

HubResult<std::optional<RowOf<col::Text>>> query_customer_kind(Connection& conn, std::string_view partner) {
  return absent(query_row<col::Text>(conn, "SELECT kind FROM partners WHERE id = ?1", {partner}));
}

HubResult<std::optional<RowOf<col::Text>>> query_supplier_kind(Connection& conn, std::string_view partner) {
  return absent(query_row<col::Text>(conn, "SELECT kind FROM partners WHERE id = ?1", {partner}));
}

HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_customer_balance(Connection& conn, std::string_view customer) {
  return absent(query_row<col::Integer, col::Text>(conn, "SELECT amount_minor, currency FROM opening_balances WHERE customer = ?1", {customer}));
}

HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_supplier_balance(Connection& conn, std::string_view supplier) {
  return absent(query_row<col::Integer, col::Text>(conn, "SELECT amount_minor, currency FROM supplier_opening_balances WHERE supplier = ?1", {supplier}));
}

HubResult<RowOf<col::Flag>> query_customer_active(Connection& conn, std::string_view customer) {
  return customer_has_activity(conn, customer);
}

HubResult<RowOf<col::Flag>> query_supplier_active(Connection& conn, std::string_view supplier) {
  return supplier_has_activity(conn, supplier);
}

}  // namespace hub::opening
