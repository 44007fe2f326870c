#pragma once
// Credit notes: goods of a sale (or an invoice) given back, or a sale line
// credited without the goods, under a numbered document of kind credit_note
// whose total is negative. Returned goods go back into stock at the cost the
// sale took them out at; the customer gets cash from the drawer, a credit on
// the account, or nothing. One immediate transaction, replayed from its
// command receipt like a sale.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/kernel/day.hpp"
#include "domain/kernel/money.hpp"
#include "domain/trade_docs/numbering.hpp"
#include "hub/error.hpp"
#include "hub/receipts.hpp"
#include "hub/rows_json.hpp"
#include "hub/store.hpp"

namespace hub {

// What the customer gets back. Written as "cash", "account" or "none".
enum class RefundMethod : std::uint8_t { cash, account, none };

// One credited line of the sale.
struct CreditLineRecord {
  IdBytes id;                  // the line's id, also the id of its customer_return movement
  std::int64_t qty_milli = 0;  // credited, thousandths of the base unit; at least 1
  std::uint32_t line = 0;      // number of the credited sale line (its movement's line)
  bool returned = false;       // the goods come back into stock
};

// A credit note to record.
struct CreditNoteRecord {
  IdBytes command;   // key of the replay and of the outbox entry
  IdBytes document;  // the credit note's id
  IdBytes sale;      // the credited document: a sale or an invoice
  std::string site;  // site code of the number and the outbox lane
  kernel::day::Day day;
  IdBytes warehouse;           // takes the returned goods back
  std::string reason;          // already cleaned by the caller; checked, not cleaned here
  kernel::money::Money total;  // negative; its currency must be the sale's
  std::vector<CreditLineRecord> lines;  // in the order of the form
  RefundMethod refund = RefundMethod::none;
};

// The canonical text of a credit note, hashed for its replay digest. The
// reason is written as received, preceded by its byte length.
std::string credit_note_text(const CreditNoteRecord& note);

// FNV-1a 64 of credit_note_text, read as signed: the replay key's digest and
// the outbox entry's digest.
std::int64_t credit_note_digest(const CreditNoteRecord& note);

// Records the credit note. `drawer` is the installation's drawer name, needed
// only for a cash refund. The first failing step decides, in this order:
// Quantity (a line below 1 thousandth); the replay (same command and digest
// answers its number with `replayed` and writes nothing; another digest is
// Conflict); NoOriginal; Total (total not negative, another currency code
// than the sale's, or the sale's credit notes beyond its total); Warehouse
// (the sale's goods left from another warehouse that is not a retired van);
// Warehouses(Unknown) (the receiving warehouse is a retired van); Corrupt (a
// sale movement unreadable); Credit (the document check); the number; the
// period (PeriodLocked); then the refund: CustomerRequired, Corrupt or
// MixedCurrency for an account refund; NoCashSession, CashAmount (blank
// drawer name), NoCashSession, SessionCurrency, RefundOverPaid, CashAmount
// (less expected in the drawer) for a cash one; then the lines' movements
// and valuation (Total for a product valued in another currency, Overflow).
// Any failure leaves the books as they were and consumes no number.
//
// Without a refund, a sale with a customer whose cheques bounced gives its
// credit notes, this one included, account refunds up to what the bounced
// cheques still owe back.
HubResult<PostingReceipt> record_credit_note(Store& store, const trade_docs::NumberingScheme& scheme,
                                             const CreditNoteRecord& note, const std::optional<std::string>& drawer);

}  // namespace hub
