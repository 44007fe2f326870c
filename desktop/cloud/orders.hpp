#pragma once
// Phone orders and field collections in the books: the command ids derived
// from the relay's ids, so that each reaches the books at most once, the
// look-ups of what the books already hold for them, and the posting of a
// collected payment as a customer receipt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/cloud_answers.hpp"
#include "records/hub_config.hpp"
#include "records/posting.hpp"
#include "hub/store.hpp"
#include "hub/vans.hpp"
#include "relay/records.hpp"

namespace desktop {

// The command id of the sale that serves the order; the order id in any
// usual UUID form (so every spelling gives one id), else "id".
tl::expected<std::string, std::string> order_command(std::string_view order_id);
// The number of the sale already recorded for the order, none, or a text.
tl::expected<std::optional<std::string>, std::string> order_recorded(hub::Store& books, std::string_view order_id);

// The sale a typed number names, when the user says an order was served by
// a sale already made: the typed number when it is a sale of these books, or
// the one sale whose number ends with "-" and it (the tail a receipt shows
// big); else "unknown_sale".
tl::expected<std::string, std::string> typed_sale_number(hub::Store& books, std::string_view typed);
// Whether these books hold a sale of that number.
tl::expected<bool, std::string> holds_sale(hub::Store& books, std::string_view number);

// What the books keep of a van-sale order the counter claims: none for an
// order that is not a van's (or whose van id does not read). It was taken by
// `claimed_ms` at the latest, earlier when its `received_at` (RFC 3339) says so.
std::optional<hub::vans::VanOrder> van_order_note(const relay::Order& order, std::string_view command,
                                                  std::int64_t claimed_ms);
// The van-sale order a sale under `command` records: the books keep it as
// claimed, and the sale leaves from its van (`warehouse`, the checkout's);
// the order's id, or none.
tl::expected<std::optional<std::string>, std::string> van_order_of_sale(hub::Store& books, std::string_view command,
                                                                        const std::optional<std::string>& warehouse);

// hub_van_orders: the van's orders the books keep as claimed or on a ticket,
// and those whose sale took goods back from the van's last count. The owner's
// or a manager's; "login", "not_allowed", or the store error's text.
tl::expected<dto::VanOrdersDto, std::string> van_orders(hub::Store& books, const std::optional<Session>& session,
                                                       std::string_view van);

// The command id of the collection's receipt; the collection id must be a
// lower-case version-7 id text, else "id " and the text.
tl::expected<std::string, std::string> collection_command(std::string_view collection_id);
tl::expected<std::optional<std::string>, std::string> collection_recorded(hub::Store& books,
                                                                          std::string_view collection_id);

// A text member of the collection's method object, trimmed; a member that is
// missing or not a text reads as empty.
std::string method_text(const relay::Collection& collection, std::string_view member);

// Posts the claimed collection as a customer receipt under its derived
// command id; the same collection again answers the first receipt, replayed.
// Its `taken_on` must lie between the business day of `now_secs` (Unix
// seconds, the books' clock) and the day 7 days before: "day_ahead" after,
// "day_old" before.
tl::expected<dto::PostedDto, std::string> receive_collection(hub::Store& books, const HubConfig& config,
                                                            const std::optional<Session>& session,
                                                            const relay::Collection& collection,
                                                            std::int64_t now_secs);

}  // namespace desktop
