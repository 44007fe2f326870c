/*
 * Checks JSON parsing, the typed readers built on top of it and the string writer. Texts go
 * through Document::parse(), then values are reached from root() with first() and next() and
 * handed to the readers, which report a mismatch through their result. The last test sends the
 * writer's output back through the parser.
 */
#include "domain/json/reader.hpp"
#include "domain/json/writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Arrays inside one another, so nested(2) is [[]].
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(JsonReader, WhatParses) {
  struct Case {
    std::string text;
    bool ok;
  };
  // At most 127 containers may be open at once, objects included: an object around nested(126)
  // passes, around nested(127) it does not. Surrogate escapes must come as a high and low pair in
  // that order, and raw bytes must be valid UTF-8, so F4 90 80 80, beyond U+10FFFF, is refused.
  const Case cases[] = {
      {"{}", true},
      {" [1, -2.5e3, true, false, null, \"x\"] ", true},
      {"\"\\u00e9\\ud83d\\ude00\\/\"", true},
      {"\"caf\xC3\xA9\"", true},
      {nested(127), true},
      {"{\"a\":" + nested(126) + "}", true},
      {nested(128), false},
      {"{\"a\":" + nested(127) + "}", false},
      {"", false},
      {"   ", false},
      {"{} {}", false},
      {"{}x", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"{a:1}", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1e]", false},
      {"[+1]", false},
      {"[tru]", false},
      {"[NaN]", false},
      {"\"tab\tinside\"", false},
      {"\"\\x\"", false},
      {"\"\\ud800\"", false},
      {"\"\\udc00\\ud800\"", false},
      {"\"\xC0\xAF\"", false},      // overlong
      {"\"\xED\xA0\x80\"", false},  // surrogate in UTF-8
      {"\"\xF4\x90\x80\x80\"", false},
      {"\"\xE2\x82\"", false},      // cut short
      {"\"open", false},
      {"['x']", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::Document::parse(c.text).has_value(), c.ok) << c.text;
  }
}

TEST(JsonReader, DecodesTextsAndPlainIntegers) {
  auto doc = json::Document::parse(
      R"(["a\"b\\c\n\u00e9\ud83d\ude00", 0, 18446744073709551615, 18446744073709551616, -0, 1.0, 1e2, 42])");
  ASSERT_TRUE(doc);
  json::Value v = doc->root().first();
  EXPECT_EQ(v.text(), "a\"b\\c\n\xC3\xA9\xF0\x9F\x98\x80");
  // One entry for each number after the leading text. A plain integer has digits only and fits 64
  // bits, so -0, 1.0 and 1e2 parse as numbers but give no value.
  const std::optional<std::uint64_t> expect[] = {0, UINT64_MAX, std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, 42};
  for (const auto& e : expect) {
    v = v.next();
    ASSERT_TRUE(v.is(json::Kind::number));
    EXPECT_EQ(v.plain_uint(), e);
  }
}

TEST(JsonReader, RecordsInObjectOrArrayForm) {
  static constexpr std::string_view names[] = {"min", "unit", "note"};
  struct Case {
    const char* text;
    // A bit mask over the positions in names: 4 is bit 2, which lets note be absent.
    std::uint32_t optional;
    bool ok;
  };
  // Object members may come in any order and unknown ones are skipped, but a repeated one is
  // refused. The array form goes by position and needs its full length, even when the mask makes
  // the last entry optional.
  const Case cases[] = {
      {R"({"min":"1","unit":"2","note":"n"})", 0, true},
      {R"({"note":"n","unit":"2","min":"1","extra":{"deep":[1,{}]}})", 0, true},
      {R"(["1","2","n"])", 0, true},
      {R"({"min":"1","unit":"2"})", 0, false},
      {R"({"min":"1","unit":"2"})", 4, true},
      {R"({"min":"1","min":"1","unit":"2","note":"n"})", 0, false},
      {R"({"Min":"1","unit":"2","note":"n"})", 0, false},
      {R"(["1","2"])", 4, false},
      {R"(["1","2","n","x"])", 0, false},
      {R"("1")", 0, false},
      {R"(null)", 0, false},
  };
  for (const Case& c : cases) {
    auto doc = json::Document::parse(c.text);
    ASSERT_TRUE(doc) << c.text;
    json::Value out[3];
    const bool ok = json::record(doc->root(), names, out, c.optional);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok && out[0].present()) {
      std::string min;
      EXPECT_TRUE(json::read_text(out[0], min));
      EXPECT_EQ(min, "1") << c.text;
    }
  }
}

TEST(JsonReader, WordsAndAlternatives) {
  static constexpr std::string_view words[] = {"block", "approve", "allow"};
  struct Case {
    const char* text;
    std::optional<std::size_t> word;
  };
  // The result is the index in words. Besides a string, an object with a single member whose value
  // is null is accepted, so {"allow":null} gives 2.
  const Case cases[] = {
      {R"("approve")", 1},        {R"({"allow":null})", 2}, {R"("Allow")", std::nullopt},
      {R"({"allow":1})", std::nullopt}, {R"({"allow":null,"block":null})", std::nullopt},
      {R"({})", std::nullopt},    {R"(["block"])", std::nullopt}, {R"("other")", std::nullopt},
  };
  for (const Case& c : cases) {
    auto doc = json::Document::parse(c.text);
    ASSERT_TRUE(doc) << c.text;
    EXPECT_EQ(json::read_word(doc->root(), words), c.word) << c.text;
  }
}

TEST(JsonReader, ScalarReaders) {
  auto doc = json::Document::parse(R"([256, 255, "x", true, ["a","b"], ["a"], ["a",1], null])");
  ASSERT_TRUE(doc);
  json::Value v = doc->root().first();
  std::uint64_t n = 0;
  // 256 is one above the limit passed in.
  EXPECT_FALSE(json::read_uint(v, 255, n));
  v = v.next();
  EXPECT_TRUE(json::read_uint(v, 255, n));
  EXPECT_EQ(n, 255u);
  v = v.next();
  EXPECT_FALSE(json::read_uint(v, 255, n));
  bool flag = false;
  EXPECT_FALSE(json::read_flag(v, flag));
  v = v.next();
  EXPECT_TRUE(json::read_flag(v, flag));
  EXPECT_TRUE(flag);
  std::string a, b;
  v = v.next();
  EXPECT_TRUE(json::read_pair(v, a, b));
  EXPECT_EQ(a + b, "ab");
  v = v.next();
  EXPECT_FALSE(json::read_pair(v, a, b));
  v = v.next();
  EXPECT_FALSE(json::read_pair(v, a, b));
  v = v.next();
  EXPECT_FALSE(json::read_list(v, [](json::Value) { return true; }));  // null is not a list
}

TEST(JsonWriter, EscapesOnlyWhatMustBe) {
  std::string out;
  // The length counts bytes: the accented letter takes two of the twelve.
  json::append_string(out, std::string("a\"b\\c\n\t\x01\x1f/\xC3\xA9", 12));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\t\\u0001\\u001f/\xC3\xA9\"");
  // Round trip through the reader.
  auto doc = json::Document::parse(out);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root().text(), std::string_view("a\"b\\c\n\t\x01\x1f/\xC3\xA9", 12));
}
