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
#include "records/hub_config.hpp"
#include "records/posting.hpp"
#include "hub/store.hpp"
#include "relay/records.hpp"

namespace desktop {

// The command id of the sale that serves the order; the order id in any
// usual UUID form (so every spelling gives one id), else "id".
tl::expected<std::string, std::string> order_command(std::string_view order_id);
// The number of the sale already recorded for the order, none, or a text.
tl::expected<std::optional<std::string>, std::string> order_recorded(hub::Store& books, std::string_view order_id);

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
tl::expected<dto::PostedDto, std::string> receive_collection(hub::Store& books, const HubConfig& config,
                                                            const std::optional<Session>& session,
                                                            const relay::Collection& collection);

}  // namespace desktop
