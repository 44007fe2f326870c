#pragma once
// The settings file hub-config.json: the records, their indented text, the
// reader from text, the first-start settings and the settings check.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

// The numbering part of the settings.
struct FormatConfig {
  std::uint32_t version = 0;  // 1 at the first start, raised by the switch to real books
  std::string template_text;  // key "template": literals and {prefix} {site} {year} {seq}
  std::uint8_t width = 0;     // digits of {seq}
  bool reset_yearly = false;  // each kind's sequence restarts every year
  std::vector<std::pair<std::string, std::string>> prefixes;  // (document kind, prefix), file order
};

struct HubConfig {
  bool demo = false;
  std::string site;       // the {site} of document numbers
  std::string warehouse;  // counter warehouse id, version-7 UUID text
  std::string currency;   // books' currency code
  std::uint8_t exponent = 0;  // decimals of the currency's minor unit
  FormatConfig number_format;
  std::optional<std::string> cloud_url;     // relay base address; none without a relay
  std::optional<std::string> device_token;  // secret: the relay's bearer token; never log it
  std::string drawer = "COMPTOIR-1";        // counter cash drawer code
};

template <>
struct Record<FormatConfig> {
  static constexpr std::string_view name = "FormatConfig";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      req("version", &FormatConfig::version), req("template", &FormatConfig::template_text),
      req("width", &FormatConfig::width), req("reset_yearly", &FormatConfig::reset_yearly),
      req("prefixes", &FormatConfig::prefixes));
};

// The array form lets the trailing cloud_url, device_token and drawer be left
// off; they then take their defaults.
template <>
struct Record<HubConfig> {
  static constexpr std::string_view name = "HubConfig";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      req("demo", &HubConfig::demo), req("site", &HubConfig::site), req("warehouse", &HubConfig::warehouse),
      req("currency", &HubConfig::currency), req("exponent", &HubConfig::exponent),
      req("number_format", &HubConfig::number_format), dflt("cloud_url", &HubConfig::cloud_url),
      dflt("device_token", &HubConfig::device_token), dflt("drawer", &HubConfig::drawer));
};

enum class ConfigField : std::uint8_t {
  demo, site, warehouse, currency, exponent, number_format, cloud_url, device_token, drawer, other
};
// Exact, case-sensitive match of a top-level key.
ConfigField config_field(std::string_view key);

// The file's bytes: indented by two spaces, no line break after the last brace.
tl::expected<std::string, std::string> write_hub_config(const HubConfig& config);
// The file's bytes back into settings; messages end with their position.
// cloud_url and device_token are taken without the white space around them.
tl::expected<HubConfig, std::string> read_hub_config(std::string_view text);
tl::expected<FormatConfig, std::string> read_format_config(std::string_view text);

}  // namespace desktop::dto

namespace desktop {

using dto::FormatConfig;
using dto::HubConfig;

// "COMPTOIR-1".
std::string default_drawer();

// The first-start settings around a fresh counter warehouse id.
HubConfig default_hub_config(std::string warehouse_id);

// What the reader does not test, in this order: document kinds, the numbering
// scheme, the warehouse id, the currency, the drawer. Each failure is a text
// beginning "config: ".
tl::expected<void, std::string> check_config(const HubConfig& config);

}  // namespace desktop
