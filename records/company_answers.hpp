#pragma once
// The seller's identity (CompanyDto) and the switch to real books
// (SwitchDto). The identity is the argument of hub_save_company, the answer
// of hub_company and hub_save_company, the books' setting `company` (its
// compact text) and the invoice's seller block. The switch form is the
// argument of hub_switch_to_real and the content of the marker file
// switch-to-real.json, acted on at the next start.

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

// Every field is a text; an absent key reads as the empty text. The lengths
// and characters allowed are the save command's rules, not the reader's.
struct CompanyDto {
  std::string name;     // head of tickets and invoices
  std::string address;
  std::string phone;
  std::string nif;
  std::string nis;
  std::string rc;
  std::string ai;
  std::string footer;   // last line of the ticket
};

// Every field is required.
struct SwitchDto {
  std::string site;           // site code of the real books
  std::string invoice;        // prefix of invoices and counter sales
  std::string credit_note;
  std::string proforma;
  std::string delivery_note;
  std::string order;
  bool catalogue = false;   // carry products, customers and suppliers over
  bool accountant = false;  // the accountant approved this numbering
};

// An array shorter than eight fills the remaining fields with empty texts.
template <>
struct Record<CompanyDto> {
  using R = CompanyDto;
  static constexpr std::string_view name = "CompanyDto";
  static constexpr auto fields =
      std::make_tuple(dflt("name", &R::name), dflt("address", &R::address), dflt("phone", &R::phone),
                      dflt("nif", &R::nif), dflt("nis", &R::nis), dflt("rc", &R::rc), dflt("ai", &R::ai),
                      dflt("footer", &R::footer));
};
template <>
struct Record<SwitchDto> {
  using R = SwitchDto;
  static constexpr std::string_view name = "SwitchDto";
  static constexpr auto fields = std::make_tuple(
      req("site", &R::site), req("invoice", &R::invoice), req("credit_note", &R::credit_note),
      req("proforma", &R::proforma), req("delivery_note", &R::delivery_note), req("order", &R::order),
      req("catalogue", &R::catalogue), req("accountant", &R::accountant));
};

// Named readers of a parsed value (the command arguments).
tl::expected<CompanyDto, std::string> company_from_value(const nlohmann::json& value);
tl::expected<SwitchDto, std::string> switch_from_value(const nlohmann::json& value);
// The argument entries: `company` of hub_save_company, `form` of
// hub_switch_to_real, refused with the "invalid args" text.
tl::expected<CompanyDto, std::string> company_arg(const nlohmann::json& args);
tl::expected<SwitchDto, std::string> switch_arg(const nlohmann::json& args);

// The setting's text back into a record; messages end with their position.
tl::expected<CompanyDto, std::string> read_company(std::string_view text);
// The compact text: the setting's value and the answer of both commands.
tl::expected<std::string, std::string> write_company(const CompanyDto& company);

// The marker's text back into a form; messages end with their position.
tl::expected<SwitchDto, std::string> read_switch(std::string_view text);
// The marker's bytes: indented by two spaces, no line break after the last
// brace (10 lines).
tl::expected<std::string, std::string> write_switch(const SwitchDto& form);

}  // namespace desktop::dto

namespace desktop {

using dto::CompanyDto;
using dto::SwitchDto;

// "switch-to-real.json".
inline constexpr std::string_view switch_marker_name = "switch-to-real.json";

// Writes the form as the whole marker file at `path`, replacing any earlier
// one in one step (see replace_file): a failure leaves the earlier marker,
// or none, and never half a file. The error is the operating system's text.
tl::expected<void, std::string> save_switch_marker(const std::filesystem::path& path, const SwitchDto& form);

}  // namespace desktop
