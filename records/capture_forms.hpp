#pragma once
// The figures typed in from the photograph of a supplier document that a
// paired phone sent (argument `fields` of hub_submit_entry, beside the text
// argument `capture`). The hub never parses them: the command trims them and
// the relay judges the entry.

#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

// Skips keys it does not know (the front end may leave the reading's own keys in).
struct EntryFieldsDto {
  std::string supplier_name;
  std::string supplier_tax_id;  // the supplier's NIF when printed; may be empty
  std::string number;
  std::string date;   // day text as printed, "YYYY-MM-DD"
  std::string net;    // amount text: total before tax
  std::string vat;    // amount text
  std::string stamp;  // amount text of the stamp duty, only when printed; may be empty
  std::string total;  // amount text, tax included
};

template <>
struct Record<EntryFieldsDto> {
  static constexpr std::string_view name = "EntryFieldsDto";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      req("supplier_name", &EntryFieldsDto::supplier_name), req("supplier_tax_id", &EntryFieldsDto::supplier_tax_id),
      req("number", &EntryFieldsDto::number), req("date", &EntryFieldsDto::date), req("net", &EntryFieldsDto::net),
      req("vat", &EntryFieldsDto::vat), req("stamp", &EntryFieldsDto::stamp), req("total", &EntryFieldsDto::total));
};

tl::expected<EntryFieldsDto, std::string> entry_fields_from_value(const nlohmann::json& value);

}  // namespace desktop::dto
