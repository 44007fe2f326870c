// JSON string writing, which passes over plain bytes eight at a time,
// against the byte-by-byte writing: every byte value at every place of
// texts up to two blocks long, and long texts mostly plain with escapes,
// quotes, backslashes and bytes above 0x7f here and there.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domain/json/writer.hpp"

namespace {

std::string one_by_one(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  return out + "\"";
}

std::string written(std::string_view text) {
  std::string out = "x";  // after something already written
  json::append_string(out, text);
  return out.substr(1);
}

}  // namespace

TEST(JsonString, BlocksAsBytes) {
  for (std::size_t size = 1; size <= 17; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(byte);
        ASSERT_EQ(written(text), one_by_one(text)) << "size " << size << " byte " << byte << " at " << at;
      }
    }
  }
  const std::string rare = "\"\\\n\t\x01\x1f\x7f\x80\xc3\xa9\xff ";
  for (unsigned seed = 1; seed <= 2000; ++seed) {
    std::mt19937 random(seed);
    std::string text(random() % 80, ' ');
    for (auto& c : text) {
      c = random() % 10 == 0 ? rare[random() % rare.size()] : static_cast<char>(0x20 + random() % 0x5f);
    }
    ASSERT_EQ(written(text), one_by_one(text)) << "seed " << seed;
  }
}
