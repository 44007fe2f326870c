// The counter session: a snapshot text, then after a NUL byte one event per
// line; the view and both checkouts after them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "domain/counter_sale/session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\0');
  auto session = wasm::Session::make(text.substr(0, cut));
  if (!session || cut == std::string_view::npos) return 0;
  std::string_view events = text.substr(cut + 1);
  while (!events.empty()) {
    const std::size_t eol = events.find('\n');
    (void)session->apply(events.substr(0, eol));
    if (eol == std::string_view::npos) break;
    events.remove_prefix(eol + 1);
  }
  (void)session->view();
  (void)session->checkout(false);
  (void)session->checkout(true);
  return 0;
}
