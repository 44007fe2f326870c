#pragma once
// Deliveries and run sheets: a sale's delivery planned for a day and a
// driver, moved through its states, listed by day range, by sale or as one
// driver's run sheet with what the driver must collect.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/delivery_forms.hpp"
#include "records/hub_config.hpp"
#include "records/stock_answers.hpp"
#include "hub/deliveries.hpp"
#include "hub/store.hpp"

namespace desktop {

// The word of a delivery's store failure.
std::string delivery_error(const hub::HubError& error);

// The records of `views`, in their order; each customer's account position
// is read once per call.
tl::expected<std::vector<dto::DeliveryDto>, std::string> delivery_dtos(
    hub::Store& books, const HubConfig& settings, const std::vector<hub::deliveries::DeliveryView>& views);

// hub_deliveries: the deliveries planned from `from` to `to`, both included,
// at most 366 days. "login", "day".
tl::expected<std::vector<dto::DeliveryDto>, std::string> deliveries(hub::Store& books, const HubConfig& settings,
                                                                    const std::optional<Session>& session,
                                                                    const std::string& from, const std::string& to);

// hub_delivery_of: the sale's delivery, none when it has none. "login".
tl::expected<std::optional<dto::DeliveryDto>, std::string> delivery_of(hub::Store& books, const HubConfig& settings,
                                                                       const std::optional<Session>& session,
                                                                       const std::string& sale);

// hub_plan_delivery: owner or manager. A command met again answers its
// delivery when the form is the same, else "conflict". A new plan needs a
// driver ("driver") and a day from today to today + 90 ("day"); a blank
// address takes the customer's.
tl::expected<dto::DeliveryDto, std::string> plan_delivery(hub::Store& books, const HubConfig& settings,
                                                          const std::optional<Session>& session,
                                                          const dto::DeliveryFormDto& form, std::int64_t now_ms);

// hub_move_delivery: any session may move to on_the_way, delivered or
// failed; planned and cancelled need the owner or a manager. "login",
// "status", "not_allowed", "day", then the store's word.
tl::expected<dto::DeliveryDto, std::string> move_delivery(hub::Store& books, const HubConfig& settings,
                                                          const std::optional<Session>& session,
                                                          const dto::DeliveryMoveDto& form, std::int64_t now_ms);

// hub_run_sheet: the driver's planned, on-the-way and delivered deliveries of
// the day (driver compared byte for byte after trimming), with the sum owed
// on their sales. "login", "day", "currency", "overflow".
tl::expected<dto::RunSheetDto, std::string> run_sheet(hub::Store& books, const HubConfig& settings,
                                                      const std::optional<Session>& session, const std::string& day,
                                                      const std::string& driver);

}  // namespace desktop
