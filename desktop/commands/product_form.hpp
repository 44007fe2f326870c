#pragma once
// The product form's save (hub_save_product). The body takes the open books
// (the caller holds their lock) and plain values.

#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/catalogue_forms.hpp"
#include "records/hub_config.hpp"
#include "hub/store.hpp"

namespace desktop {

// hub_save_product: creates (no form id: under `new_id`) or rewrites a
// product; answers its id text. The packaging of an existing product never
// changes here ("levels_locked"); a VAT class the tax pack does not rate is
// refused ("vat"), as the catalogue import refuses it.
tl::expected<std::string, std::string> save_product(hub::Store& books, const HubConfig& settings,
                                                    const std::optional<Session>& session,
                                                    const dto::ProductFormDto& form, const std::string& new_id);

}  // namespace desktop
