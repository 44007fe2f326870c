/*
 * Writes one text at a time as the value of key k and compares the whole output and the failure
 * flag. Quotes, backslashes and control bytes below 0x20 are escaped, while 0x7F and valid UTF-8
 * pass unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/writer.hpp"

namespace {

TEST(RecordsJsonWriter, TextsWrittenAsTheyStandOrEscaped) {
  struct Case {
    std::string text;
    std::string written;
    // Invalid UTF-8 sets the flag, yet its bytes still reach the output.
    bool failed;
  };
  const Case cases[] = {
      {"", R"("")", false},
      {"019ad000-0000-7000-8000-000000000001", R"("019ad000-0000-7000-8000-000000000001")", false},
      {"a\"b\\c", R"("a\"b\\c")", false},
      {std::string("\n\t\x01\x1f\x7f", 5), "\"\\n\\t\\u0001\\u001f\x7f\"", false},
      {"Eau minérale", "\"Eau minérale\"", false},
      {"مياه \"1\"", "\"مياه \\\"1\\\"\"", false},
      {"ab\xff", "\"ab\xff\"", true},
      {"\xC3\x28", "\"\xC3\x28\"", true},
  };
  for (const auto& c : cases) {
    desktop::dto::JsonWriter w;
    w.begin_object();
    w.key("k");
    w.string(c.text);
    w.end_object();
    EXPECT_EQ(w.failed(), c.failed) << c.text;
    EXPECT_EQ(w.take(), "{\"k\":" + c.written + "}") << c.text;
  }
}

}  // namespace
