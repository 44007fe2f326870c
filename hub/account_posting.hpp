#pragma once
// Money moved on a partner's account outside a document: the customer
// receipt (receivables.hpp) and the supplier payment (payables.hpp) are one
// posting with different tables, words and checks, held here once.

#include <cstdint>
#include <optional>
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

namespace hub {

// The fields of a receipt or a payment, borrowed from the side's own record
// for the length of one call.
struct AccountPaymentEntry {
  const AccountPaymentMethod& method;
  const IdBytes& command;  // replay key
  const IdBytes& id;       // the receipt's or payment's id
  const IdBytes& partner;  // the customer or the supplier
  const kernel::money::Money& amount;
  kernel::day::Day day;
};

// What one side posts differently. Every text is the side's own and enters
// the digest, the row, the journal or the outbox as it stands.
struct AccountPaymentSide {
  std::string_view digest_word;  // first field of the digest text
  std::string_view fact;         // kind of the journal fact
  std::string_view lane;         // outbox lane
  std::string_view kind;         // "kind" of the outbox payload
  std::string_view partner_key;  // payload key of the partner's id
  std::string_view id_key;       // payload key of the entry's id
  // INSERT of (id, partner, day, amount_minor, currency, method, reference,
  // bank, due_day, session, correction, traite) as ?1 to ?12.
  const char* insert_sql;
  // Whether a row already has the entry's id (no row: always one row).
  HubResult<RowOf<col::Flag>> (*exists)(Connection& conn, std::string_view id);
  // MixedCurrency when the partner's account holds another currency.
  HubResult<void> (*check_currency)(Connection& conn, std::string_view partner, std::string_view currency);
  // A cash entry taken from the drawer may not pass its expected cash.
  bool cash_capped;
};

// FNV-1a 64 of "<digest_word>|<command>|<id>|<partner>|<day>|<minor>|<currency>|<method text>".
std::uint64_t account_payment_digest(std::string_view digest_word, const AccountPaymentEntry& entry);

// Records the entry in one immediate transaction: replay check, method
// completeness, id, account currency, month guard, drawer session (only when
// `drawer` is given) and, for a capped side's cash, the drawer's expected
// cash as a cap; then the row, the journal fact, the outbox entry and the
// command receipt. The same command with the same content answers the first
// number with `replayed`; with other content, Conflict.
HubResult<PostingReceipt> post_account_payment(Store& store, const AccountPaymentSide& side,
                                               const AccountPaymentEntry& entry,
                                               std::optional<std::string_view> drawer);

}  // namespace hub
