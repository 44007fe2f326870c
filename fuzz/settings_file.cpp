// The settings file: whatever reads writes back to a text that reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/hub_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto config = desktop::dto::read_hub_config(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!config) return 0;
  auto written = desktop::dto::write_hub_config(*config);
  if (written && !desktop::dto::read_hub_config(*written)) std::abort();
  return 0;
}
