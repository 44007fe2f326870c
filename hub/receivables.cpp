/*
 * Records customer receipts and works out balances, statements and totals from payments,
 * customer_receipts, refunds, cheque_debits and opening_balances. A receipt is posted by
 * post_account_payment, steered by kReceipt. balances and closing_balance first try a quick path
 * that joins the store's account tally to a smaller query, and fall back to the complete SQL when
 * it gives none. balance_map and totals are built on balances. The account rule is written out in
 * several SQL texts, so a change of source, filter or sign has to be made in each of them or the
 * quick and full answers will differ.
 */
#include "hub/receivables.hpp"

#include <limits>
#include <map>
#include <set>

#include "hub/account_posting.hpp"
#include "hub/general.hpp"
#include "hub/query.hpp"
#include "hub/tallies.hpp"

namespace hub::receivables {

// One bound ?1 serves all five selects. UNION drops repeated currencies and LIMIT 1 keeps one
// without an ORDER BY, so for an account in two currencies the one returned is not fixed; this
// read cannot tell that the account is mixed.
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

// SELECT EXISTS yields one row holding 0 or 1 even when the receipt is unknown, hence `required`:
// here a missing row would be an error and not a "no".
HubResult<RowOf<col::Flag>> query_receipt_exists(Connection& conn, std::string_view receipt) {
  return required(query_row<col::Flag>(conn, "SELECT EXISTS (SELECT 1 FROM customer_receipts WHERE id = ?1)", {receipt}));
}

}  // namespace hub::receivables

namespace hub {

// Hands the fields to the overload taking method, amount and day, so this is no recursion.
bool payment_complete(const receivables::CustomerReceiptRecord& record) {
  return payment_complete(record.method, record.amount, record.day);
}

}  // namespace hub

namespace hub::receivables {

namespace {

// Filled by position. command, id and customer are all IdBytes, so swapping two of them would
// still compile but change the digest and the stored row.
AccountPaymentEntry entry_of(const CustomerReceiptRecord& record) {
  return {record.method, record.command, record.id, record.customer, record.amount, record.day};
}

// An account without entries holds no currency yet and accepts whichever comes first. After that
// the code must match exactly: an account held in EUR refuses a USD receipt with MixedCurrency.
HubResult<void> check_account_currency(Connection& conn, std::string_view customer, std::string_view currency) {
  auto held = account_currency(conn, customer);
  if (!held) return tl::unexpected(std::move(held.error()));
  if (*held && **held != currency) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
  return {};
}

// The customer side of the shared account posting, filled by position: its words, its insert and
// the two checks it calls back. The insert's parameters ?1 to ?12 follow the column list, so a
// column added or moved here also needs the code that binds them to change.
constexpr AccountPaymentSide kReceipt{
    "receipt",
    "receipt",
    "customers",
    "customer_receipt",
    "customer",
    "receipt",
    "INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method, reference, bank, due_day,"
    " session, correction, traite) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
    query_receipt_exists,
    check_account_currency,
    false,
};

}  // namespace

// The digest is stored with the command and compared on replay. Changing the word or the fields
// that go into it would make a repeat of an already recorded command come back as Conflict instead
// of its number.
std::uint64_t receipt_digest(const CustomerReceiptRecord& record) {
  return account_payment_digest(kReceipt.digest_word, entry_of(record));
}

HubResult<PostingReceipt> receive_payment(Store& store, const CustomerReceiptRecord& record,
                                          std::optional<std::string_view> drawer) {
  return post_account_payment(store, kReceipt, entry_of(record), drawer);
}

}  // namespace hub::receivables

