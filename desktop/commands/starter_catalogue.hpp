#pragma once
// The demo books' starter catalogue: three products with their prices and
// starting stock. The body takes the open books (the caller holds their
// lock) and plain values.

#include <string>

#include <tl/expected.hpp>

#include "records/hub_config.hpp"
#include "hub/store.hpp"

namespace desktop {

// Demo books only: the three starter products that are missing, then their
// starting stock in the counter warehouse (replayed, never twice). Does
// nothing once the catalogue holds a product of the user's own. True when a
// product was created.
tl::expected<bool, std::string> opening_stock(hub::Store& books, const HubConfig& settings);

}  // namespace desktop
