#pragma once
// The CSV imports of the catalogue and of partners. Each body takes the open
// books (the caller holds their lock) and plain values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "records/catalogue_answers.hpp"
#include "records/hub_config.hpp"
#include "hub/store.hpp"

namespace desktop {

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

}  // namespace desktop