namespace hub::receivables {

namespace {

// Every entry of the account rule as (customer, currency, signed amount). ALL:
// two equal entries (two receipts of one amount) both count.
constexpr const char* kEntriesSql =
    "SELECT d.customer AS customer, p.currency AS currency, p.amount_minor AS amount"
    " FROM payments p JOIN documents d ON d.id = p.document"
    " WHERE p.method = 'on_account' AND d.kind = 'sale' AND d.customer IS NOT NULL"
    " UNION ALL SELECT customer, currency, -amount_minor FROM customer_receipts"
    " UNION ALL SELECT customer, currency, -amount_minor FROM refunds WHERE method = 'account' AND customer IS NOT NULL"
    " UNION ALL SELECT customer, currency, amount_minor FROM cheque_debits WHERE customer IS NOT NULL"
    " UNION ALL SELECT customer, currency, amount_minor FROM opening_balances";

// One customer's lines as (day, reference, debit, credit, method), in
// statement order; kind and rowid only order them.
constexpr const char* kStatementSql =
    "SELECT day, reference, debit, credit, method FROM ("
    "SELECT day, '' AS reference, MAX(amount_minor, 0) AS debit, MAX(-amount_minor, 0) AS credit,"
    " 'opening' AS method, -1 AS kind, rowid AS seq FROM opening_balances WHERE customer = ?1"
    " UNION ALL SELECT d.day, d.number, p.amount_minor, 0, NULL, 0, p.rowid"
    " FROM payments p JOIN documents d ON d.id = p.document"
    " WHERE p.method = 'on_account' AND d.kind = 'sale' AND d.customer = ?1"
    " UNION ALL SELECT day, id, 0, amount_minor, CASE WHEN traite = 1 THEN 'traite' ELSE method END, 1, rowid"
    " FROM customer_receipts WHERE customer = ?1"
    " UNION ALL SELECT f.day, d.number, 0, f.amount_minor, 'credit_note', 2, f.rowid"
    " FROM refunds f JOIN documents d ON d.id = f.credit_note WHERE f.method = 'account' AND f.customer = ?1"
    " UNION ALL SELECT day, number, MAX(amount_minor, 0), MAX(-amount_minor, 0),"
    " CASE WHEN amount_minor > 0 THEN 'cheque_unpaid' ELSE 'cheque_cleared' END"
    " || CASE WHEN traite = 1 THEN ':traite' ELSE '' END, 3, rowid FROM cheque_debits WHERE customer = ?1"
    ") ORDER BY day, kind, seq";

}  // namespace

namespace {

// kEntriesSql without the sales on account, grouped, with the sum of the
// amounts' sizes (ABS fails on the one amount whose size has no i64).
constexpr const char* kOtherBalancesSql =
    "SELECT customer, currency, SUM(amount), SUM(ABS(amount)) FROM ("
    "SELECT customer, currency, -amount_minor AS amount FROM customer_receipts"
    " UNION ALL SELECT customer, currency, -amount_minor FROM refunds WHERE method = 'account' AND customer IS NOT NULL"
    " UNION ALL SELECT customer, currency, amount_minor FROM cheque_debits WHERE customer IS NOT NULL"
    " UNION ALL SELECT customer, currency, amount_minor FROM opening_balances"
    ") GROUP BY customer, currency";

// The balance list from the tally's sales on account and the other rows
// grouped; none when SQLite's own sum must answer.
std::optional<std::vector<CustomerBalance>> quick_balances(Store& store) {
  // `sum` is the signed balance and `magnitude` the total of the sizes behind it. Entries of 5 and
  // -3 give sum 2 and magnitude 8. No partial sum, in whatever order, can exceed the magnitude,
  // which is what the limit check below relies on.
  struct Total {
    Wide sum = 0;
    Wide magnitude = 0;
  };
  std::map<std::pair<std::string, std::string>, Total> totals;
  bool plain = true;
  const bool tallied = store.account_tally().each(store.connection(), [&](const std::string& customer, const AccountSum& s) {
    // Once one customer is not plain the flag stays false and the whole quick list is given up,
    // not just that customer.
    plain = plain && s.plain;
    // currencies and debits are parallel: index i of one belongs to index i of the other.
    for (std::size_t i = 0; i < s.currencies.size(); ++i) {
      Total& t = totals[{customer, s.currencies[i]}];
      t.sum += s.debits[i];
      t.magnitude += s.magnitude;  // the customer's whole size: a bound for each currency
    }
  });
  if (!tallied || !plain) return std::nullopt;
  auto others = query_list<col::Text, col::Text, col::Integer, col::Integer>(store.connection(), kOtherBalancesSql);
  // The error is dropped on purpose of the fallback: balances then runs the full query, which
  // reports its own failure. SQLite's SUM fails on integer overflow, so very large amounts can end
  // here too.
  if (!others) return std::nullopt;
  for (auto& [customer, currency, sum, magnitude] : *others) {
    // Adds to the total the sales began, or starts a new one for a customer with no sale on
    // account in this currency.
    Total& t = totals[{std::move(customer), std::move(currency)}];
    t.sum += sum;
    t.magnitude += magnitude;
  }
  std::vector<CustomerBalance> out;
  out.reserve(totals.size());
  for (auto& [key, t] : totals) {
    // Amounts this large could overflow SQLite's sum in some order.
    if (t.magnitude > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    // The cast loses nothing, since the sum is no larger in size than the magnitude just checked.
    // A zero sum is kept as a row.
    out.push_back(CustomerBalance{key.first, key.second, static_cast<std::int64_t>(t.sum)});
  }
  return out;
}

}  // namespace

// The fallback query sums amounts that kEntriesSql has already signed: a sale of 100 on account
// and a receipt of 30 arrive as 100 and -30 and give 70.
HubResult<std::vector<CustomerBalance>> balances(Store& store) {
  if (auto quick = quick_balances(store)) return std::move(*quick);
  const std::string sql =
      std::string("SELECT customer, currency, SUM(amount) FROM (") + kEntriesSql + ") GROUP BY customer, currency";
  return read_list(store.connection(), sql, {}, [](const Statement& row) -> HubResult<CustomerBalance> {
    auto cells = read_columns<col::Text, col::Text, col::Integer>(row);
    if (!cells) return tl::unexpected(map_sql_error(cells.error()));
    auto& [customer, currency, amount] = *cells;
    return CustomerBalance{std::move(customer), std::move(currency), amount};
  });
}

// kStatementSql with the sales read from the customer's sale documents
// (?2, a JSON array of their rowids) instead of a pass over every sale.
constexpr const char* kKnownSalesStatementSql =
    "SELECT day, reference, debit, credit, method FROM ("
    "SELECT day, '' AS reference, MAX(amount_minor, 0) AS debit, MAX(-amount_minor, 0) AS credit,"
    " 'opening' AS method, -1 AS kind, rowid AS seq FROM opening_balances WHERE customer = ?1"
    " UNION ALL SELECT d.day, d.number, p.amount_minor, 0, NULL, 0, p.rowid"
    " FROM documents d JOIN payments p ON p.document = d.id"
    " WHERE d.rowid IN (SELECT value FROM json_each(?2))"
    " AND p.method = 'on_account' AND d.kind = 'sale' AND d.customer = ?1"
    " UNION ALL SELECT day, id, 0, amount_minor, CASE WHEN traite = 1 THEN 'traite' ELSE method END, 1, rowid"
    " FROM customer_receipts WHERE customer = ?1"
    " UNION ALL SELECT f.day, d.number, 0, f.amount_minor, 'credit_note', 2, f.rowid"
    " FROM refunds f JOIN documents d ON d.id = f.credit_note WHERE f.method = 'account' AND f.customer = ?1"
    " UNION ALL SELECT day, number, MAX(amount_minor, 0), MAX(-amount_minor, 0),"
    " CASE WHEN amount_minor > 0 THEN 'cheque_unpaid' ELSE 'cheque_cleared' END"
    " || CASE WHEN traite = 1 THEN ':traite' ELSE '' END, 3, rowid FROM cheque_debits WHERE customer = ?1"
    ") ORDER BY day, kind, seq";

// The currency count comes first because the statement queries select no currency column: past
// this point, amounts in two currencies would run into one balance unnoticed.
HubResult<std::vector<StatementLine>> statement(Store& store, const partners::PartnerId& customer) {
  const std::string id = customer.to_string();
  auto currencies = customer_currencies(store, id);
  if (!currencies) return tl::unexpected(std::move(currencies.error()));
  if (currencies->size() > 1) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
  // The rowid list only narrows the search. The SQL still tests customer, kind and method, so a
  // surplus rowid adds no line, whereas a missing one would lose its sale. Without a tally answer
  // the slower query over the sales gives the same columns in the same order.
  if (auto sales = store.account_tally().of(store.connection(), id)) {
    return read_statement(store.connection(), kKnownSalesStatementSql, id, rowid_list(sales->sales));
  }
  return read_statement(store.connection(), kStatementSql, id);
}

namespace {

// The statement's rows other than the sales on account, same columns.
constexpr const char* kOtherLinesSql =
    "SELECT day, '' AS reference, MAX(amount_minor, 0) AS debit, MAX(-amount_minor, 0) AS credit,"
    " 'opening' AS method FROM opening_balances WHERE customer = ?1"
    " UNION ALL SELECT day, id, 0, amount_minor, CASE WHEN traite = 1 THEN 'traite' ELSE method END"
    " FROM customer_receipts WHERE customer = ?1"
    " UNION ALL SELECT f.day, d.number, 0, f.amount_minor, 'credit_note'"
    " FROM refunds f JOIN documents d ON d.id = f.credit_note WHERE f.method = 'account' AND f.customer = ?1"
    " UNION ALL SELECT day, number, MAX(amount_minor, 0), MAX(-amount_minor, 0),"
    " CASE WHEN amount_minor > 0 THEN 'cheque_unpaid' ELSE 'cheque_cleared' END"
    " || CASE WHEN traite = 1 THEN ':traite' ELSE '' END FROM cheque_debits WHERE customer = ?1";

// The closing balance without building the statement: the tally's sales on
// account and the customer's few other rows. None when the statement itself
// must answer: a row it would refuse, or amounts large enough that its
// running balance could leave 64 bits in some order.
std::optional<std::int64_t> quick_closing(Store& store, std::string_view id) {
  auto sales = store.account_tally().sums_of(store.connection(), id);
  if (!sales || !sales->plain) return std::nullopt;
  // day, reference and method are not used in the sum. They are read so that a value of the wrong
  // storage class fails here as well and the full statement gets to answer, instead of a balance
  // appearing where the statement gives an error.
  auto rows = query_list<col::OptInt32, col::OptText, col::Integer, col::Integer, col::OptText>(
      store.connection(), kOtherLinesSql, {id});
  if (!rows) return std::nullopt;
  Wide balance = sales->debit;
  Wide magnitude = sales->magnitude;
  // Widens before negating, because the smallest 64-bit value has no positive counterpart in 64
  // bits.
  const auto size = [](std::int64_t v) { return v < 0 ? -static_cast<Wide>(v) : static_cast<Wide>(v); };
  for (const auto& [day, reference, debit, credit, method] : *rows) {
    // With 500 of sales and an opening balance of -200, which the SQL turns into a credit of 200,
    // the balance is 300 and the magnitude 700.
    balance += static_cast<Wide>(debit) - credit;
    magnitude += size(debit) + size(credit);
  }
  // Within this limit no order of the lines could have taken the running balance out of 64 bits,
  // so skipping the statement hides no Overflow, and the cast below is exact.
  if (magnitude > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return static_cast<std::int64_t>(balance);
}

}  // namespace

HubResult<std::int64_t> closing_balance(Store& store, const partners::PartnerId& customer) {
  const std::string id = customer.to_string();
  auto currencies = customer_currencies(store, id);
  // A failed currency read or a mixed account is not reported here. Both go on to statement, which
  // checks again and returns the error, so the two functions refuse alike.
  if (currencies && currencies->size() <= 1) {
    // Tests whether there is a value, not what it is: a balance of 0 is returned at once.
    if (auto quick = quick_closing(store, id)) return *quick;
  }
  auto lines = statement(store, customer);
  if (!lines) return tl::unexpected(std::move(lines.error()));
  return closing_of(*lines);
}

HubResult<std::map<std::string, std::pair<std::string, std::int64_t>>> balance_map(Store& store) {
  auto rows = balances(store);
  if (!rows) return tl::unexpected(std::move(rows.error()));
  std::map<std::string, std::pair<std::string, std::int64_t>> map;
  // Mixed customers are collected and erased only after the loop. Erasing at the second currency
  // would let a third one in: with EUR, GBP and USD rows, USD would find the key free and stay as
  // if it were the only currency.
  std::set<std::string> mixed;
  for (auto& row : *rows) {
    // balances gives one row per customer and currency, so a customer already in the map must have
    // come with another currency.
    if (!map.try_emplace(row.customer, row.currency, row.amount).second) mixed.insert(row.customer);
  }
  for (const auto& customer : mixed) map.erase(customer);
  return map;
}

HubResult<ReceivableTotals> totals(Store& store) {
  auto rows = balances(store);
  if (!rows) return tl::unexpected(std::move(rows.error()));
  ReceivableTotals totals;
  for (const auto& row : *rows) {
    // The first row sets the currency and the others must match it. Zero balances count too, so a
    // settled account in a second currency still gives MixedCurrency.
    if (!totals.currency) totals.currency = row.currency;
    if (*totals.currency != row.currency) return tl::unexpected(HubError(HubErrorKind::MixedCurrency));
    // Subtracting a balance at or below zero adds its size to advances. Balances of 100, -30 and 0
    // give owed 100, advances 30 and owing 1. The subtraction is checked as well, since negating
    // the smallest 64-bit value overflows.
    const bool overflow = row.amount > 0 ? __builtin_add_overflow(totals.owed, row.amount, &totals.owed)
                                         : __builtin_sub_overflow(totals.advances, row.amount, &totals.advances);
    if (overflow) return tl::unexpected(HubError(HubErrorKind::Overflow));
    // Counting rows counts customers, because a result that gets through the loop has a single
    // currency and so one row per customer.
    if (row.amount > 0) ++totals.owing;
  }
  return totals;
}

}  // namespace hub::receivables
