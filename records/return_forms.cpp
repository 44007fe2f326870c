/*
 * Reads return forms and single return lines from JSON, handing back from_value's record or error
 * text unchanged.
 */
#include "records/return_forms.hpp"

namespace desktop::dto {

tl::expected<ReturnFormDto, std::string> return_form_from_value(const nlohmann::json& value) {
  return from_value<ReturnFormDto>(value);
}
tl::expected<ReturnLineDto, std::string> return_line_from_value(const nlohmann::json& value) {
  return from_value<ReturnLineDto>(value);
}

}  // namespace desktop::dto
