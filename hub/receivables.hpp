#pragma once
// Customers' accounts: the account-currency read, the customer receipt
// (money a customer pays on its account outside a sale), and the balances and
// statements read from the rows other operations write.
//
// The account rule: on its customer's account, in the row's currency, count
//   + on-account payments of sales with a customer,
//   - customer receipts,
//   - account refunds of credit notes,
//   + cheque debits as stored (minus when a bounced cheque cleared after all),
//   + the opening balance as stored (minus for an advance).
// Nothing else (cash or cheque paid at the sale, cash refunds) touches it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/kernel/day.hpp"
#include "domain/kernel/money.hpp"
#include "hub/account_payment.hpp"
#include "hub/error.hpp"
#include "hub/partners.hpp"
#include "hub/query.hpp"
#include "hub/receipts.hpp"
#include "hub/rows_json.hpp"
#include "hub/sqlite.hpp"
#include "hub/statement.hpp"
#include "hub/store.hpp"

namespace hub::receivables {

// One currency of the customer's account, none when it has no entry.
HubResult<std::optional<std::string>> query_account_currency(Connection& conn, std::string_view customer_id);
HubResult<std::optional<std::string>> account_currency(Connection& conn, std::string_view customer_id);

// A receipt to record; the caller derives `id` from `command` and checks that
// `customer` is a customer.
struct CustomerReceiptRecord {
  AccountPaymentMethod method;
  IdBytes command;  // replay key
  IdBytes id;       // the receipt's id
  IdBytes customer;
  kernel::money::Money amount;  // received, above zero
  kernel::day::Day day;         // business day of the receipt
};

// FNV-1a 64 of "receipt|<command>|<id>|<customer>|<day>|<minor>|<currency>|<method text>".
std::uint64_t receipt_digest(const CustomerReceiptRecord& record);

// Records the receipt in one immediate transaction: replay check, method
// completeness, id, account currency, month guard, drawer session (only when
// `drawer` is given: pass the drawer for a cash receipt, none otherwise), the
// row, the journal fact "receipt", the outbox entry on lane "customers" and
// the command receipt. The same command with the same content answers the
// first number with `replayed`; with other content, Conflict.
HubResult<PostingReceipt> receive_payment(Store& store, const CustomerReceiptRecord& record,
                                          std::optional<std::string_view> drawer);

}  // namespace hub::receivables

namespace hub::receivables {

// The sum of the account rule for one customer and one currency.
struct CustomerBalance {
  std::string customer;     // customer id text as stored
  std::string currency;     // code as stored
  std::int64_t amount = 0;  // minor units; positive: owed to us, negative: paid in advance
  bool operator==(const CustomerBalance&) const = default;
};

// What the dashboard shows of all customers' accounts.
struct ReceivableTotals {
  std::optional<std::string> currency;  // none when no customer has an entry
  std::int64_t owed = 0;                // sum of the positive balances, minor units
  std::uint32_t owing = 0;              // customers with a positive balance
  std::int64_t advances = 0;            // sum of the negated balances at zero or below
  bool operator==(const ReceivableTotals&) const = default;
};

// One row per customer and currency with at least one entry, a zero sum
// included; in no promised order. These reads open no transaction.
HubResult<std::vector<CustomerBalance>> balances(Store& store);

// The customer's entries by day (undated first), then opening balance,
// sale on account, receipt, account refund, cheque debit, then recording
// order, each with the running balance. MixedCurrency for an account in two
// currencies; Overflow when the balance leaves 64 bits.
HubResult<std::vector<StatementLine>> statement(Store& store, const partners::PartnerId& customer);

// The balance of the statement's last line, 0 without line; its errors.
HubResult<std::int64_t> closing_balance(Store& store, const partners::PartnerId& customer);

// Customer id text to (currency, amount) for every customer whose account
// holds one currency; customers with two or more are left out.
HubResult<std::map<std::string, std::pair<std::string, std::int64_t>>> balance_map(Store& store);

// MixedCurrency when the balances are in two or more currencies; Overflow
// when owed or advances leave 64 bits.
HubResult<ReceivableTotals> totals(Store& store);

}  // namespace hub::receivables

namespace hub {
// Completeness of a receipt's method, amount and day.
bool payment_complete(const receivables::CustomerReceiptRecord& record);
}  // namespace hub

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::receivables {

// Whether a customer receipt exists. No row: always one row.
HubResult<RowOf<col::Flag>> query_receipt_exists(Connection& conn, std::string_view receipt);

}  // namespace hub::receivables
