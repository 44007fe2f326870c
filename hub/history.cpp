#include "hub/history.hpp"

namespace hub::history {

HubResult<std::optional<RowOf<col::Text>>> query_sale_currency(Connection& conn, std::string_view document) {
  return absent(query_row<col::Text>(conn, "SELECT currency FROM documents WHERE id = ?1 AND kind = 'sale'", {document}));
}

HubResult<std::optional<RowOf<col::Int32>>> query_document_day(Connection& conn, std::string_view document) {
  return absent(query_row<col::Int32>(conn, "SELECT day FROM documents WHERE id = ?1", {document}));
}

HubResult<std::optional<RowOf<col::Int32>>> query_opening_day(Connection& conn, std::string_view customer) {
  return absent(query_row<col::Int32>(conn, "SELECT day FROM opening_balances WHERE customer = ?1", {customer}));
}

HubResult<RowOf<col::Integer>> query_paid_total(Connection& conn, std::string_view customer) {
  return required(query_row<col::Integer>(
      conn,
      "SELECT COALESCE((SELECT SUM(amount_minor) FROM customer_receipts WHERE customer = ?1), 0)"
      " + COALESCE((SELECT SUM(amount_minor) FROM refunds WHERE customer = ?1 AND method = 'account'), 0)"
      " - COALESCE((SELECT SUM(amount_minor) FROM cheque_debits WHERE customer = ?1 AND cheque LIKE 'receipt:%'), 0)",
      {customer}));
}

HubResult<RowOf<col::Integer>> query_opening_amount(Connection& conn, std::string_view customer) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE((SELECT amount_minor FROM opening_balances WHERE customer = ?1), 0)", {customer}));
}

}  // namespace hub::history
