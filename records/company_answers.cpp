/*
 * Binds the generic record reader and writer to the company identity and the switch form. Values,
 * command arguments and stored text come in through the shared templates, so the field tables
 * alone decide which keys are required. On the way out the company becomes compact text, while the
 * switch form becomes indented text that is then put on disk.
 */
#include "records/company_answers.hpp"

#include "records/argument.hpp"
#include "records/settings_file.hpp"
#include "records/writer.hpp"

namespace desktop::dto {

tl::expected<CompanyDto, std::string> company_from_value(const nlohmann::json& value) {
  return from_value<CompanyDto>(value);
}
tl::expected<SwitchDto, std::string> switch_from_value(const nlohmann::json& value) {
  return from_value<SwitchDto>(value);
}

tl::expected<CompanyDto, std::string> company_arg(const nlohmann::json& args) {
  return read_argument<CompanyDto>("hub_save_company", "company", args);
}
tl::expected<SwitchDto, std::string> switch_arg(const nlohmann::json& args) {
  return read_argument<SwitchDto>("hub_switch_to_real", "form", args);
}

tl::expected<CompanyDto, std::string> read_company(std::string_view text) { return from_text<CompanyDto>(text); }
tl::expected<std::string, std::string> write_company(const CompanyDto& company) { return write_answer(company); }

tl::expected<SwitchDto, std::string> read_switch(std::string_view text) { return from_text<SwitchDto>(text); }
tl::expected<std::string, std::string> write_switch(const SwitchDto& form) { return write_indented(form); }

}  // namespace desktop::dto

namespace desktop {

tl::expected<void, std::string> save_switch_marker(const std::filesystem::path& path, const SwitchDto& form) {
  // The form is turned into text before the disk is touched, so a writer error returns with any
  // earlier marker still in place.
  auto bytes = dto::write_switch(form);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  if (auto replaced = replace_file(path, *bytes); !replaced) return tl::unexpected(std::move(replaced.error().text));
  return {};
}

}  // namespace desktop
