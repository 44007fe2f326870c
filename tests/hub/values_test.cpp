// Stored text forms, the business day and the posted-text checks.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "hub/values.hpp"

namespace hub {
namespace {

TEST(BusinessDay, BoundaryIsAt2300Utc) {
  constexpr std::int64_t kHour = 3'600'000;
  constexpr std::int64_t kDay = 24 * kHour;
  struct Case {
    const char* label;
    std::int64_t ms;
    std::int32_t day;
  };
  const Case cases[] = {
      {"epoch", 0, 0},
      {"1 ms before 23:00 UTC 1970-01-01", 23 * kHour - 1, 0},
      {"23:00 UTC 1970-01-01", 23 * kHour, 1},
      {"23:00 UTC 1969-12-31", -kHour, 0},
      {"1 ms before 23:00 UTC 1969-12-31", -kHour - 1, -1},
      {"one day before the epoch at UTC", -kDay, -1},
      {"2025-03-31 22:59:59.999 UTC", 1743461999999, 20178},
      {"2025-03-31 23:00 UTC", 1743462000000, 20179},
      {"far future saturates", INT64_MAX, 2147483647},
      {"far past saturates", INT64_MIN, 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(day_of_ms(c.ms), c.day) << c.label;
}

TEST(TextForms, DaysIdsQuantitiesAmountsAndJson) {
  EXPECT_EQ(day_text(0), "1970-01-01");
  EXPECT_EQ(day_text(-719162), "0001-01-01");
  EXPECT_EQ(day_text(20154), "2025-03-07");
  std::array<std::uint8_t, 16> bytes{};
  for (std::uint8_t i = 0; i < 16; ++i) bytes[i] = i;
  EXPECT_EQ(id_text(bytes), "00010203-0405-0607-0809-0a0b0c0d0e0f");
  bytes.fill(0xAB);
  EXPECT_EQ(id_text(bytes), "abababab-abab-abab-abab-abababababab");
  EXPECT_EQ(qty_text(kernel::Qty{1500}), "1.5");
  EXPECT_EQ(qty_text(kernel::Qty{-2000}), "-2");

  const auto dzd = kernel::money::Currency::make("DZD", 2);
  ASSERT_TRUE(dzd);
  EXPECT_EQ(json_text(money_json(kernel::money::Money{1250, *dzd})), R"({"amount":"12.50","currency":"DZD"})");
  EXPECT_EQ(json_text(nlohmann::json{{"z", 1}, {"a", {{"y", true}, {"b", nullptr}}}}), R"({"a":{"b":null,"y":true},"z":1})");
}

TEST(PostedTexts, ControlAndHiddenCharacters) {
  struct Case {
    const char* label;
    std::string text;
    bool control, hidden;
  };
  const Case cases[] = {
      {"plain Arabic and French", "Épicerie \u0627\u0644\u0646\u0648\u0631", false, false},
      {"empty", "", false, false},
      {"tab", "a\tb", true, true},
      {"NUL", std::string("a\0b", 3), true, true},
      {"DEL", "a\x7f", true, true},
      {"U+0085", "a\u0085", true, true},
      {"U+009F", "a\u009f", true, true},
      {"no-break space U+00A0", "a\u00a0b", false, false},
      {"left-to-right mark U+200E", "a\u200eb", false, true},
      {"zero-width space U+200B", "\u200b", false, true},
      {"override U+202E", "\u202e", false, true},
      {"isolate U+2067", "\u2067", false, true},
      {"U+2065 is not an isolate", "\u2065", false, false},
      {"U+2029 is not hidden", "\u2029", false, false},
      {"byte-order mark", "\ufeffx", false, true},
      {"invalid byte is no character", "a\xff" "b", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_control_chars(c.text), c.control) << c.label;
    EXPECT_EQ(has_hidden_chars(c.text), c.hidden) << c.label;
  }
}

TEST(PostedTexts, CleanTextCollapsesWhiteSpace) {
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"blanks only", " \t\n\u3000", ""},
      {"outer and inner runs", "  Dépôt   nord \t ", "Dépôt nord"},
      {"NEL, NBSP, narrow NBSP, ideographic space", "a\u0085b\u00A0c\u202Fd\u3000e", "a b c d e"},
      {"line and paragraph separators", "a\u2028\u2029b", "a b"},
      {"zero-width space is no white space", "a\u200Bb", "a\u200Bb"},
      {"control that is no white space is kept", "a\u0001b", "a\u0001b"},
      {"Arabic words", " مخزن  الشاحنة ", "مخزن الشاحنة"},
      {"invalid byte kept inside a word", "a\xFF b", "a\xFF b"},
      {"nothing is cut", std::string(300, 'x'), std::string(300, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_text(c.in), c.out) << c.label;
}

}  // namespace
}  // namespace hub
