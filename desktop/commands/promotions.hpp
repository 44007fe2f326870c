#pragma once
// Buy-so-many-get-so-many-free promotions and product variants made from a
// model. Bodies take the open books (the caller holds their lock) and plain
// values; the rules themselves are the store's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/catalogue_answers.hpp"
#include "records/promotion_forms.hpp"
#include "hub/store.hpp"

namespace desktop {

// hub_promotions: newest start first.
tl::expected<std::vector<dto::PromotionDto>, std::string> promotions(hub::Store& books,
                                                                    const std::optional<Session>& session);
// hub_save_promotion: an empty form id creates the rule under `new_id`.
tl::expected<void, std::string> save_promotion(hub::Store& books, const std::optional<Session>& session,
                                               const dto::PromotionDto& form, const std::string& new_id,
                                               std::int64_t now_ms);
// hub_create_variants: one product per label under the matching new id;
// answers those ids in label order.
tl::expected<std::vector<std::string>, std::string> create_variants(hub::Store& books,
                                                                   const std::optional<Session>& session,
                                                                   std::string_view model,
                                                                   const std::vector<dto::VariantLabelDto>& labels,
                                                                   const std::vector<std::string>& new_ids);
// hub_variants: every family member.
tl::expected<std::vector<dto::VariantDto>, std::string> variants(hub::Store& books,
                                                                const std::optional<Session>& session);

std::string promotion_error(const hub::HubError& error);
std::string variant_error(const hub::HubError& error);

}  // namespace desktop
