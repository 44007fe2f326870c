/*
 * Pins down how JSON command arguments become catalogue form records: the object and array shapes
 * that read, the defaults that fill gaps, and the exact text of refusals. Rows given to
 * check_reads pair an input with the JSON expected after reading, and rows given to check_rows
 * pair an input with the expected error. Pairs and triples inside a form go through from_value
 * directly, wrapped in an otherwise valid product. The last test enters through read_argument,
 * which puts the argument and command names in front of the reader's message. Tests share only
 * constant texts, so their order does not matter.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/argument.hpp"
#include "records/catalogue_forms.hpp"
#include "tests/records/form_table.hpp"
#include "tests/records/read_table.hpp"

namespace {

using namespace desktop::dto;
using nlohmann::json;
using records_test::check_reads;
using records_test::check_rows;

// These eleven names stand in the order of the form's array positions, `id` first and `opened`
// last. The whole list is part of the compared error, so adding, renaming or moving a field means
// changing this text too.
const char* kProductKeys =
    "expected one of `id`, `name_fr`, `name_ar`, `vat`, `decimal`, `levels`, `prices`, `extra_barcodes`, `minimum`, "
    "`returnables`, `opened`";

// Tables take the result through c_str(), so the returned string has to live until the check_rows
// call that uses it is over.
std::string product_unknown(const char* key) { return std::string("unknown field `") + key + "`, " + kProductKeys; }

// The seven leading elements of a product form: a new product, one level, one price.
#define SEVEN R"(null, "Eau", "ماء", "std", false, [["u", "1", "613"]], [["u", "1", "30.00"]])"

// The expected form after reading: members come out in declaration order, levels and prices as
// objects even if they came in as arrays. A missing `id` is written as null, while a missing
// `opened` is left out altogether.
const char* kNewProduct =
    R"({"id":null,"name_fr":"Eau","name_ar":"ماء","vat":"std","decimal":false,)"
    R"("levels":[{"code":"u","per":"1","barcode":"613"}],"prices":[{"level":"u","min":"1","unit":"30.00"}],)"
    R"("extra_barcodes":[],"minimum":"","returnables":[]})";

// Four spellings of one product must end in the same text, kNewProduct. An array may stop after
// its seventh element because the last four fields have defaults.
TEST(CatalogueForms, ProductReadsWithItsDefaults) {
  // Values are kept as given: " 2.5 " keeps its blanks, an empty `id` stays "" instead of turning
  // into null, and a count of -3 or 9223372036854775807, the largest i64, passes. Level and price
  // entries may be objects or arrays in either kind of form.
  check_reads<ProductFormDto>({
      {"object without the defaulted keys and id",
       R"({"name_fr": "Eau", "name_ar": "ماء", "vat": "std", "decimal": false,
           "levels": [{"code": "u", "per": "1", "barcode": "613"}], "prices": [{"level": "u", "min": "1", "unit": "30.00"}]})",
       kNewProduct},
      {"id null reads as no id", R"({"id": null, "name_fr": "Eau", "name_ar": "ماء", "vat": "std", "decimal": false,
           "levels": [["u", "1", "613"]], "prices": [["u", "1", "30.00"]]})",
       kNewProduct},
      {"array of seven", "[" SEVEN "]", kNewProduct},
      {"opened null reads as none", "[" SEVEN R"(, [], "", [], null])", kNewProduct},
      {"array of eight", "[" SEVEN R"(, [["614", "u"]]])",
       R"({"id":null,"name_fr":"Eau","name_ar":"ماء","vat":"std","decimal":false,)"
       R"("levels":[{"code":"u","per":"1","barcode":"613"}],"prices":[{"level":"u","min":"1","unit":"30.00"}],)"
       R"("extra_barcodes":[["614","u"]],"minimum":"","returnables":[]})"},
      {"array of ten; counts any integer",
       "[" SEVEN R"(, [], " 2.5 ", [["u", "r", -3], ["u", "r", 9223372036854775807]]])",
       R"({"id":null,"name_fr":"Eau","name_ar":"ماء","vat":"std","decimal":false,)"
       R"("levels":[{"code":"u","per":"1","barcode":"613"}],"prices":[{"level":"u","min":"1","unit":"30.00"}],)"
       R"("extra_barcodes":[],"minimum":" 2.5 ","returnables":[["u","r",-3],["u","r",9223372036854775807]]})"},
      {"empty id stays a text", R"({"id": "", "name_fr": "", "name_ar": "", "vat": "", "decimal": true,
           "levels": [], "prices": [], "returnables": [["pack", "r", 0]]})",
       R"({"id":"","name_fr":"","name_ar":"","vat":"","decimal":true,"levels":[],"prices":[],)"
       R"("extra_barcodes":[],"minimum":"","returnables":[["pack","r",0]]})"},
  });
}

// Fixes the order of checks as well as the wording. A wrong value is reported though required keys
// are absent, as with {"decimal": null}, and an unknown key is reported before a missing one.
TEST(CatalogueForms, ProductRefusalTexts) {
  // Named locals keep the characters alive while the table below points into them.
  const std::string barcodes = product_unknown("barcodes");
  const std::string capital = product_unknown("Name_fr");
  const std::string zz = product_unknown("zz");
  // Leaving `id` out of an array shifts everything by one: "Eau" is taken as `id`, the Arabic name
  // as `name_fr`, "std" as `name_ar`, and false lands on `vat`, which wants a string. Defaults
  // cover absent keys only, so null is refused for `minimum`, `extra_barcodes` and `returnables`.
  // With both names and `decimal` present, `vat` is named as missing ahead of `levels` and
  // `prices`.
  check_rows<ProductFormDto>({
      {"array of six", R"([null, "Eau", "ماء", "std", false, []])",
       "invalid length 6, expected struct ProductFormDto with 11 elements"},
      {"array of twelve", "[" SEVEN R"(, [], "", [], null, 1])", "invalid length 12, expected fewer elements in array"},
      {"opened not an item", R"({"opened": 1})", "invalid type: integer `1`, expected struct CatalogueProductDto"},
      {"id left out of the array", R"(["Eau", "ماء", "std", false, [], [], []])",
       "invalid type: boolean `false`, expected a string"},
      {"unknown key barcodes", R"({"barcodes": []})", barcodes.c_str()},
      {"key differing by a capital", R"({"Name_fr": "Eau"})", capital.c_str()},
      {"unknown key beats the missing ones", R"({"name_fr": "Eau", "zz": 1})", zz.c_str()},
      {"first missing in declaration order", R"({"name_fr": "Eau", "name_ar": "ماء", "decimal": false})",
       "missing field `vat`"},
      {"decimal null", R"({"decimal": null})", "invalid type: null, expected a boolean"},
      {"id a number", R"({"id": 5})", "invalid type: integer `5`, expected a string"},
      {"minimum null", R"({"minimum": null})", "invalid type: null, expected a string"},
      {"extra_barcodes null", R"({"extra_barcodes": null})", "invalid type: null, expected a sequence"},
      {"returnables null", R"({"returnables": null})", "invalid type: null, expected a sequence"},
      {"not a form", "true", "invalid type: boolean `true`, expected struct ProductFormDto"},
  });
}

TEST(CatalogueForms, ProductPairsAndTriples) {
  // The raw string ends with the opening quote of the key, and the next piece closes it. The
  // element becomes the only entry of its list, so `returnables` with ["u", "r", 1] ends as
  // "returnables": [["u", "r", 1]]}. The other required fields are filled in, leaving the element
  // as the only possible cause of an error.
  auto with = [](const char* key, const char* value) {
    return std::string(R"({"name_fr": "", "name_ar": "", "vat": "", "decimal": false, "levels": [], "prices": [], ")") +
           key + "\": [" + value + "]}";
  };
  struct Case {
    const char* key;
    const char* element;
    // Empty when the element must read. The count is an i64: -9223372036854775808 is its lowest
    // value and reads, 9223372036854775808 is one past its highest and is an "invalid value". 2.0
    // and 2e0 are whole but floating point, so they fail on type, and both are printed as `2.0`.
    const char* message;
  } cases[] = {
      {"extra_barcodes", R"(["614", "u"])", ""},
      {"extra_barcodes", R"(["614"])", "invalid length 1, expected a tuple of size 2"},
      {"extra_barcodes", R"(["614", "u", "x"])", "invalid length 3, expected fewer elements in array"},
      {"extra_barcodes", R"([614, "u"])", "invalid type: integer `614`, expected a string"},
      {"extra_barcodes", R"("614")", "invalid type: string \"614\", expected a tuple of size 2"},
      {"extra_barcodes", R"({"barcode": "614", "level": "u"})", "invalid type: map, expected a tuple of size 2"},
      {"returnables", R"(["u", "r", 1])", ""},
      {"returnables", R"(["u", "r", -9223372036854775808])", ""},
      {"returnables", R"(["u", "r", 1.5])", "invalid type: floating point `1.5`, expected i64"},
      {"returnables", R"(["u", "r", 2.0])", "invalid type: floating point `2.0`, expected i64"},
      {"returnables", R"(["u", "r", 2e0])", "invalid type: floating point `2.0`, expected i64"},
      {"returnables", R"(["u", "r", 9223372036854775808])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"returnables", R"(["u", "r", "1"])", "invalid type: string \"1\", expected i64"},
      {"returnables", R"(["u", "r"])", "invalid length 2, expected a tuple of size 3"},
      {"returnables", R"(["u", "r", 1, 1])", "invalid length 4, expected fewer elements in array"},
      {"returnables", R"([null, "r", 1])", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    // Names the key and element in a failure, since all cases share the same assertions.
    SCOPED_TRACE(std::string(c.key) + " " + c.element);
    auto got = from_value<ProductFormDto>(json::parse(with(c.key, c.element)));
    if (*c.message == 0) {
      EXPECT_TRUE(got) << got.error();
    } else {
      // A failed ASSERT returns from the test and skips the remaining cases; it also ensures that
      // error() is read only when there is one.
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.message);
    }
  }
}

// Levels and prices have three required texts and no defaults, so an array must hold exactly
// three.
TEST(CatalogueForms, LevelsAndPrices) {
  // Keys may come in any order and are written back as `code`, `per`, `barcode`; a blank barcode
  // is not trimmed to "".
  check_reads<ProductLevelDto>({
      {"array of three texts", R"(["pack", "6", ""])", R"({"code":"pack","per":"6","barcode":""})"},
      {"object", R"({"barcode": " ", "per": "1", "code": "u"})", R"({"code":"u","per":"1","barcode":" "})"},
  });
  check_rows<ProductLevelDto>({
      {"unknown key unit", R"({"unit": "x"})", "unknown field `unit`, expected one of `code`, `per`, `barcode`"},
      {"unknown key qty", R"({"code": "u", "qty": "1"})",
       "unknown field `qty`, expected one of `code`, `per`, `barcode`"},
      {"missing barcode", R"({"code": "u", "per": "1"})", "missing field `barcode`"},
      {"per as a number", R"(["u", 1, ""])", "invalid type: integer `1`, expected a string"},
      {"two", R"(["u", "1"])", "invalid length 2, expected struct ProductLevelDto with 3 elements"},
      {"four", R"(["u", "1", "", ""])", "invalid length 4, expected fewer elements in array"},
  });
  // `per` is a key of a level and `unit` a key of a price, and each record refuses the other's.
  check_rows<ProductPriceDto>({
      {"unknown key per", R"({"per": "1"})", "unknown field `per`, expected one of `level`, `min`, `unit`"},
      {"two", R"(["u", "1"])", "invalid length 2, expected struct ProductPriceDto with 3 elements"},
      {"four", R"(["u", "1", "2", "3"])", "invalid length 4, expected fewer elements in array"},
      {"null", "null", "invalid type: null, expected struct ProductPriceDto"},
  });
  // A bad element anywhere in the list fails the form with the element's own text.
  check_rows<ProductFormDto>({
      {"second level short",
       "["
       R"(null, "", "", "", false, [["u", "1", ""], ["p", "6"]], []])",
       "invalid length 2, expected struct ProductLevelDto with 3 elements"},
      {"price with unknown key",
       "["
       R"(null, "", "", "", false, [], [{"level": "u", "min": "1", "price": "2"}]])",
       "unknown field `price`, expected one of `level`, `min`, `unit`"},
  });
}

// An object may omit `id`, but an array may not, because the other values are found by position.
TEST(CatalogueForms, Returnable) {
  check_reads<ReturnableDto>({
      {"object without id", R"({"name_fr": "Casier", "name_ar": "صندوق", "active": true})",
       R"({"id":null,"name_fr":"Casier","name_ar":"صندوق","active":true})"},
      {"object with id null", R"({"id": null, "name_fr": "Casier", "name_ar": "صندوق", "active": true})",
       R"({"id":null,"name_fr":"Casier","name_ar":"صندوق","active":true})"},
      {"array of four", R"(["r", " ", "", false])", R"({"id":"r","name_fr":" ","name_ar":"","active":false})"},
  });
  // In the three-value array "Casier" is read as `id` and the Arabic name as `name_fr`, so true
  // arrives at `name_ar` and fails on type before the length is reported.
  check_rows<ReturnableDto>({
      {"array of three", R"([null, "Casier", "صندوق"])",
       "invalid length 3, expected struct ReturnableDto with 4 elements"},
      {"the object's three values by position", R"(["Casier", "صندوق", true])",
       "invalid type: boolean `true`, expected a string"},
      {"array of five", R"([null, "a", "b", true, 1])", "invalid length 5, expected fewer elements in array"},
      {"extra key per", R"({"name_fr": "a", "per": 1})",
       "unknown field `per`, expected one of `id`, `name_fr`, `name_ar`, `active`"},
      {"missing active", R"({"name_fr": "a", "name_ar": "b"})", "missing field `active`"},
      {"active as 1", R"({"name_fr": "a", "name_ar": "b", "active": 1})",
       "invalid type: integer `1`, expected a boolean"},
      {"name null", R"({"name_fr": null})", "invalid type: null, expected a string"},
  });
}

TEST(CatalogueForms, ThroughTheArgumentEntry) {
  // The form is the value under "form" in the arguments object. Its bad `decimal` is reported
  // although `name_fr` and other required keys are missing.
  auto got = read_argument<ProductFormDto>("hub_save_product", "form", json::parse(R"({"form": {"decimal": "no"}})"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "invalid args `form` for command `hub_save_product`: invalid type: string \"no\", expected a boolean");
}

}  // namespace
