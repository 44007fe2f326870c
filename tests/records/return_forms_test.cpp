/*
 * Pins how return forms and their lines are read from JSON: what a good object or array turns
 * into, and the exact wording of each refusal. Good inputs go through check_reads, which is given
 * an input and the compact text expected back, so one constant can serve both spellings of the
 * same form. Bad inputs go through check_rows with the error text expected. The last test sends a
 * form through read_argument, where the argument and command names come in front of the reader's
 * own message.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/argument.hpp"
#include "records/return_forms.hpp"
#include "tests/records/form_table.hpp"
#include "tests/records/read_table.hpp"

namespace {

using namespace desktop::dto;
using nlohmann::json;
using records_test::check_reads;
using records_test::check_rows;

// Keys stand in field order here. The qty of two spaces must come back untrimmed, and 4294967295
// is the largest u32.
const char* kReturn =
    R"({"command":"c","sale":"s","reason":"cassé","amount":"120.00","refund":"cash",)"
    R"("lines":[{"line":0,"qty":"2","returned":true},{"line":4294967295,"qty":"  ","returned":false}],)"
    R"("at_unix_secs":1700000000})";

TEST(ReturnForms, ObjectAndArrayReadTheSame) {
  // The second line of the object row has its keys shuffled, yet the same text is expected, so
  // output order follows the form and not the input. The last row takes the smallest i64 and empty
  // strings.
  check_reads<ReturnFormDto>({
      {"object", R"({"command": "c", "sale": "s", "reason": "cassé", "amount": "120.00", "refund": "cash",
           "lines": [{"line": 0, "qty": "2", "returned": true}, {"returned": false, "qty": "  ", "line": 4294967295}],
           "at_unix_secs": 1700000000})",
       kReturn},
      {"array, lines as arrays", R"(["c", "s", "cassé", "120.00", "cash", [[0, "2", true], [4294967295, "  ", false]],
           1700000000])",
       kReturn},
      {"negative instant and no lines read", R"(["", "", "", "0", "Cash", [], -9223372036854775808])",
       R"({"command":"","sale":"","reason":"","amount":"0","refund":"Cash","lines":[],)"
       R"("at_unix_secs":-9223372036854775808})"},
  });
}

TEST(ReturnForms, RefusalTexts) {
  const char* keys = "expected one of `command`, `sale`, `reason`, `amount`, `refund`, `lines`, `at_unix_secs`";
  const std::string unknown = std::string("unknown field `Lines`, ") + keys;
  // Many rows also lack required keys, so they show that an unknown key or a wrong type is
  // reported before a missing field. With both reason and lines absent, only the first in field
  // order is named. A number written with a point or an exponent is a float even when whole, so
  // 1700000000.0 is refused. 9223372036854775808 is one above the i64 maximum and gives "invalid
  // value" instead of "invalid type".
  check_rows<ReturnFormDto>({
      {"lacking reason and lines",
       R"({"command": "c", "sale": "s", "amount": "1", "refund": "none", "at_unix_secs": 0})",
       "missing field `reason`"},
      {"unknown key by case", R"({"Lines": []})", unknown.c_str()},
      {"instant as digits text", R"({"at_unix_secs": "1700000000"})",
       "invalid type: string \"1700000000\", expected i64"},
      {"instant with exponent", R"({"at_unix_secs": 1.5e9})",
       "invalid type: floating point `1500000000.0`, expected i64"},
      {"instant as whole float", R"({"at_unix_secs": 1700000000.0})",
       "invalid type: floating point `1700000000.0`, expected i64"},
      {"instant beyond i64", R"({"at_unix_secs": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"lines null", R"({"lines": null})", "invalid type: null, expected a sequence"},
      {"six elements", R"(["c", "s", "r", "1", "cash", []])",
       "invalid length 6, expected struct ReturnFormDto with 7 elements"},
      {"eight elements", R"(["c", "s", "r", "1", "cash", [], 0, 0])",
       "invalid length 8, expected fewer elements in array"},
      {"command as a list", "[[]]", "invalid type: sequence, expected a string"},
      {"a number", "5", "invalid type: integer `5`, expected struct ReturnFormDto"},
  });
  // -1 and 4294967296 lie just outside u32. Too few elements names the struct and its size, while
  // too many does not.
  check_rows<ReturnLineDto>({
      {"line -1", R"({"line": -1})", "invalid value: integer `-1`, expected u32"},
      {"line 4294967296", R"({"line": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"line 1.5", R"({"line": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {"line as text", R"({"line": "1"})", "invalid type: string \"1\", expected u32"},
      {"returned as text", R"({"line": 1, "qty": "1", "returned": "true"})",
       "invalid type: string \"true\", expected a boolean"},
      {"key product", R"({"line": 1, "product": "p"})",
       "unknown field `product`, expected one of `line`, `qty`, `returned`"},
      {"first missing", R"({"returned": true})", "missing field `line`"},
      {"two elements", R"([0, "1"])", "invalid length 2, expected struct ReturnLineDto with 3 elements"},
      {"four elements", R"([0, "1", true, 1])", "invalid length 4, expected fewer elements in array"},
  });
}

TEST(ReturnForms, ThroughTheArgumentEntry) {
  // The bad float sits inside a line, but the message names only the argument, with no path to the
  // line or its field.
  auto got = read_argument<ReturnFormDto>(
      "hub_return_sale", "form",
      json::parse(R"({"form": ["c", "s", "r", "1", "cash", [{"line": 1.5, "qty": "1", "returned": true}], 0]})"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "invalid args `form` for command `hub_return_sale`: invalid type: floating point `1.5`, expected u32");
}

}  // namespace
