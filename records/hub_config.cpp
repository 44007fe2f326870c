/*
 * Reads, writes, builds and checks the hub settings. Text is parsed through the field tables and
 * the relay settings are then trimmed; whether the values make sense is left to check_config,
 * which a caller runs separately. The first-start settings are built in code around a warehouse id
 * given by the caller.
 */
#include "records/hub_config.hpp"

#include "records/writer.hpp"
#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "domain/kernel/unicode.hpp"
#include "domain/trade_docs/numbering.hpp"

namespace desktop::dto {

// Scans the short table in order; a key it does not hold gives `other` rather than an error.
ConfigField config_field(std::string_view key) {
  static constexpr std::pair<std::string_view, ConfigField> names[] = {
      {"demo", ConfigField::demo},         {"site", ConfigField::site},
      {"warehouse", ConfigField::warehouse}, {"currency", ConfigField::currency},
      {"exponent", ConfigField::exponent}, {"number_format", ConfigField::number_format},
      {"cloud_url", ConfigField::cloud_url}, {"device_token", ConfigField::device_token},
      {"drawer", ConfigField::drawer}};
  for (const auto& [name, field] : names) {
    if (name == key) return field;
  }
  return ConfigField::other;
}

tl::expected<std::string, std::string> write_hub_config(const HubConfig& config) {
  return write_indented(config);
}

namespace {

// A relay setting pasted with a blank or a line break around it is read
// without them. One left empty is still a setting (the worker then says
// which one is unfit), not a missing one.
void trim_relay_setting(std::optional<std::string>& value) {
  // Text that is not valid UTF-8 is left exactly as read, because trimming works on decoded
  // characters.
  if (!value || !kernel::unicode::is_valid_utf8(*value)) return;
  const std::string_view kept = kernel::unicode::trim_white_space(*value);
  // `kept` is a view into the string being replaced, so a separate string is built from it before
  // the assignment.
  if (kept.size() != value->size()) *value = std::string(kept);
}

}  // namespace

// A parse error passes through untouched; trimming happens only once a whole record has been read.
tl::expected<HubConfig, std::string> read_hub_config(std::string_view text) {
  auto config = from_text<HubConfig>(text);
  if (config) {
    trim_relay_setting(config->cloud_url);
    trim_relay_setting(config->device_token);
  }
  return config;
}

tl::expected<FormatConfig, std::string> read_format_config(std::string_view text) {
  return from_text<FormatConfig>(text);
}

}  // namespace desktop::dto

namespace desktop {

namespace {
// Never instantiated for data; it only gives the warehouse id a type of its own.
struct WarehouseTag {};
}  // namespace

std::string default_drawer() { return "COMPTOIR-1"; }

// The id is moved in unchecked, so a malformed one shows up only when check_config parses it.
HubConfig default_hub_config(std::string warehouse_id) {
  HubConfig c;
  c.demo = true;
  c.site = "DEMO1";
  c.warehouse = std::move(warehouse_id);
  c.currency = "DZD";
  c.exponent = 2;
  c.number_format.version = 1;
  c.number_format.template_text = "{prefix}-{site}-{year}-{seq}";
  c.number_format.width = 6;
  c.number_format.reset_yearly = true;
  // Invoices and counter sales share one prefix; each kind named here must be known to
  // kind_from_text, or check_config refuses the settings.
  c.number_format.prefixes = {{"invoice", "DFA"},  {"sale", "DFA"},          {"credit_note", "DAV"},
                              {"proforma", "DPF"}, {"delivery_note", "DBL"}, {"order", "DBC"}};
  c.cloud_url.reset();
  c.device_token.reset();
  c.drawer = default_drawer();
  return c;
}

tl::expected<void, std::string> check_config(const HubConfig& config) {
  const FormatConfig& f = config.number_format;
  trade_docs::NumberingScheme scheme;
  // Kinds are translated before the scheme is validated, so an unknown kind is reported ahead of a
  // bad template or width. Pairs are appended in file order, with repeats kept for validate to
  // judge.
  for (const auto& [kind, prefix] : f.prefixes) {
    auto k = trade_docs::kind_from_text(kind);
    if (!k) return tl::unexpected("config: unknown document kind " + kind);
    scheme.prefixes.emplace_back(*k, prefix);
  }
  scheme.template_text = f.template_text;
  scheme.version = f.version;
  scheme.reset_yearly = f.reset_yearly;
  scheme.width = f.width;
  if (auto valid = scheme.validate(); !valid) {
    return tl::unexpected("config: number format " + trade_docs::debug_text(valid.error()));
  }
  if (!kernel::Id<WarehouseTag>::parse(config.warehouse)) return tl::unexpected(std::string("config: warehouse id"));
  if (!kernel::money::Currency::make(config.currency, config.exponent)) {
    return tl::unexpected(std::string("config: currency"));
  }
  // A drawer made only of white space counts as blank, just like an empty one.
  bool blank = kernel::unicode::is_valid_utf8(config.drawer) && kernel::unicode::trim_white_space(config.drawer).empty();
  if (blank) return tl::unexpected(std::string("config: drawer"));
  return {};
}

}  // namespace desktop
