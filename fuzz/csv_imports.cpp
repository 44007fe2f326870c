// Both CSV imports, catalogue and partners, over the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "domain/import/catalogue.hpp"
#include "domain/import/partners.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto currency = kernel::money::Currency::make("DZD", 2);
  (void)import::parse_catalogue(text, *currency);
  (void)import::partners::parse_partners(text, *currency);
  return 0;
}
