/*
 * Tests the record reader on two small records defined here, one for integer limits and one for
 * optional, defaulted and unknown fields. Their Record specializations list the fields, and that
 * list drives both the object and the array form. Two ways in are covered: parse_arguments
 * followed by from_value, which works on a parsed tree, and from_text, which reads the text
 * directly and adds line and column to its messages. The two treat repeated keys differently: the
 * tree keeps the last value, while the text form refuses a repeated known key.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/json_value.hpp"
#include "records/reader.hpp"
#include "tests/records/read_table.hpp"

namespace {

// A record of every integer width, for the limits.
struct Widths {
  std::uint8_t a = 0;
  std::uint16_t b = 0;
  std::uint32_t c = 0;
  // Its upper limit, 18446744073709551615, does not fit a signed 64-bit integer, so the reader has
  // to keep unsigned values apart.
  std::uint64_t d = 0;
  std::int32_t e = 0;
  std::int64_t f = 0;
};

// A record that skips unknown keys and has an optional and a defaulted field.
struct Loose {
  std::string name;
  std::optional<std::string> note;
  // Starts as true so that a default kept by the reader can be told from a bool that was merely
  // zeroed.
  bool flag = true;
};

}  // namespace

namespace desktop::dto {
// The specializations must be declared before the first from_value or from_text call for these
// types, hence the break in the unnamed namespace.
template <>
struct Record<Widths> {
  static constexpr std::string_view name = "Widths";
  // The order of this tuple is the order of the array elements, and the quoted names are the
  // object keys.
  static constexpr auto fields = std::make_tuple(req("a", &Widths::a), req("b", &Widths::b), req("c", &Widths::c),
                                                 req("d", &Widths::d), req("e", &Widths::e), req("f", &Widths::f));
};
template <>
struct Record<Loose> {
  static constexpr std::string_view name = "Loose";
  // Widths does not set this.
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(req("name", &Loose::name), opt("note", &Loose::note), dflt("flag", &Loose::flag));
};
}  // namespace desktop::dto

namespace {

using desktop::dto::from_text;
using desktop::dto::from_value;
using nlohmann::json;
using records_test::check_rows;

TEST(Reader, IntegerWidthLimits) {
  // Elements are checked from left to right and the first fault is reported: with 256 and -1 in
  // front, 256 is named. Floats are refused even when whole, and are shown without an exponent, so
  // 1.5e9 appears as 1500000000.0.
  check_rows<Widths>({
      {"all at their upper limits", "[255, 65535, 4294967295, 18446744073709551615, 2147483647, 9223372036854775807]",
       ""},
      {"signed lower limits", "[0, 0, 0, 0, -2147483648, -9223372036854775808]", ""},
      {"u8 over", "[256, 0, 0, 0, 0, 0]", "invalid value: integer `256`, expected u8"},
      {"u16 over", "[0, 65536, 0, 0, 0, 0]", "invalid value: integer `65536`, expected u16"},
      {"u64 negative", "[0, 0, 0, -1, 0, 0]", "invalid value: integer `-1`, expected u64"},
      {"i32 under", "[0, 0, 0, 0, -2147483649, 0]", "invalid value: integer `-2147483649`, expected i32"},
      {"i64 over", "[0, 0, 0, 0, 0, 9223372036854775808]",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64 as text", R"([0, 0, 0, 0, 0, "1"])", "invalid type: string \"1\", expected i64"},
      {"i64 whole float", "[0, 0, 0, 0, 0, 1700000000.0]",
       "invalid type: floating point `1700000000.0`, expected i64"},
      {"i64 exponent float", "[0, 0, 0, 0, 0, 1.5e9]", "invalid type: floating point `1500000000.0`, expected i64"},
      {"negative zero float", "[0, 0, 0, 0, 0, -0.0]", "invalid type: floating point `-0.0`, expected i64"},
      {"small float in fixed form", "[1e-7, 0, 0, 0, 0, 0]", "invalid type: floating point `0.0000001`, expected u8"},
      {"huge float in fixed form", "[1e25, 0, 0, 0, 0, 0]",
       "invalid type: floating point `10000000000000000905969664.0`, expected u8"},
      {"bool", "[false, 0, 0, 0, 0, 0]", "invalid type: boolean `false`, expected u8"},
      {"first of two bad elements", "[256, -1, 0, 0, 0, 0]", "invalid value: integer `256`, expected u8"},
  });
}

TEST(Reader, StringsInMessagesAreEscaped) {
  // Control characters without a short escape are shown by code point in hex: byte 0x01 becomes
  // u{1}, and the bytes C2 85, one character, become u{85}. The accented letter and the slash stay
  // as they are.
  auto got = from_value<Widths>(json::array({std::string("a\"b\\c\n\r\t\x01\x7f\xc2\x85 é/"), 0, 0, 0, 0, 0}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "invalid type: string \"a\\\"b\\\\c\\n\\r\\t\\u{1}\\u{7f}\\u{85} é/\", expected u8");
}

// An optional field may be missing from an object but needs its place in an array, while a
// defaulted one may be missing from both. So one element is too few for Loose and two are enough.
TEST(Reader, PresenceRules) {
  check_rows<Loose>({
      {"unknown keys of any kind skipped", R"({"name": "n", "zz": {"deep": [1, 2]}, "aa": null})", ""},
      {"optional absent in object", R"({"name": "n"})", ""},
      {"optional must be in the array", R"(["n"])", "invalid length 1, expected struct Loose with 3 elements"},
      {"defaulted may be left off the array", R"(["n", null])", ""},
      {"null refused where not optional", R"({"name": null})", "invalid type: null, expected a string"},
      {"null refused for a defaulted field", R"({"name": "n", "flag": null})",
       "invalid type: null, expected a boolean"},
  });
  // Reads the short array again to look at the values: the flag keeps its default and the null
  // leaves the note empty.
  auto v = from_value<Loose>(json::parse(R"(["n", null])"));
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->flag);
  EXPECT_FALSE(v->note);
}

// The first value, 5, would be a type error for name, so a successful read shows that the later
// one replaced it before the record was read.
TEST(Reader, ArgumentKeysRepeatedInTextKeepTheLastValue) {
  auto args = desktop::dto::parse_arguments(R"({"name": 5, "name": "later"})");
  ASSERT_TRUE(args) << args.error();
  auto v = from_value<Loose>(*args);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->name, "later");
}

// Faults come in text order, so a wrong first value is reported before the repeat that follows it.
// Columns count bytes from 1: in the row with invalid UTF-8, the byte C3 is column 11 and the byte
// that fails to continue it is 12.
TEST(Reader, TextFormKeepsOrderRefusesRepeatsAndNamesPositions) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"repeated key", "{\"name\": \"a\",\n \"name\": \"b\"}", "duplicate field `name` at line 2 column 7"},
      {"keys in text order: bad value before repeat", "{\"name\": 1, \"name\": \"b\"}",
       "invalid type: integer `1`, expected a string at line 1 column 10"},
      {"missing field at the closing brace", "{\n  \"note\": null\n}", "missing field `name` at line 3 column 1"},
      {"repeated unknown key is skipped", "{\"x\": 1, \"x\": 2, \"name\": \"n\"}", ""},
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"only white space", " \n ", "EOF while parsing a value at line 2 column 1"},
      {"byte-order mark", "\xEF\xBB\xBF{\"name\": \"n\"}", "expected value at line 1 column 1"},
      {"trailing characters", "{\"name\": \"n\"} x", "trailing characters at line 1 column 15"},
      {"unclosed object", "{\"name\": \"n\"", "EOF while parsing an object at line 1 column 12"},
      {"unclosed string", "{\"name\": \"n", "EOF while parsing a string at line 1 column 11"},
      {"invalid UTF-8 in a string", "{\"name\": \"\xC3\x28\"}", "invalid unicode code point at line 1 column 12"},
      {"raw control character", "{\"name\": \"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {"not JSON", "{name: 1}", "key must be a string at line 1 column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = from_text<Loose>(c.text);
    if (*c.message == 0) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.message);
    }
  }
}

TEST(Reader, NestingLimit) {
  auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
  // 128 open levels are allowed and the next one is refused at its own bracket, here column 129.
  EXPECT_TRUE(desktop::dto::parse_arguments(nested(128)));
  auto deep = desktop::dto::parse_arguments(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 129");
  // The outer object uses one level and six columns, so the 128th bracket is the 129th level and
  // stands at column 134. Reading stops there, whatever the remaining depth.
  auto text = desktop::dto::parse_text("{\"a\": " + nested(100000) + "}");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "recursion limit exceeded at line 1 column 134");
}

// The position is that of the first character that cannot follow: in 01 the zero is already a
// complete number, so the 1 at column 8 is the fault.
TEST(Reader, ArgumentTextFaults) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"{\"a\": \"\xFF\"}", "invalid unicode code point at line 1 column 8"},
      {"{\"a\": 1,}", "key must be a string at line 1 column 9"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": tru}", "expected ident at line 1 column 10"},
      {"{\"a\": 01}", "expected `,` or `}` at line 1 column 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = desktop::dto::parse_arguments(c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.message);
  }
  // Thirty digits are too many for a 64-bit integer. The parser does not fail but stores a float,
  // which no longer holds the exact digits.
  auto huge = desktop::dto::parse_arguments("[123456789012345678901234567890]");
  ASSERT_TRUE(huge);
  EXPECT_TRUE((*huge)[0].is_number_float());
}

}  // namespace
