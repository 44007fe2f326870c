#pragma once
// The register of customers' cheques and traites, and moving one through its
// states (deposited, cleared, bounced, returned). Owner or manager.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/account_forms.hpp"
#include "records/accounts_answers.hpp"
#include "records/hub_config.hpp"
#include "hub/cheques.hpp"
#include "hub/error.hpp"
#include "hub/store.hpp"

namespace desktop {

// Customer id text to name; the store error's text when unreadable.
using CustomerNames = std::map<std::string, std::string, std::less<>>;
tl::expected<CustomerNames, std::string> cheque_rows(hub::Store& books);

// One register row as the page shows it; "currency" for a cheque in another
// currency than the settings'. `overdue`: in hand with a due day before today.
tl::expected<dto::ChequeDto, std::string> cheque_dto(const HubConfig& config, const CustomerNames& names,
                                                     const hub::cheques::ChequeView& cheque, kernel::day::Day today);

// "unknown", "transition", "reason", "day", "note", "period", or "failed".
std::string cheque_error(const hub::HubError& error);

// Every cheque and traite, by due day (undated last), received day, key.
tl::expected<std::vector<dto::ChequeDto>, std::string> cheques(hub::Store& books, const HubConfig& config,
                                                               const std::optional<Session>& session,
                                                               std::int64_t now_secs);

// The cheque after the move. Refusals before the store: "status" for a target
// other than deposited, cleared, bounced or returned; "day" for a day that
// is not one or is after today.
tl::expected<dto::ChequeDto, std::string> move_cheque(hub::Store& books, const HubConfig& config,
                                                      const std::optional<Session>& session,
                                                      const dto::ChequeMoveDto& form, std::int64_t now_secs);

}  // namespace desktop
