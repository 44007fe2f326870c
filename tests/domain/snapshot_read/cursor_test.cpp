// The pull reader against the tree reader: the same texts accepted, the same
// strings and integers read, the same records.
#include "domain/json/cursor.hpp"
#include "domain/json/reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The innermost pair is empty: nested(2) is [[]], two levels deep.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(JsonCursor, AcceptsWhatTheTreeReaderAccepts) {
  // No outcome is written here, since the tree reader decides each one. The nesting cases reach
  // 127, 128 and 129 levels: three objects and an array around nested(124) make 128. The text with
  // a NUL byte passes its length, 6, because a plain C string would end at the NUL and lose the
  // closing quote.
  const std::string cases[] = {
      "{}", " [1, -2.5e3, true, false, null, \"x\"] ", "\"\\u00e9\\ud83d\\ude00\\/\"", "\"caf\xC3\xA9\"",
      nested(127), "{\"a\":" + nested(126) + "}", nested(128), "{\"a\":" + nested(127) + "}",
      "{\"a\":{\"b\":[{\"c\":" + nested(124) + "}]}}", "{\"a\":{\"b\":[{\"c\":" + nested(125) + "}]}}",
      "", "   ", "{} {}", "{}x", "[1,]", "{\"a\":1,}", "{a:1}", "{\"a\" 1}", "{\"a\":}", "[01]", "[1.]", "[.5]",
      "[1e]", "[1e+]", "[1E-2]", "[+1]", "[-]", "[tru]", "[nul]", "[NaN]", "[1 2]", "{\"a\":1 \"b\":2}",
      "\"tab\tinside\"", "\"\\x\"", "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\\ud800\"", "\"\\ud800\\u0041\"",
      "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "\"\xE2\x82\\n\"", "\"open",
      "\"esc\\", "['x']", "[\"a\\\"b\", {\"\\u0041\": [null]}]", std::string("\"nul\0\"", 6), "{\"\":0}",
  };
  for (const std::string& text : cases) {
    json::Cursor cursor(text);
    const bool skipped = cursor.skip();
    // Skipping reads a single value, so whatever follows it, as in "{} {}", is for end() to
    // refuse.
    EXPECT_EQ(skipped && cursor.end(), json::Document::parse(text).has_value()) << text;
    // Checked after end(), so leftover text alone must not put the cursor in the failed state.
    EXPECT_EQ(cursor.failed(), !skipped) << text;
  }
}

TEST(JsonCursor, ReadsTextsAndPlainIntegers) {
  const std::string_view texts[] = {R"("a\"b\\c\n\u00e9\ud83d\ude00")", "\"caf\xC3\xA9\"", "\"plain\"",
                                    R"("\/\b\f\r\t")"};
  for (const std::string_view text : texts) {
    auto doc = json::Document::parse(text);
    ASSERT_TRUE(doc) << text;
    json::Cursor cursor(text);
    std::string_view out;
    // The view is compared while both the cursor and the document are alive, so it may point into
    // either.
    EXPECT_TRUE(cursor.text(out) && cursor.end()) << text;
    EXPECT_EQ(out, doc->root().text());
  }
  struct Uint {
    const char* text;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
  };
  // An empty value means refusal. The bound is inclusive: 5 passes with max 5 and 6 does not. 2^64
  // must not wrap to 0, and 1e2 is refused although 100 is below 500, because only plain digits
  // count.
  const Uint uints[] = {{"0", 5, 0},
                        {"18446744073709551615", UINT64_MAX, UINT64_MAX},
                        {"18446744073709551616", UINT64_MAX, {}},
                        {"-0", 5, {}},
                        {"1.0", 5, {}},
                        {"1e2", 500, {}},
                        {"6", 5, {}},
                        {"5", 5, 5},
                        {"\"5\"", 5, {}}};
  for (const Uint& u : uints) {
    json::Cursor cursor(u.text);
    std::uint64_t out = 0;
    const bool ok = cursor.uint(u.max, out);
    EXPECT_EQ(ok ? std::optional(out) : std::nullopt, u.value) << u.text;
    // Well-formed values of the wrong kind or size fail the cursor too, such as 6 over a max of 5
    // or the string "5".
    EXPECT_EQ(cursor.failed(), !ok) << u.text;
  }
}

TEST(JsonCursor, RecordsAsTheTreeReaderReadsThem) {
  static constexpr std::string_view names[] = {"min", "unit", "note"};
  struct Case {
    const char* text;
    // A bit mask over names: bit i lets names[i] be absent, so 4 makes only note optional.
    std::uint32_t optional;
  };
  const Case cases[] = {
      {R"({"min":"1","unit":"2","note":"n"})", 0},
      {R"({"note":"n","unit":"2","min":"1","extra":{"deep":[1,{}]}})", 0},
      {R"({"min":"1","unit":"2","extra":[1,]})", 4},
      {R"(["1","2","n"])", 0},
      {R"({"min":"1","unit":"2"})", 0},
      {R"({"min":"1","unit":"2"})", 4},
      {R"({"min":"1","min":"1","unit":"2","note":"n"})", 0},
      {R"({"x":1,"x":2,"min":"1","unit":"2","note":"n"})", 0},
      {R"({"Min":"1","unit":"2","note":"n"})", 0},
      {R"({"\u006din":"1","unit":"2","note":"n"})", 0},
      {R"(["1","2"])", 4},
      {R"(["1","2","n","x"])", 0},
      {R"(["1",2,"n"])", 0},
      {R"({"min":1,"unit":"2","note":"n"})", 0},
      {R"("1")", 0},
      {R"(null)", 0},
  };
  for (const Case& c : cases) {
    auto doc = json::Document::parse(c.text);
    json::Value out[3];
    // The test of doc comes first because a text that did not parse has no root to read.
    bool tree = doc && json::record(doc->root(), names, out, c.optional);
    std::string tree_texts[3];
    // Stops at the first member that is not a string. An absent optional member keeps its empty
    // text, which the pulled text must match.
    for (int i = 0; i < 3 && tree; ++i) tree = !out[i].present() || json::read_text(out[i], tree_texts[i]);

    json::Cursor cursor(c.text);
    std::string texts[3];
    // The callback gets the place in names, not the place in the text, so members in another order
    // still land in the right slot.
    const bool pulled =
        json::record(cursor, names, [&](std::size_t i) { return cursor.text(texts[i]); }, c.optional) && cursor.end();
    EXPECT_EQ(pulled, tree) << c.text;
    // Texts are compared only after success, since a pull that failed halfway may have filled some
    // of them.
    if (pulled && tree) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(texts[i], tree_texts[i]) << c.text;
    }
  }
}
