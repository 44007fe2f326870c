#pragma once
// Purchases: one supplier invoice as printed. Its goods enter stock in one
// warehouse, each line's price becomes the cost of what it brought into the
// weighted average, and its printed total (tax included) is kept on a
// `purchase` document for the supplier's account and the month's VAT.
//
// The store reads neither products, warehouses nor partners here: that the
// supplier is an active supplier, the warehouse the counter's, the day not in
// the future and each count converted through the product's packaging are the
// purchase command's checks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/kernel/money.hpp"
#include "hub/error.hpp"
#include "hub/receipts.hpp"
#include "hub/rows_json.hpp"
#include "hub/store.hpp"

namespace hub {

struct PurchaseLine {
  IdBytes id;  // the line's id, also the id of its stock movement
  IdBytes product;
  kernel::money::Money unit_price;  // one unit of the line's packaging level, tax excluded
  std::int64_t qty_milli = 0;       // received, thousandths of the base unit
  std::int64_t per_milli = 1000;    // base units in one unit of the level, thousandths
};

// A supplier's article code to remember for a product and level.
struct LearnedCode {
  std::string code;  // as typed; stored normalised
  IdBytes supplier;
  IdBytes product;
  std::string level;  // packaging level code, stored as given
};

struct PurchaseRecord {
  IdBytes command;   // the posting's command id: replay key
  IdBytes document;  // the purchase document's id
  IdBytes supplier;
  std::string supplier_number;  // the invoice number as printed, trimmed
  std::string site;             // site code of the books: the outbox lane
  IdBytes warehouse;            // receives the goods
  std::int32_t day = 0;         // invoice day number
  kernel::money::Money total;   // printed total, tax included
  std::vector<PurchaseLine> lines;  // in invoice order
  std::vector<LearnedCode> learn;
};

// The checks made before any transaction, first failure reported: no line
// (Empty), a quantity or level size below 1 or past the books' ceiling
// (Quantity), a total not above zero or past the ceiling (Total), then line
// by line a price negative, past the ceiling or in another currency than the
// total's (Total) or a value past the ceiling (Quantity), a number without
// letters or digits (SupplierNumber).
HubResult<void> check_purchase(const PurchaseRecord& purchase);

// The learned codes that are kept, in input order: of this purchase's
// supplier, with a non-empty normalised code, for a product on some line.
std::vector<LearnedCode> codes_to_learn(const PurchaseRecord& purchase);

// The canonical text of the whole request, whose FNV-1a 64 is the replay
// digest; learned codes that are not kept have no part in it.
std::string purchase_text(const PurchaseRecord& purchase);
std::int64_t purchase_digest(const PurchaseRecord& purchase);

// The document id of the supplier's purchase under this normalised number, or none.
HubResult<std::optional<std::string>> purchase_exists(Store& store, std::string_view supplier,
                                                      std::string_view normalised_number);

// Posts the purchase in one immediate transaction: the document (number
// "<supplier id>:<supplier number>"), one costed `receipt` movement per line,
// the learned codes, the "document" fact, the outbox entry
// "command:<command>" on lane "purchases:<site>" and the command receipt.
// The same command with the same content answers the first number with
// replayed set and writes nothing; with other content, Conflict. A supplier
// number already posted for this supplier (in its normal form) is
// DuplicateInvoice; a supplier account in another currency MixedCurrency.
HubResult<PostingReceipt> record_purchase(Store& store, const PurchaseRecord& purchase);

}  // namespace hub
