#pragma once
// Suppliers' accounts: the account-currency read, the supplier payment
// (money paid to a supplier against its account), and the statement read
// from purchases (+ their total), supplier payments (- their amount) and the
// opening balance (first on its day; negative for an advance paid).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

namespace hub::payables {

// Every distinct currency of a supplier's account (purchases, payments,
// opening balance), in the database's order.
HubResult<std::vector<std::string>> account_currency(Connection& conn, std::string_view supplier_id);

// A payment to record; the caller derives `id` from `command` and checks that
// `supplier` is a supplier.
struct SupplierPaymentRecord {
  AccountPaymentMethod method;
  IdBytes command;  // replay key
  IdBytes id;       // the payment's id
  IdBytes supplier;
  kernel::money::Money amount;  // paid, above zero
  kernel::day::Day day;         // business day of the payment
};

// FNV-1a 64 of "supplier_payment|<command>|<id>|<supplier>|<day>|<minor>|<currency>|<method text>".
std::uint64_t payment_digest(const SupplierPaymentRecord& record);

// Records the payment in one immediate transaction: replay check, method
// completeness, id, account currency, month guard, drawer session and, for
// cash, the drawer's expected cash as a cap (only when `drawer` is given:
// pass the drawer for a cash payment, none otherwise), the row, the journal
// fact "supplier_payment", the outbox entry on lane "suppliers" and the
// command receipt. The same command with the same content answers the first
// number with `replayed`; with other content, Conflict.
HubResult<PostingReceipt> pay_supplier(Store& store, const SupplierPaymentRecord& record,
                                       std::optional<std::string_view> drawer);

}  // namespace hub::payables

namespace hub::payables {

// The supplier's account by day, then opening balance, purchases, payments,
// then recording order, with the running balance: positive is still owed to
// the supplier. A purchase's reference is its supplier invoice number, a
// payment's its id; a traite shows as "cheque". MixedCurrency for an account
// in two currencies; Overflow when the balance leaves 64 bits. Reads only.
HubResult<std::vector<StatementLine>> statement(Store& store, const partners::PartnerId& supplier);

// The balance of the statement's last line, 0 without line; its errors.
HubResult<std::int64_t> closing_balance(Store& store, const partners::PartnerId& supplier);

}  // namespace hub::payables

namespace hub {
// Completeness of a supplier payment's method, amount and day.
bool payment_complete(const payables::SupplierPaymentRecord& record);
}  // namespace hub

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::payables {

// Whether a supplier payment exists. No row: always one row.
HubResult<RowOf<col::Flag>> query_payment_exists(Connection& conn, std::string_view payment);

}  // namespace hub::payables
