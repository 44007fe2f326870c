// The second door's request head and command-name decoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/http/request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  shell::Request r;
  // Without a blank line, find gives npos and substr keeps the whole text as the head. The target
  // is decoded only after the head parses.
  if (shell::parse_head(text.substr(0, text.find("\r\n\r\n")), r)) (void)shell::percent_decode(r.target);
  (void)shell::percent_decode(text);
  return 0;
}
