#pragma once
// The counter sale, end to end: the snapshot the front end's counter session
// sells from, and the posting of the checkout it builds. Only demo books carry
// the tax pack the counter prices with, so real books are refused with "pack".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/checkout.hpp"
#include "records/hub_config.hpp"
#include "records/posting.hpp"
#include "records/stock_answers.hpp"
#include "domain/trade_docs/numbering.hpp"
#include "hub/error.hpp"
#include "hub/sales.hpp"
#include "hub/store.hpp"

namespace desktop {

// The counter snapshot of the settings' warehouse, or of `van` when one is
// named (an active van, else "unknown"). `now_secs` picks the day whose
// promotions apply. Reads only. Refusals: "pack", "currency", "unknown",
// "warehouse", or the store error's text.
tl::expected<dto::VanSnapshotDto, std::string> van_snapshot(hub::Store& books, const HubConfig& settings,
                                                            const std::optional<std::string>& van,
                                                            std::int64_t now_secs);

// The same snapshot as the whole answer text of hub_snapshot, written once,
// with the id of the warehouse whose stock it holds.
tl::expected<std::string, std::string> van_snapshot_text(hub::Store& books, const HubConfig& settings,
                                                         const std::optional<std::string>& van, std::int64_t now_secs);

// What hub_validate_sale hands the body besides the books and settings.
struct SaleRequest {
  std::string command;  // the sale's command id text, the same on every retry
  dto::CheckoutDto checkout;
  std::int64_t at_secs = 0;   // the sale's moment, Unix seconds
  std::int64_t now_secs = 0;  // the computer's clock, Unix seconds
  std::optional<std::uint32_t> catalogue_version;  // the snapshot's version the cart was priced with
  std::optional<std::string> van_order;  // the van-sale order this sale records, when it records one
};

// Checks the checkout, reads its texts and posts it: the store checks prices,
// totals and payments against each other, prices the checkout again from the
// books' price list and promotions with the counter's tax pack ("pricing"),
// and holds each line to the warehouse's stock as the counter's policy does
// ("stock:<product id>=<on hand>;…", what the books hold of every product it
// no longer covers), but for a van order's sale, whose goods are already with
// the customer. It then reads back what the books hold of each product it
// took, in the sale's warehouse, so the counter checks its next sale against
// the books, and names that warehouse. A command already posted answers its
// first number with `replayed`, whatever the clock says now. Nothing is
// written on a refusal. A van order's sale records what the round already
// did: past the customer's limit it is posted all the same, and the answer
// says so (`over_limit`).
tl::expected<dto::SalePostedDto, std::string> validate_sale(hub::Store& books, const HubConfig& settings,
                                                        const SaleRequest& request);

// The customer's credit for the sale's on-account part: "payments" (the
// on-account sum overflows), "customer", "currency", "credit_limit", or the
// store error's text. A command that already has a receipt passes. A van
// order's sale past the limit passes too (see validate_sale).
tl::expected<void, std::string> credit_limit_check(hub::Store& books, const hub::SaleRecord& sale);

// The document numbering of the settings: "config: unknown document kind <k>"
// or "config: number format <fault>".
tl::expected<trade_docs::NumberingScheme, std::string> numbering_scheme(const HubConfig& settings);

// The words of a refused sale posting.
std::string sale_error(const hub::HubError& error);

}  // namespace desktop
