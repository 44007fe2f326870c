/*
 * Reads the two delivery forms from parsed JSON through their field tables; a refusal comes back
 * as text.
 */
#include "records/delivery_forms.hpp"

namespace desktop::dto {

tl::expected<DeliveryFormDto, std::string> delivery_form_from_value(const nlohmann::json& value) {
  return from_value<DeliveryFormDto>(value);
}
tl::expected<DeliveryMoveDto, std::string> delivery_move_from_value(const nlohmann::json& value) {
  return from_value<DeliveryMoveDto>(value);
}

}  // namespace desktop::dto
