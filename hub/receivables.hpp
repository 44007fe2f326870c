#pragma once
// Customers' accounts: the account-currency read and the customer receipt,
// money a customer pays on its account outside a sale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/kernel/day.hpp"
#include "domain/kernel/money.hpp"
#include "hub/account_payment.hpp"
#include "hub/error.hpp"
#include "hub/query.hpp"
#include "hub/receipts.hpp"
#include "hub/rows_json.hpp"
#include "hub/sqlite.hpp"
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

namespace hub {
// Completeness of a receipt's method, amount and day.
bool payment_complete(const receivables::CustomerReceiptRecord& record);
}  // namespace hub

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::receivables {

// Digest and number recorded for a receipt command. No row: none.
HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_command_receipt(Connection& conn, std::string_view command);
// Whether a customer receipt exists. No row: always one row.
HubResult<RowOf<col::Flag>> query_receipt_exists(Connection& conn, std::string_view receipt);

}  // namespace hub::receivables
