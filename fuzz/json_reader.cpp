// The strict JSON reader: any text, every value of an accepted document
// walked; the pull reader accepts exactly the same texts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "domain/json/cursor.hpp"
#include "domain/json/reader.hpp"

namespace {

// Visits a value and its descendants depth first, calling the accessor that matches each kind. The
// depth check bounds the recursion, with the root at depth 0.
void walk(json::Value v, int depth) {
  if (depth > json::kMaxDepth + 1 || !v.present()) return;
  switch (v.kind()) {
    case json::Kind::boolean: (void)v.boolean(); break;
    case json::Kind::number: (void)v.plain_uint(); break;
    case json::Kind::string: (void)v.text(); break;
    case json::Kind::array:
    case json::Kind::object: {
      // An object's names and values are walked as siblings, so its size counts twice:
      // {"a":1,"b":2} has size 2 and gives four children.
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
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = json::Document::parse(text);
  if (doc) walk(doc->root(), 0);
  json::Cursor cursor(text);
  // Both readers must agree on acceptance. The end is asked for only after one value was skipped,
  // so trailing text counts as a refusal.
  if ((cursor.skip() && cursor.end()) != doc.has_value()) __builtin_trap();
  return 0;
}
