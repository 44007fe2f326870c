// The strict JSON reader: any text, every value of an accepted document
// walked.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "domain/json/reader.hpp"

namespace {

void walk(json::Value v, int depth) {
  if (depth > json::kMaxDepth + 1 || !v.present()) return;
  switch (v.kind()) {
    case json::Kind::boolean: (void)v.boolean(); break;
    case json::Kind::number: (void)v.plain_uint(); break;
    case json::Kind::string: (void)v.text(); break;
    case json::Kind::array:
    case json::Kind::object: {
      const std::uint32_t n = v.size() * (v.kind() == json::Kind::object ? 2 : 1);
      json::Value child = v.first();
      for (std::uint32_t i = 0; i < n; ++i, child = child.next()) walk(child, depth + 1);
      break;
    }
    case json::Kind::null: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = json::Document::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (doc) walk(doc->root(), 0);
  return 0;
}
