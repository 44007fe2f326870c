/*
 * Runs fixed SELECT statements and hands back typed rows, mostly a single row found by an id or
 * another key. Each single-row read goes through one of two wrappers: absent turns a missing row
 * into an empty optional, and required turns it into an error. The col types of a read must follow
 * its select list in order and in nullability. The customer currency reads return lists instead,
 * in the form that check_one_currency takes.
 */
#include "hub/general.hpp"

#include <set>

#include "hub/tallies.hpp"

#include "hub/query.hpp"

namespace hub {

// UNION, unlike UNION ALL, drops duplicates across all five sources, so a currency found in both
// receipts and refunds comes back once. Sale payments by other methods and refunds not made to the
// account are filtered out, as they do not touch the account.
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

HubResult<std::vector<std::string>> customer_currencies(Store& store, std::string_view customer_id) {
  Connection& conn = store.connection();
  auto sales = store.account_tally().sums_of(conn, customer_id);
  // The tally is a shortcut, not a requirement: when it fails or is not plain, the full query
  // answers instead.
  if (!sales || !sales->plain) return customer_currencies(conn, customer_id);
  // These are the four arms of the full query other than sales. A new source of account entries
  // has to be added to both statements, or the two overloads will disagree.
  auto others = query_list<col::Text>(conn,
                                      "SELECT currency FROM customer_receipts WHERE customer = ?1\n"
                                      "UNION SELECT currency FROM refunds WHERE customer = ?1 AND method = 'account'\n"
                                      "UNION SELECT currency FROM cheque_debits WHERE customer = ?1\n"
                                      "UNION SELECT currency FROM opening_balances WHERE customer = ?1",
                                      {customer_id});
  if (!others) return customer_currencies(conn, customer_id);
  // The set removes duplicates between the two sources and sorts them: EUR from receipts with EUR
  // and USD from the tally gives EUR, USD.
  std::set<std::string> all(others->begin(), others->end());
  all.insert(sales->currencies.begin(), sales->currencies.end());
  return std::vector<std::string>(all.begin(), all.end());
}

// An empty list passes, so an account without entries accepts any currency. A list of EUR and USD
// is refused whichever of the two is asked for, since one of them always differs.
HubResult<void> check_one_currency(const std::vector<std::string>& held, std::string_view currency) {
  for (const auto& code : held) {
    if (code != currency) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
  }
  return {};
}

}  // namespace hub

namespace hub {

// A missing document is an error, while a document without a customer is a successful read holding
// an empty value.
HubResult<RowOf<col::OptText>> query_document_customer(Connection& conn, std::string_view document) {
  return required(query_row<col::OptText>(conn, "SELECT customer FROM documents WHERE id = ?1", {document}));
}

HubResult<std::optional<RowOf<col::Text>>> query_setting(Connection& conn, std::string_view key) {
  return absent(query_row<col::Text>(conn, "SELECT value FROM settings WHERE key = ?1", {key}));
}

HubResult<std::optional<RowOf<col::Text>>> query_purchase_by_number(Connection& conn, std::string_view supplier, std::string_view supplier_number) {
  return absent(query_row<col::Text>(conn, "SELECT id FROM documents WHERE kind = 'purchase' AND supplier = ?1 AND supplier_number = ?2", {supplier, supplier_number}));
}

// LIMIT 1 has no ORDER BY, so which movement is picked is not fixed. The answer speaks for the
// whole sale only where its movements share one warehouse.
HubResult<std::optional<RowOf<col::Text>>> query_sale_warehouse(Connection& conn, std::string_view sale) {
  return absent(query_row<col::Text>(conn, "SELECT warehouse FROM stock_movements WHERE source = ?1 AND kind = 'sale' LIMIT 1", {sale}));
}

HubResult<std::optional<RowOf<col::Text, col::Text, col::Integer, col::Text>>> query_movement(Connection& conn, std::string_view movement) {
  return absent(query_row<col::Text, col::Text, col::Integer, col::Text>(conn, "SELECT product, warehouse, qty_milli, source FROM stock_movements WHERE id = ?1", {movement}));
}

// Uses the same statement as query_movement and differs only in treating a missing row as an
// error, so a change to the columns belongs in both.
HubResult<RowOf<col::Text, col::Text, col::Integer, col::Text>> query_rebuild_movement(Connection& conn, std::string_view movement) {
  return required(query_row<col::Text, col::Text, col::Integer, col::Text>(conn, "SELECT product, warehouse, qty_milli, source FROM stock_movements WHERE id = ?1", {movement}));
}

// The kind is returned rather than filtered on, so a document of another kind is still found and
// the caller has to check it.
HubResult<std::optional<RowOf<col::Text, col::OptText, col::Integer, col::Text>>> query_credit_original(Connection& conn, std::string_view document) {
  return absent(query_row<col::Text, col::OptText, col::Integer, col::Text>(conn, "SELECT kind, customer, total_minor, currency FROM documents WHERE id = ?1", {document}));
}

HubResult<RowOf<col::Text, col::Integer, col::Text>> query_outbox_entry(Connection& conn, std::string_view outbox_id) {
  return required(query_row<col::Text, col::Integer, col::Text>(conn, "SELECT lane, digest, payload FROM outbox WHERE id = ?1", {outbox_id}));
}

// Picks the newest year, not the highest number: with 2023 at 41 and 2024 at 7 it returns 2024 and
// 7.
HubResult<std::optional<RowOf<col::Int32, col::Integer>>> query_series_latest(Connection& conn, std::string_view kind, std::string_view site) {
  return absent(query_row<col::Int32, col::Integer>(conn, "SELECT year, last FROM series WHERE kind = ?1 AND site = ?2 ORDER BY year DESC LIMIT 1", {kind, site}));
}

HubResult<std::optional<RowOf<col::Integer, col::Integer, col::Text, col::Uint8, col::Flag>>> query_valuation(Connection& conn, std::string_view product) {
  return absent(query_row<col::Integer, col::Integer, col::Text, col::Uint8, col::Flag>(conn, "SELECT qty_milli, cost_e4, currency, exponent, costed FROM valuation WHERE product = ?1", {product}));
}

// The condition is computed in the select list, so there are three outcomes: true for an inactive
// van, false for an active van or a warehouse of another kind, and none for an unknown id.
HubResult<std::optional<RowOf<col::Flag>>> query_van_retired(Connection& conn, std::string_view warehouse) {
  return absent(query_row<col::Flag>(conn, "SELECT kind = 'van' AND active = 0 FROM warehouses WHERE id = ?1", {warehouse}));
}

// Here the kind is part of the WHERE clause, so a warehouse that is not a van gives none, where
// query_van_retired gives false.
HubResult<std::optional<RowOf<col::Flag>>> query_van_active(Connection& conn, std::string_view warehouse) {
  return absent(query_row<col::Flag>(conn, "SELECT active FROM warehouses WHERE id = ?1 AND kind = 'van'", {warehouse}));
}

HubResult<RowOf<col::Uint32>> query_undated_count(Connection& conn) {
  return required(query_row<col::Uint32>(conn, "SELECT count(*) FROM documents WHERE kind IN ('sale', 'credit_note') AND day IS NULL", {}));
}

// SUM over no rows is NULL in SQL, and COALESCE turns that into 0 for a product without movements.
// Movements of 5000 and -2000 give 3000.
HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product, std::string_view warehouse) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE product = ?1 AND warehouse = ?2", {product, warehouse}));
}

