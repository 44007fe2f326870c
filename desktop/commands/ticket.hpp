#pragma once
// The receipt ticket's printable lines: the seller's identity, the demo and
// duplicate banners and the identifiers around the ticket the front end
// composed, laid out at 48 columns, or written line by line for a
// right-to-left ticket. Reads only.

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "records/hub_config.hpp"
#include "records/ticket.hpp"
#include "hub/store.hpp"

namespace desktop {

inline constexpr std::string_view kDemoBanner = "*** DÉMO — SANS VALEUR ***";
inline constexpr std::string_view kDuplicateBanner = "*** DUPLICATA ***";

// The demo banner in the sheet's language: "ar", "en", else French.
std::string_view demo_banner(std::string_view lang);

// "layout" when the layout refuses the ticket (never for right-to-left), or
// the texts of desktop::company.
tl::expected<std::vector<dto::TicketTextLineDto>, std::string> ticket(hub::Store& books, const HubConfig& settings,
                                                                      const dto::TicketDto& ticket);

}  // namespace desktop
