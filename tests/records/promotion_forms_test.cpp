/*
 * Checks how promotions and variant labels are read from JSON objects and arrays. Rows that read
 * are compared through the text written back, rows that fail through the exact message. Promotions
 * need all eight fields, while a label needs its fr text and fills in an empty ar. The last test
 * reads a whole list of labels through read_argument, where one bad element fails the list.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/argument.hpp"
#include "records/promotion_forms.hpp"
#include "tests/records/form_table.hpp"
#include "tests/records/read_table.hpp"

namespace {

using namespace desktop::dto;
using nlohmann::json;
using records_test::check_reads;
using records_test::check_rows;

// The tail of the unknown-key message, with the keys in declaration order; adding or moving a
// field changes this text.
const char* kPromotionKeys = "expected one of `id`, `product`, `level`, `buy`, `free`, `from`, `until`, `active`";

// Reading settles types and presence, not meaning: the array row keeps a free quantity of -1 and
// an end date before the start date.
TEST(PromotionForms, Promotion) {
  check_reads<PromotionDto>({
      {"object, rule with no end", R"({"id": "", "product": "p", "level": "u", "buy": "10", "free": "1",
           "from": "2025-01-01", "until": "", "active": true})",
       R"({"id":"","product":"p","level":"u","buy":"10","free":"1","from":"2025-01-01","until":"","active":true})"},
      {"array of eight, content not checked", R"(["x", "p", "u", "0", "-1", "2025-02-01", "2025-01-01", false])",
       R"({"id":"x","product":"p","level":"u","buy":"0","free":"-1","from":"2025-02-01","until":"2025-01-01","active":false})"},
  });
  // Kept in a named variable because the row stores just the pointer from c_str(), which must stay
  // valid until check_rows has finished.
  const std::string name = std::string("unknown field `name`, ") + kPromotionKeys;
  check_rows<PromotionDto>({
      {"without until",
       R"({"id": "", "product": "p", "level": "u", "buy": "1", "free": "1", "from": "f", "active": true})",
       "missing field `until`"},
      {"buy a number", R"({"buy": 10})", "invalid type: integer `10`, expected a string"},
      {"active 1", R"({"active": 1})", "invalid type: integer `1`, expected a boolean"},
      {"extra key name with others missing", R"({"name": "Promo", "id": ""})", name.c_str()},
      {"seven elements", R"(["", "p", "u", "1", "1", "f", ""])",
       "invalid length 7, expected struct PromotionDto with 8 elements"},
      {"nine elements", R"(["", "p", "u", "1", "1", "f", "", true, 0])",
       "invalid length 9, expected fewer elements in array"},
      {"id null", R"({"id": null})", "invalid type: null, expected a string"},
  });
}

// An empty fr is a value and reads; a missing fr is an error. The ar text may be left out in both
// forms, so arrays of one or two strings are accepted.
TEST(PromotionForms, VariantLabel) {
  check_reads<VariantLabelDto>({
      {"object with fr only", R"({"fr": "XL"})", R"({"fr":"XL","ar":""})"},
      {"array of one", R"(["XL"])", R"({"fr":"XL","ar":""})"},
      {"array of two", R"(["Rouge", "أحمر"])", R"({"fr":"Rouge","ar":"أحمر"})"},
      {"empty fr reads", R"({"fr": "", "ar": " "})", R"({"fr":"","ar":" "})"},
  });
  check_rows<VariantLabelDto>({
      {"empty array", "[]", "invalid length 0, expected struct VariantLabelDto with 2 elements"},
      {"three", R"(["a", "b", "c"])", "invalid length 3, expected fewer elements in array"},
      {"ar only", R"({"ar": "b"})", "missing field `fr`"},
      {"extra key size", R"({"fr": "a", "size": "XL"})", "unknown field `size`, expected `fr` or `ar`"},
      {"ar null", R"({"fr": "a", "ar": null})", "invalid type: null, expected a string"},
      {"a bare string", R"("XL")", "invalid type: string \"XL\", expected struct VariantLabelDto"},
  });
}

TEST(PromotionForms, LabelsArgument) {
  // Takes the full argument object; the model key next to the labels does not affect the result.
  auto labels = [](const char* args) {
    return read_argument<std::vector<VariantLabelDto>>("hub_create_variants", "labels", json::parse(args));
  };
  EXPECT_EQ(labels(R"({"model": "m", "labels": {"fr": "XL"}})").error(),
            "invalid args `labels` for command `hub_create_variants`: invalid type: map, expected a sequence");
  // The first label is fine, yet no partial list is returned, and the message does not say which
  // element was at fault.
  EXPECT_EQ(labels(R"({"model": "m", "labels": [{"fr": "S"}, {"fr": "M", "size": 1}]})").error(),
            "invalid args `labels` for command `hub_create_variants`: unknown field `size`, expected `fr` or `ar`");
  auto empty = labels(R"({"model": "m", "labels": []})");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  // Elements are read one by one, so an object and an array can stand in the same list.
  auto two = labels(R"({"model": "m", "labels": [{"fr": "S"}, ["M", "م"]]})");
  ASSERT_TRUE(two) << two.error();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].ar, "");
  EXPECT_EQ((*two)[1].ar, "م");
}

}  // namespace