// There are two kinds of absence: no movement for the line gives no row, while a movement without
// a cost gives a row whose cost is empty.
HubResult<std::optional<RowOf<col::OptInteger, col::OptFlag>>> query_sale_line_cost(Connection& conn, std::string_view sale, std::uint32_t line) {
  return absent(query_row<col::OptInteger, col::OptFlag>(conn, "SELECT cost_e4, provisional FROM stock_movements WHERE source = ?1 AND kind = 'sale' AND line = ?2", {sale, line}));
}

// The receipt leads to the document by its number, not its id. A command without a receipt and a
// receipt whose number matches no document both end as the same missing-row error.
HubResult<RowOf<col::Text, col::Text, col::Text, col::Integer, col::Text, col::OptInt32>> query_command_document(Connection& conn, std::string_view command) {
  return required(query_row<col::Text, col::Text, col::Text, col::Integer, col::Text, col::OptInt32>(
      conn,
      "SELECT d.id, d.kind, d.number, d.total_minor, d.currency, d.day FROM command_receipts r"
      " JOIN documents d ON d.number = r.number WHERE r.command = ?1",
      {command}));
}

HubResult<RowOf<col::Integer>> query_credited_total(Connection& conn, std::string_view sale) {
  return required(query_row<col::Integer>(conn, "SELECT COALESCE(SUM(total_minor), 0) FROM documents WHERE original = ?1 AND kind = 'credit_note'", {sale}));
}

// With 6000 in cash, 4000 by cheque and 5000 on account, a debit of the 4000 cheque leaves 10000 -
// 4000 = 6000. Each sum has its own COALESCE because a NULL on either side would make the whole
// difference NULL. They are separate subqueries, so several debits do not multiply the payment
// rows. The colon after the id in the pattern keeps sale A1 from matching the cheques of sale A10.
HubResult<RowOf<col::Integer>> query_refundable_paid(Connection& conn, std::string_view sale) {
  // A sale's cheque keys are 'sale:' + id + ':' + line; ids hold no LIKE wildcards.
  return required(query_row<col::Integer>(
      conn,
      "SELECT COALESCE((SELECT SUM(amount_minor) FROM payments WHERE document = ?1 AND method <> 'on_account'), 0)"
      " - COALESCE((SELECT SUM(amount_minor) FROM cheque_debits WHERE cheque LIKE 'sale:' || ?1 || ':%'), 0)",
      {sale}));
}

// Refunds point at a credit note, not at the sale, so the join goes through the credit note's
// original. Several credit notes on one sale are added together, and a sale without cash refunds
// gives 0.
HubResult<RowOf<col::Integer>> query_cash_refunded(Connection& conn, std::string_view sale) {
  return required(query_row<col::Integer>(
      conn,
      "SELECT COALESCE(SUM(f.amount_minor), 0) FROM refunds f JOIN documents d ON d.id = f.credit_note"
      " WHERE d.original = ?1 AND d.kind = 'credit_note' AND f.method = 'cash'",
      {sale}));
}

}  // namespace hub
