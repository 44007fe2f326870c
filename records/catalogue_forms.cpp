/*
 * Each function here hands its value to the generic reader for one form record. The Record field
 * lists in the header decide which keys are read, and the reader's error text is returned
 * unchanged.
 */
#include "records/catalogue_forms.hpp"

namespace desktop::dto {

tl::expected<ProductFormDto, std::string> product_form_from_value(const nlohmann::json& value) {
  return from_value<ProductFormDto>(value);
}
tl::expected<ProductLevelDto, std::string> product_level_from_value(const nlohmann::json& value) {
  return from_value<ProductLevelDto>(value);
}
tl::expected<ProductPriceDto, std::string> product_price_from_value(const nlohmann::json& value) {
  return from_value<ProductPriceDto>(value);
}
tl::expected<ReturnableDto, std::string> returnable_from_value(const nlohmann::json& value) {
  return from_value<ReturnableDto>(value);
}

}  // namespace desktop::dto
