/*
 * Checks that text is trimmed at both ends and cut to 120 scalars, and that blank or invalid input
 * gives no value.
 */
#include "domain/kernel/clean_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(CleanText, Table) {
  const std::string a119(119, 'a'), a120(120, 'a'), b10(10, 'b');
  std::string arabic120;  // 120 scalars of two bytes each
  // One scalar over the limit, so the expected 240 bytes are 120 letters.
  for (int k = 0; k < 121; ++k) arabic120 += "\xD8\xB3";
  struct Row {
    const char* name;
    std::string in;
    std::optional<std::string> out;
  };
  // A cut can leave a space at the end, so trimming must also follow it: 119 letters remain.
  const Row rows[] = {
      {"only spaces", "    ", std::nullopt},
      {"empty", "", std::nullopt},
      {"only unicode spaces", "\xC2\xA0\xE3\x80\x80\n", std::nullopt},
      {"outer trimmed", "  casse carton \t", "casse carton"},
      {"inner kept", "a  \n b", "a  \n b"},
      {"130 letters cut", std::string(130, 'a'), a120},
      {"120 letters kept", a120, a120},
      {"cut ends on a space", a119 + " " + b10, a119},
      {"cut counts scalars", arabic120, arabic120.substr(0, 240)},
      {"invalid utf-8", "ab\xFF", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(kernel::clean_text(r.in), r.out) << r.name;
}
