#pragma once
// The catalogue as the screens and the relay see it: the listing with its
// fingerprint, its answer text, and the relay's stock snapshot. Beside it:
// the product form (product_form.hpp), shelf labels (shelf_labels.hpp), the
// CSV imports (imports.hpp), the demo books' starter catalogue
// (starter_catalogue.hpp). Each body takes the open books (the caller holds
// their lock) and plain values.

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "records/catalogue_answers.hpp"
#include "records/hub_config.hpp"
#include "hub/error.hpp"
#include "hub/store.hpp"

namespace desktop {

// hub_catalogue: every product with its stock in the settings' warehouse and
// its prices, under the settings' head, fingerprinted. Writes nothing.
tl::expected<dto::CatalogueDto, std::string> catalogue(hub::Store& books, const HubConfig& settings);

// The item of one product as hub_catalogue lists it, all of it but its
// stock on hand (left empty), read from that product's own rows however
// large the catalogue: the product form's check and the shelf label. None
// when no product has exactly this id text. Its failures are the listing's,
// for this product's rows.
tl::expected<std::optional<dto::CatalogueProductDto>, std::string> catalogue_product(hub::Store& books,
                                                                                    const HubConfig& settings,
                                                                                    std::string_view id);

// The same catalogue as its answer text, written once.
tl::expected<std::string, std::string> catalogue_text(hub::Store& books, const HubConfig& settings);

// The record with its fingerprint set over its answer text; "json" when a
// text in it cannot be written.
tl::expected<dto::CatalogueDto, std::string> catalogue_head(dto::CatalogueDto record);

// The relay's stock snapshot: the catalogue plus the active customers with
// their terms and balances and the active vans with their stock.
tl::expected<dto::CatalogueDto, std::string> stock_snapshot(hub::Store& books, const HubConfig& settings);

// "packaging", "name", ... "barcodelevel", "barcodetaken": the catalogue
// refusal's name in lower case without separators, in the code's order;
// "failed" past them.
std::string catalogue_word(const hub::HubError& error);

}  // namespace desktop
