// settle: a settlement request text in, an answer text out, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "domain/payment/settle_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)payment::settle_json(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
