/*
 * Gives the generic record reader a plain, named entry point for EntryFieldsDto.
 */
#include "records/capture_forms.hpp"

namespace desktop::dto {

tl::expected<EntryFieldsDto, std::string> entry_fields_from_value(const nlohmann::json& value) {
  return from_value<EntryFieldsDto>(value);
}

}  // namespace desktop::dto
