#pragma once
// The catalogue as the screens and the relay see it, the product form, shelf
// labels, the CSV imports and the demo books' starter catalogue. Each body
// takes the open books (the caller holds their lock) and plain values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/catalogue_answers.hpp"
#include "records/catalogue_forms.hpp"
#include "records/hub_config.hpp"
#include "hub/store.hpp"

namespace desktop {

// hub_catalogue: every product with its stock in the settings' warehouse and
// its prices, under the settings' head, fingerprinted. Writes nothing.
tl::expected<dto::CatalogueDto, std::string> catalogue(hub::Store& books, const HubConfig& settings);

// The same catalogue as its answer text, written once.
tl::expected<std::string, std::string> catalogue_text(hub::Store& books, const HubConfig& settings);

// The record with its fingerprint set over its answer text; "json" when a
// text in it cannot be written.
tl::expected<dto::CatalogueDto, std::string> catalogue_head(dto::CatalogueDto record);

// The relay's stock snapshot: the catalogue plus the active customers with
// their terms and balances and the active vans with their stock.
tl::expected<dto::CatalogueDto, std::string> stock_snapshot(hub::Store& books, const HubConfig& settings);

// hub_save_product: creates (no form id: under `new_id`) or rewrites a
// product; answers its id text. The packaging of an existing product never
// changes here ("levels_locked").
tl::expected<std::string, std::string> save_product(hub::Store& books, const HubConfig& settings,
                                                    const std::optional<Session>& session,
                                                    const dto::ProductFormDto& form, const std::string& new_id);

// hub_label: the level's barcode (an in-store EAN-13 given when it has none),
// its bars, the names and the price of its first break.
tl::expected<dto::ShelfLabelDto, std::string> label(hub::Store& books, const HubConfig& settings,
                                                    const std::optional<Session>& session, std::string_view product,
                                                    std::string_view level);

// The largest CSV text an import accepts, in bytes.
inline constexpr std::size_t kMaxImportBytes = 5'242'880;

// hub_import_catalogue: all products of the CSV text or none; the file's
// problems and the store's refusal of a product are answers, not failures.
tl::expected<dto::ImportResultDto, std::string> import_catalogue(hub::Store& books, const HubConfig& settings,
                                                                 std::string_view text);

// hub_import_partners: all partners with their opening balances or none,
// dated on the business day of `now_ms`.
tl::expected<dto::ImportResultDto, std::string> import_partners(hub::Store& books, const HubConfig& settings,
                                                                std::string_view text, std::string_view by_user,
                                                                std::int64_t now_ms);

// Demo books only: the three starter products that are missing, then their
// starting stock in the counter warehouse (replayed, never twice). Does
// nothing once the catalogue holds a product of the user's own. True when a
// product was created.
tl::expected<bool, std::string> opening_stock(hub::Store& books, const HubConfig& settings);

}  // namespace desktop
