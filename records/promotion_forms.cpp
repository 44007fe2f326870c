/*
 * Wraps the from_value template in plain functions for two records, passing values and error texts
 * through unchanged.
 */
#include "records/promotion_forms.hpp"

namespace desktop::dto {

tl::expected<PromotionDto, std::string> promotion_from_value(const nlohmann::json& value) {
  return from_value<PromotionDto>(value);
}
tl::expected<VariantLabelDto, std::string> variant_label_from_value(const nlohmann::json& value) {
  return from_value<VariantLabelDto>(value);
}

}  // namespace desktop::dto
