/*
 * Reads a supplier's account and records payments made to it. pay_supplier and payment_digest both
 * turn the record into an entry through entry_of and leave the work to the shared account payment
 * code, with kPayment supplying the table wording and the two callbacks that code needs. statement
 * first makes sure the account holds at most one currency, then reads its lines, and
 * closing_balance is taken from those same lines.
 */
#include "hub/payables.hpp"

#include "hub/account_posting.hpp"
#include "hub/general.hpp"
#include "hub/query.hpp"

namespace hub::payables {

// UNION drops duplicates across the three tables, so purchases and payments all in one currency
// give one row. More than one row therefore means a mixed account, and an account without any
// entry gives an empty list.
HubResult<std::vector<std::string>> account_currency(Connection& conn, std::string_view supplier_id) {
  return query_list<col::Text>(conn,
                               "SELECT currency FROM documents WHERE kind = 'purchase' AND supplier = ?1\n"
                               "UNION SELECT currency FROM supplier_payments WHERE supplier = ?1\n"
                               "UNION SELECT currency FROM supplier_opening_balances WHERE supplier = ?1",
                               {supplier_id});
}

}  // namespace hub::payables

namespace hub::payables {

HubResult<RowOf<col::Flag>> query_payment_exists(Connection& conn, std::string_view payment) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM supplier_payments WHERE id = ?1)", {payment}));
}

}  // namespace hub::payables

namespace hub {

bool payment_complete(const payables::SupplierPaymentRecord& record) {
  return payment_complete(record.method, record.amount, record.day);
}

}  // namespace hub

namespace hub::payables {

namespace {

// Filled by position, so the order must follow the fields of AccountPaymentEntry. The digest and
// the posting both go through here and so describe the same content.
AccountPaymentEntry entry_of(const SupplierPaymentRecord& record) {
  return {record.method, record.command, record.id, record.supplier, record.amount, record.day};
}

HubResult<void> check_account_currency(Connection& conn, std::string_view supplier, std::string_view currency) {
  auto held = account_currency(conn, supplier);
  if (!held) return tl::unexpected(std::move(held.error()));
  return check_one_currency(*held, currency);
}

// Initialized by position: several strings are equal or alike, so the compiler would not notice a
// swap. The INSERT numbers its twelve parameters in column order. payment_digest takes its leading
// word from here, so changing that word changes the digest of every payment.
constexpr AccountPaymentSide kPayment{
    "supplier_payment",
    "supplier_payment",
    "suppliers",
    "supplier_payment",
    "supplier",
    "payment",
    "INSERT INTO supplier_payments (id, supplier, day, amount_minor, currency, method, reference, bank, due_day,"
    " session, correction, traite) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
    query_payment_exists,
    check_account_currency,
    true,
};

}  // namespace

std::uint64_t payment_digest(const SupplierPaymentRecord& record) {
  return account_payment_digest(kPayment.digest_word, entry_of(record));
}

HubResult<PostingReceipt> pay_supplier(Store& store, const SupplierPaymentRecord& record,
                                       std::optional<std::string_view> drawer) {
  return post_account_payment(store, kPayment, entry_of(record), drawer);
}

}  // namespace hub::payables

namespace hub::payables {

namespace {

// (day, reference, debit, credit, method, kind, rowid) of one supplier.
constexpr const char* kStatementSql =
    "SELECT day, supplier_number, total_minor, 0, NULL, 0, rowid FROM documents"
    " WHERE kind = 'purchase' AND supplier = ?1"
    " UNION ALL SELECT day, id, 0, amount_minor, method, 1, rowid FROM supplier_payments WHERE supplier = ?1"
    " UNION ALL SELECT day, '', MAX(amount_minor, 0), MAX(-amount_minor, 0), 'opening', -1, rowid"
    " FROM supplier_opening_balances WHERE supplier = ?1"
    " ORDER BY 1, 6, 7";

}  // namespace

HubResult<std::vector<StatementLine>> statement(Store& store, const partners::PartnerId& supplier) {
  const std::string id = supplier.to_string();
  auto currencies = account_currency(store.connection(), id);
  if (!currencies) return tl::unexpected(std::move(currencies.error()));
  // Statement lines carry no currency, so amounts in two currencies would be summed as one. An
  // empty account passes.
  if (currencies->size() > 1) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
  // The SQL sorts by day, then kind (-1 opening, 0 purchase, 1 payment), then rowid. An opening
  // balance of 500 becomes debit 500 and credit 0; one of -300 becomes debit 0 and credit 300.
  return read_statement(store.connection(), kStatementSql, id);
}

HubResult<std::int64_t> closing_balance(Store& store, const partners::PartnerId& supplier) {
  // Reads the whole statement, so a mixed-currency account fails here too instead of giving a sum.
  auto lines = statement(store, supplier);
  if (!lines) return tl::unexpected(std::move(lines.error()));
  return closing_of(*lines);
}

}  // namespace hub::payables
