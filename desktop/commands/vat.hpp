#pragma once
// The month's VAT: output tax of the sales by rate, unpriced sales, credit
// notes and purchases, and the same figures as the semicolon CSV offered for
// download. Owner or manager.

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/accounts_answers.hpp"
#include "records/hub_config.hpp"
#include "hub/store.hpp"

namespace desktop {

// `month` is exactly "YYYY-MM". Refusals: "month", "currency", "overflow",
// "failed" (any other store failure).
tl::expected<dto::VatMonthDto, std::string> vat(hub::Store& books, const HubConfig& config,
                                                const std::optional<Session>& session, std::string_view month);

}  // namespace desktop
