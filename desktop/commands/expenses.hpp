#pragma once
// Running costs: recording one expense (a posting that may be sent again
// safely; cash comes out of the counter drawer's open session) and the list
// of a month. Owner or manager.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/account_forms.hpp"
#include "records/accounts_answers.hpp"
#include "records/hub_config.hpp"
#include "hub/error.hpp"
#include "hub/store.hpp"

namespace desktop {

// "conflict", "no_cash_session", "cash_amount", "period", "category",
// "label", "amount", "details", or "failed" for anything else.
std::string expense_error(const hub::HubError& error);

// True when the command had already been recorded with the same content.
// The expense's id is its command id; its day the business day of now.
tl::expected<bool, std::string> record_expense(hub::Store& books, const HubConfig& config,
                                               const std::optional<Session>& session, const dto::ExpenseFormDto& form,
                                               std::int64_t now_secs);

// First and last day of a month text: the year before the first "-" (an
// optional sign, digits), the month after it (one or two digits, 1 to 12).
std::optional<std::pair<kernel::day::Day, kernel::day::Day>> month_days(std::string_view month);

// The month's expenses by day, time of recording and id; "month" for a
// month text that is not one.
tl::expected<std::vector<dto::ExpenseDto>, std::string> expenses(hub::Store& books, const HubConfig& config,
                                                                 const std::optional<Session>& session,
                                                                 std::string_view month);

}  // namespace desktop
