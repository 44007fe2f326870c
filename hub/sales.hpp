#pragma once
// The counter or route sale as the books post it: the records handed in by
// the command body, and the checks and writers that look at the record
// itself. The checks read nothing from the books and recompute no price, net
// or VAT amount: they only verify that the figures handed over hold
// together. The sale against the books' own prices and stock is
// sale_catalogue.hpp's.
//
// Ids are carried as their 16 bytes and stored as their 8-4-4-4-12 text.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/counter_sale/cart.hpp"
#include "domain/kernel/day.hpp"
#include "domain/kernel/money.hpp"
#include "domain/payment/settlement.hpp"
#include "domain/pricing/quote.hpp"
#include "hub/error.hpp"
#include "hub/receipts.hpp"
#include "hub/rows_json.hpp"
#include "hub/store.hpp"

namespace hub {

// A bill of exchange: stored as a cheque with `traite` set.
struct Traite {
  std::string number;
  std::string bank;
  kernel::day::Day due;
  friend bool operator==(const Traite&, const Traite&) = default;
};

// Alternatives in tag order: cash 0, cheque 1, transfer 2, card 3,
// on account 4, traite 5.
using SalePaymentMethod =
    std::variant<payment::Cash, payment::Cheque, payment::Transfer, payment::Card, payment::OnAccount, Traite>;

// One payment line of a sale.
struct SalePayment {
  kernel::money::Money amount;
  SalePaymentMethod method;
};

// One line of goods sold.
struct SaleLineRecord {
  IdBytes movement;  // id of the line's sale movement
  IdBytes product;
  std::int64_t qty_milli = 0;  // sold, thousandths of the base unit; at least 1
};

// The priced detail of the checkout.
struct SalePricing {
  std::vector<counter_sale::PricedLine> priced;
  std::vector<counter_sale::FreeLine> free;  // free goods granted, counts in units of their level
  std::vector<pricing::RateTotal> taxes;     // one per VAT rate
};

// A sale to post.
struct SaleRecord {
  IdBytes command;   // key of the replay and of the outbox entry
  IdBytes document;  // the sale document's id
  std::string site;  // site code of the document number and the outbox lane
  kernel::day::Day day;
  IdBytes warehouse;  // the depot or van the goods leave
  kernel::money::Money total;  // amount due; its currency is the sale's
  std::optional<IdBytes> customer;  // none for an anonymous counter sale
  std::vector<SaleLineRecord> lines;
  std::vector<SalePayment> payments;
  std::optional<SalePricing> pricing;  // none when posted without the priced detail
};

// The payments are complete and add up: a cheque or traite has a number and
// a bank that are not blank and is due no earlier than the sale day; the
// total and every amount are within the books' ceiling, every amount is above
// 0 and in the sale's currency (code and exponent); at most one line is on
// account; the amounts sum to the total (0 without payment lines). Payments otherwise; one on-account line without a customer is
// CustomerRequired. The first failing line decides.
HubResult<void> check_sale_payments(const SaleRecord& sale);

// Without pricing, nothing to check. Otherwise the priced lines, the tax
// lines, the sold lines and the total must agree: every priced line valid and
// of a sold product with a tax line of its VAT code (compared exactly), every
// sold product priced, every tax line valid, unique, used and equal to the
// sum of its lines' nets, and nets plus taxes equal to the total; every
// count, amount and line value within the books' ceiling. Pricing
// otherwise; a sum of nets or of taxes beyond 64 bits is Overflow.
HubResult<void> check_priced_lines(const SaleRecord& sale);

// Writes the sale's free lines into sale_free, inside the posting's
// transaction and after its document row; nothing without pricing. A
// repeated (document, n) is Conflict; a count not above 0 fails the table's
// check (Sqlite).
HubResult<void> insert_sale_free(Store& store, const SaleRecord& sale);

}  // namespace hub
