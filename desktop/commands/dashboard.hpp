#pragma once
// The owner's reports of the day: the dashboard (today's takings, the week's
// and half-year's nets, cheques falling due, what customers owe) and the
// reminders (debts oldest first, cheques due soon or bounced).

#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/accounts_answers.hpp"
#include "records/dashboard_answers.hpp"
#include "records/hub_config.hpp"
#include "hub/store.hpp"

namespace desktop {

// Checks no session: the handler guards it, and the background worker calls
// it for its push. "currency" when the books' sales or balances are in more
// than one currency or in another than the settings'.
tl::expected<dto::DashboardDto, std::string> dashboard(hub::Store& books, const HubConfig& config,
                                                       std::int64_t now_secs);

// Owner or manager. `today` is the business day the handler computed.
tl::expected<dto::RemindersDto, std::string> reminders(hub::Store& books, const HubConfig& config,
                                                       const std::optional<Session>& session, kernel::day::Day today);

}  // namespace desktop
