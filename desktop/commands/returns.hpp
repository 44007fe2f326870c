#pragma once
// Sale returns: a credit note against an earlier sale, with the goods back in
// stock or not, and the customer refunded in cash, on account or not at all.

#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/hub_config.hpp"
#include "records/posting.hpp"
#include "records/return_forms.hpp"
#include "hub/error.hpp"
#include "hub/store.hpp"

namespace desktop {

// hub_return_sale's body. Refusals in order: "login", "not_allowed", "pack"
// (real books), "clock", "currency", "reason", "amount", "refund", "id <text>"
// (command), "qty", "id <text>" (sale), "failed" (the sale's warehouse could
// not be read), the numbering's text, then credit_note_error of the store's.
// Nothing is written on any refusal.
tl::expected<dto::PostedDto, std::string> return_sale(hub::Store& books, const HubConfig& settings,
                                                      const std::optional<Session>& session,
                                                      const dto::ReturnFormDto& form, std::int64_t now_secs);

// The word of a credit note's store failure.
std::string credit_note_error(const hub::HubError& error);

}  // namespace desktop
