#pragma once
// The promotion and variant forms: a free-units rule (for every so many units
// bought, so many more free) and the label of one new variant of a model
// product. The readers check JSON kinds and keys only.

#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

// Argument `form` of hub_save_promotion; also the rows of hub_promotions.
struct PromotionDto {
  std::string id;  // empty: a new rule, which takes the call's fresh id
  std::string product;
  std::string level;  // level code `buy` and `free` count in
  std::string buy;    // quantity text: units bought
  std::string free;   // quantity text: units given free for every `buy`
  std::string from;   // first day text, "YYYY-MM-DD"
  std::string until;  // last day text; blank: no end
  bool active = false;
};

// Element of the argument `labels` of hub_create_variants: one new product each.
struct VariantLabelDto {
  std::string fr;  // French label, a size or a colour
  std::string ar;  // Arabic label; blank: the same as `fr`
};

template <>
struct Record<PromotionDto> {
  static constexpr std::string_view name = "PromotionDto";
  static constexpr auto fields = std::make_tuple(
      req("id", &PromotionDto::id), req("product", &PromotionDto::product), req("level", &PromotionDto::level),
      req("buy", &PromotionDto::buy), req("free", &PromotionDto::free), req("from", &PromotionDto::from),
      req("until", &PromotionDto::until), req("active", &PromotionDto::active));
};
template <>
struct Record<VariantLabelDto> {
  static constexpr std::string_view name = "VariantLabelDto";
  static constexpr auto fields = std::make_tuple(req("fr", &VariantLabelDto::fr), dflt("ar", &VariantLabelDto::ar));
};

// Named readers, for the callers that know them by these names.
tl::expected<PromotionDto, std::string> promotion_from_value(const nlohmann::json& value);
tl::expected<VariantLabelDto, std::string> variant_label_from_value(const nlohmann::json& value);

}  // namespace desktop::dto
