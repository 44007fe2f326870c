#pragma once
// Posting one counter or route sale: in a single immediate transaction the
// sale is checked, numbered, written with its payments, priced lines, taxes
// and free goods, taken out of stock at the weighted-average cost, its
// returnable containers booked to the customer, journalled, queued for the
// relay and recorded under its command id, so that the same command sent
// again answers the same number without writing anything twice.
//
// What the posting checks against the books' own state besides the sale's
// own figures is the caller's to say (SaleChecks): the counter's sales are
// priced again with its tax pack and held to its stock policy, in the
// posting's own transaction, whatever the page saw.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/inventory/stock.hpp"
#include "domain/pricing/country_pack.hpp"
#include "domain/trade_docs/numbering.hpp"
#include "hub/error.hpp"
#include "hub/receipts.hpp"
#include "hub/sales.hpp"
#include "hub/store.hpp"

namespace hub {

// The canonical text of a sale, hashed for its replay digest: head, customer,
// payments, lines and, only with pricing, its priced, free and tax lines.
// Free texts are written as received and preceded by their byte length.
std::string sale_text(const SaleRecord& sale);

// FNV-1a 64 of sale_text, read as signed: the replay key's digest and the
// outbox entry's digest.
std::int64_t sale_digest(const SaleRecord& sale);

// The checks of a sale against the books beyond its stock lines, which are
// always held to its priced and free lines (check_sale_catalogue).
struct SaleChecks {
  // The tax pack the counter prices with: the priced lines are priced again
  // from the books' price list with it. None: not priced again.
  const pricing::CountryPack* pack = nullptr;
  // Each line against the warehouse's on-hand under this policy, nobody
  // approving. None: the on-hand may go negative.
  std::optional<inventory::Policy> stock;
};

// Posts the sale. `drawer` is the installation's drawer name; when given, the
// drawer's open session is required (whatever the payment methods) and its id
// is written on every payment row. The first failing step decides, in this
// order: Empty, Quantity (a line below 1 thousandth or past the books' ceiling), the replay (the same
// command and digest answers its number with `replayed` and writes nothing;
// another digest is Conflict), Payments / CustomerRequired, Pricing /
// Overflow, the free goods (Pricing, Promotions, Overflow), the stock lines
// and, with `checks.pack`, the prices (Pricing, Overflow), a retired van
// (Warehouses(Unknown)), with `checks.stock` the on-hand
// (Warehouses(NotEnough) naming what the books hold), the drawer (CashAmount for a blank name,
// NoCashSession, SessionCurrency), the number, MixedCurrency (only when a
// customer buys on account), the period (PeriodLocked). Any failure leaves
// the books as they were and consumes no number.
HubResult<PostingReceipt> validate_sale(Store& store, const trade_docs::NumberingScheme& scheme,
                                        const SaleRecord& sale, const std::optional<std::string>& drawer,
                                        const SaleChecks& checks = {});

// The entry of the command body; the same as validate_sale.
HubResult<PostingReceipt> post_sale(Store& store, const trade_docs::NumberingScheme& scheme, const SaleRecord& sale,
                                    const std::optional<std::string>& drawer, const SaleChecks& checks = {});

}  // namespace hub
