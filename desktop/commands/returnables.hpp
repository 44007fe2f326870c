#pragma once
// Returnable containers: their kinds, containers brought back or corrected by
// hand, and what each customer holds. Bodies take the open books (the caller
// holds their lock) and plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/catalogue_forms.hpp"
#include "records/stock_answers.hpp"
#include "records/stock_forms.hpp"
#include "hub/store.hpp"

namespace desktop {

// hub_returnables: every kind, by French name.
tl::expected<std::vector<dto::ReturnableDto>, std::string> returnables(hub::Store& books,
                                                                      const std::optional<Session>& session);
// hub_save_returnable: no form id creates the kind under `new_id`; answers the id.
tl::expected<std::string, std::string> save_returnable(hub::Store& books, const std::optional<Session>& session,
                                                       const dto::ReturnableDto& form, const std::string& new_id);
// hub_adjust_returnables: a signed correction of a customer's containers (a note is required).
tl::expected<void, std::string> adjust_returnables(hub::Store& books, const std::optional<Session>& session,
                                                   const dto::ReturnablesBackDto& form, std::int64_t now_secs);
// hub_return_returnables: containers a customer brings back (a positive count).
tl::expected<void, std::string> return_returnables(hub::Store& books, const std::optional<Session>& session,
                                                   const dto::ReturnablesBackDto& form, std::int64_t now_secs);
// hub_returnable_balances: every customer's non-zero holdings.
tl::expected<std::vector<dto::ReturnableBalanceDto>, std::string> returnable_balances(
    hub::Store& books, const std::optional<Session>& session);

std::string returnable_error(const hub::HubError& error);

}  // namespace desktop
