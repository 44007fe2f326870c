#pragma once
// Shelf labels (hub_label). The body takes the open books (the caller holds
// their lock) and plain values.

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/catalogue_answers.hpp"
#include "records/hub_config.hpp"
#include "hub/store.hpp"

namespace desktop {

// hub_label: the level's barcode (an in-store EAN-13 given when it has none),
// its bars, the names and the price of its first break.
tl::expected<dto::ShelfLabelDto, std::string> label(hub::Store& books, const HubConfig& settings,
                                                    const std::optional<Session>& session, std::string_view product,
                                                    std::string_view level);

}  // namespace desktop
