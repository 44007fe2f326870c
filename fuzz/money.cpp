// Money and quantity texts: whatever is read writes back to a text that reads
// to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::uint8_t exponent = 0; exponent <= 3; ++exponent) {
    const auto currency = kernel::money::Currency::make("DZD", exponent);
    auto money = kernel::money::Money::parse(text, *currency);
    if (!money) continue;
    auto again = kernel::money::Money::parse(money->to_decimal_string(), *currency);
    if (!again || again->minor != money->minor) std::abort();
  }
  if (auto qty = kernel::Qty::parse(text)) {
    auto again = kernel::Qty::parse(qty->to_string());
    if (!again || again->milli != qty->milli) std::abort();
  }
  return 0;
}
