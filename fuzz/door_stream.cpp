// The door's framing over whole byte streams, as one connection's input
// arrives: requests one after another, each head read by parse_head, its
// Content-Length taken as the door takes it, its body cut off, its command
// name percent-decoded, and the next request read from what follows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/http/request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  while (!in.empty()) {
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string_view::npos) return 0;
    shell::Request r;
    if (!shell::parse_head(in.substr(0, end), r)) return 0;
    std::size_t length = 0;
    if (auto cl = r.headers.find("content-length"); cl != r.headers.end()) {
      char* stop = nullptr;
      const unsigned long long v = std::strtoull(cl->second.c_str(), &stop, 10);
      if (cl->second.empty() || *stop != '\0' || v > in.size()) return 0;
      length = static_cast<std::size_t>(v);
    }
    if (r.headers.count("transfer-encoding") != 0) return 0;
    if (in.size() - end - 4 < length) return 0;
    r.body = std::string(in.substr(end + 4, length));
    (void)shell::percent_decode(r.target);
    (void)shell::lower(r.method);
    in.remove_prefix(end + 4 + length);
  }
  return 0;
}
