#pragma once
// The counter's cash drawer: opening a session with its float, the open
// session with the cash expected now, and the close with its Z report. Every
// command works on the one drawer the settings name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "records/accounts_answers.hpp"
#include "records/hub_config.hpp"
#include "domain/kernel/money.hpp"
#include "hub/error.hpp"
#include "hub/store.hpp"

namespace desktop {

// A float or counted text: "currency" (settings), "amount" (not an amount of
// the settings' currency, or negative). Zero is accepted.
tl::expected<kernel::money::Money, std::string> drawer_amount(const HubConfig& settings, std::string_view text);

// The words of a refused cash operation; other store errors as their text.
std::string cash_error(const hub::HubError& error);

// `user` is the logged-in staff id, `session_id` the front end's fresh id.
// Refusals: "currency", "amount", "id", "conflict", "session_open",
// "no_cash_session", or the store error's text.
tl::expected<dto::CashSessionDto, std::string> open_drawer(hub::Store& books, const HubConfig& settings,
                                                           std::string_view user, std::string_view session_id,
                                                           std::string_view float_text, std::int64_t now_ms);

// The counter drawer's open session, or none.
tl::expected<std::optional<dto::CashSessionDto>, std::string> drawer(hub::Store& books, const HubConfig& settings);

// The Z report. A repeat with the same count answers the same report; with
// another, "conflict". Refusals: "currency", "amount", "id", "conflict",
// "no_cash_session", or the store error's text.
tl::expected<dto::SessionReportDto, std::string> close_drawer(hub::Store& books, const HubConfig& settings,
                                                              std::string_view user, std::string_view session_id,
                                                              std::string_view counted_text, std::int64_t now_ms);

}  // namespace desktop
