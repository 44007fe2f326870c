/*
 * Checks that product ids are read only from lower-case, hyphenated version 7 UUID text, that
 * printing gives the same text back, and that the byte form follows the version rule too.
 */
#include "domain/kernel/ids.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

using kernel::ids::ProductId;

TEST(Ids, Parse) {
  struct Row {
    const char* name;
    std::string text;
    bool ok;
  };
  // The third group starts with the version digit, 7. The fourth starts with the variant byte,
  // which must lie in 0x80 to 0xbf, so 0x7f and 0xc0 are the nearest values outside.
  const Row rows[] = {
      {"version 7", "018f3a5c-7b2e-7c4d-8e9f-0123456789ab", true},
      {"variant 0xbf", "018f3a5c-7b2e-7c4d-bfff-ffffffffffff", true},
      {"upper-case hex", "018F3A5C-7B2E-7C4D-8E9F-0123456789AB", false},
      {"one upper-case digit", "018f3a5c-7b2e-7c4d-8e9f-0123456789aB", false},
      {"version 4", "018f3a5c-7b2e-4c4d-8e9f-0123456789ab", false},
      {"variant 0x7f", "018f3a5c-7b2e-7c4d-7e9f-0123456789ab", false},
      {"variant 0xc0", "018f3a5c-7b2e-7c4d-c09f-0123456789ab", false},
      {"no hyphens", "018f3a5c7b2e7c4d8e9f0123456789ab", false},
      {"hyphen moved", "018f3a5-c7b2e-7c4d-8e9f-0123456789ab", false},
      {"braces", "{018f3a5c-7b2e-7c4d-8e9f-0123456789ab}", false},
      {"too short", "018f3a5c-7b2e-7c4d-8e9f-0123456789a", false},
      {"trailing space", "018f3a5c-7b2e-7c4d-8e9f-0123456789ab ", false},
      {"non-hex", "018f3a5c-7b2e-7c4d-8e9f-0123456789ag", false},
      {"empty", "", false},
  };
  for (const auto& r : rows) {
    const auto id = ProductId::parse(r.text);
    EXPECT_EQ(id.has_value(), r.ok) << r.name;
    if (id) {
      EXPECT_EQ(id->to_string(), r.text) << r.name;
    }
  }
}

TEST(Ids, BytesAndTags) {
  const auto id = ProductId::parse("018f3a5c-7b2e-7c4d-8e9f-0123456789ab");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->bytes()[0], 0x01);
  EXPECT_EQ(id->bytes()[15], 0xab);
  EXPECT_EQ(ProductId::from_bytes(id->bytes()), id);
  auto v4 = id->bytes();
  // The high half of byte 6 is the version, so 0x7c becomes 0x4c, version 4, which from_bytes()
  // must refuse as parse() does.
  v4[6] = 0x4c;
  EXPECT_FALSE(ProductId::from_bytes(v4));
  struct OtherTag {};
  // Checked at compile time: ids with different tags must not mix.
  static_assert(!std::is_convertible_v<ProductId, kernel::Id<OtherTag>>);
  EXPECT_LT(*id, *ProductId::parse("018f3a5c-7b2e-7c4d-8e9f-0123456789ac"));
}
