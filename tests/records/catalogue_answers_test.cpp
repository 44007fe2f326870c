/*
 * Checks how the catalogue is written, fingerprinted and pushed, along with import results, shelf
 * labels and variants. Two sample products feed most tests: one leaves the optional parts unset,
 * the other sets them, so the presence and absence of keys are both seen. The same record takes
 * two written forms, an answer in field order and a push text with sorted keys. The fingerprint is
 * a hash of the answer text with its own field empty, so it must be set after the other fields are
 * final. Text that is not valid UTF-8 makes these writers fail with the error "json".
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/catalogue_answers.hpp"
#include "records/fingerprint.hpp"
#include "tests/records/answer_table.hpp"

namespace {

using namespace desktop::dto;
using records_test::answer;
using records_test::check_goldens;

const char* kWarehouse = "0190a0b0-1c2d-7e3f-8a4b-5c6d7e8f9a0b";

// Leaves minimum and returnables unset, so neither key may appear in its text. Some tests rely on
// this product being the first item.
CatalogueProductDto water() {
  CatalogueProductDto p;
  p.id = "p-water";
  p.name_fr = "Eau 1,5 L";
  p.name_ar = "ماء";
  p.barcodes = {"6130000000017", "6130000000024"};
  p.levels = {{"u", "1"}, {"pack", "6"}};
  p.on_hand = "120";
  p.prices = {{"u", "1", "45.00"}, {"pack", "1", "250.00"}};
  p.barcode_levels = {{"6130000000017", "u"}, {"6130000000024", "pack"}};
  p.vat = "std";
  p.decimal = false;
  return p;
}

// Sets the optional parts the other product lacks, and leaves barcodes, prices and barcode levels
// empty; those three are still written, as [].
CatalogueProductDto gas() {
  CatalogueProductDto p;
  p.id = "p-gas";
  p.name_fr = "Gaz";
  p.name_ar = "غاز";
  p.levels = {{"u", "1"}};
  p.on_hand = "-2.5";
  p.vat = "red";
  p.decimal = true;
  // Zero is a value, not an absence, so the key must be written.
  p.minimum = "0";
  p.returnables = {{"u", "r-bottle", 1}};
  return p;
}

// Customers, vans and fingerprint stay empty here. Every call builds a new record, so a test can
// change its own copy freely.
CatalogueDto catalogue() {
  CatalogueDto c;
  c.site = "DEMO1";
  c.warehouse = kWarehouse;
  c.currency = "DZD";
  c.demo = true;
  c.items = {water(), gas()};
  return c;
}

// Key order follows the record. Levels and barcode levels are written as small arrays, prices as
// objects with named keys. Being a std::string, it can be joined with + into the full catalogue
// text.
const std::string kWaterAnswer =
    R"({"id":"p-water","name_fr":"Eau 1,5 L","name_ar":"ماء","barcodes":["6130000000017","6130000000024"],)"
    R"("levels":[["u","1"],["pack","6"]],"on_hand":"120","prices":[{"level":"u","min":"1","unit":"45.00"},)"
    R"({"level":"pack","min":"1","unit":"250.00"}],"barcode_levels":[["6130000000017","u"],["6130000000024","pack"]],)"
    R"("vat":"std","decimal":false})";
const std::string kGasAnswer =
    R"({"id":"p-gas","name_fr":"Gaz","name_ar":"غاز","barcodes":[],"levels":[["u","1"]],"on_hand":"-2.5",)"
    R"("prices":[],"barcode_levels":[],"vat":"red","decimal":true,"minimum":"0","returnables":[["u","r-bottle",1]]})";

TEST(CatalogueAnswers, GoldenCompactTexts) {
  CatalogueDto c = catalogue();
  c.fingerprint = "00112233445566ff";

  // The second problem has row 0 and a reference in place of a column name, and both are written
  // as they stand.
  ImportResultDto refused{0, 0, 0, {{3, "Prix", "bad_price"}, {0, "REF-9", "duplicate"}}};
  ShelfLabelDto label{"p-water", "Eau", "ماء", "u", "6130000000017",
                      "10100011010001101000110100011010001101000110101010111001010000101000010100001010000101110010101",
                      "45.00", false};
  // Code modules and price are absent but must be written as null. This differs from a product's
  // minimum, whose key disappears when unset.
  ShelfLabelDto bare{"p-gas", "Gaz", "غاز", "u", "2000001", std::nullopt, std::nullopt, true};

  // The catalogue row has no customers or vans and must omit both keys, yet an empty fingerprint
  // is still written as "". The largest row number is 2^64 - 1, which would lose digits if it
  // passed through a floating-point number or overflow a signed one.
  check_goldens({
      {"catalogue without customers and vans keys", answer(c),
       R"({"site":"DEMO1","warehouse":")" + std::string(kWarehouse) +
           R"(","currency":"DZD","demo":true,"items":[)" + kWaterAnswer + "," + kGasAnswer +
           R"(],"fingerprint":"00112233445566ff"})"},
      {"empty catalogue", answer(CatalogueDto{"S1", "w", "EUR", false, {}, {}, {}, ""}),
       R"({"site":"S1","warehouse":"w","currency":"EUR","demo":false,"items":[],"fingerprint":""})"},
      {"import counts", answer(ImportResultDto{4, 1, 7, {}}),
       R"({"created":4,"updated":1,"unchanged":7,"problems":[]})"},
      {"import with problems", answer(refused),
       R"({"created":0,"updated":0,"unchanged":0,"problems":[{"row":3,"column":"Prix","problem":"bad_price"},)"
       R"({"row":0,"column":"REF-9","problem":"duplicate"}]})"},
      {"import row at 64-bit limit", answer(ImportProblemDto{18446744073709551615ULL, "", "x"}),
       R"({"row":18446744073709551615,"column":"","problem":"x"})"},
      {"variant model row", answer(std::vector<VariantDto>{{"p1", "p1", "", ""}, {"p2", "p1", "Rouge", "أحمر"}}),
       R"([{"product":"p1","family":"p1","label_fr":"","label_ar":""},)"
       R"({"product":"p2","family":"p1","label_fr":"Rouge","label_ar":"أحمر"}])"},
      {"label with code and price", answer(label),
       R"({"product":"p-water","name_fr":"Eau","name_ar":"ماء","level":"u","code":"6130000000017","modules":")" +
           label.modules.value() + R"(","price":"45.00","assigned":false})"},
      {"label keeps null modules and price", answer(bare),
       R"({"product":"p-gas","name_fr":"Gaz","name_ar":"غاز","level":"u","code":"2000001","modules":null,)"
       R"("price":null,"assigned":true})"},
  });
}

TEST(CatalogueAnswers, StockPushSortsEveryObjectAndAddsTheRoundTime) {
  CatalogueDto c = catalogue();
  // One item is enough here, and this product is the one with a minimum and returnables, so their
  // sorted places are tested too.
  c.items = {gas()};
  // The second customer has no limit, which must come out as null inside the customer object, even
  // though an empty customer list drops its key altogether.
  c.customers = {{"c1", "Amine", "0550", "limit", "1000.00", "1500.00", true},
                 {"c2", "Baya", "", "cash_only", std::nullopt, "0.00", false}};
  c.vans = {{"v1", "Van 1", {{"p-gas", "3"}}}};
  c.fingerprint = "ffffffffffffffff";
  auto text = stock_push_text(c, 1735689600123);
  ASSERT_TRUE(text) << text.error();
  // Sorting applies to the keys of objects at every depth, not to arrays: customers keep their
  // given order. The time passed in appears as taken_at_ms between site and vans, and fingerprint
  // moves from the end to its alphabetical place.
  EXPECT_EQ(*text,
            R"({"currency":"DZD","customers":[)"
            R"({"balance":"1500.00","id":"c1","limit":"1000.00","name":"Amine","over":true,"phone":"0550","terms":"limit"},)"
            R"({"balance":"0.00","id":"c2","limit":null,"name":"Baya","over":false,"phone":"","terms":"cash_only"}],)"
            R"("demo":true,"fingerprint":"ffffffffffffffff","items":[)"
            R"({"barcode_levels":[],"barcodes":[],"decimal":true,"id":"p-gas","levels":[["u","1"]],"minimum":"0",)"
            R"("name_ar":"غاز","name_fr":"Gaz","on_hand":"-2.5","prices":[],"returnables":[["u","r-bottle",1]],"vat":"red"}],)"
            R"("site":"DEMO1","taken_at_ms":1735689600123,"vans":[{"id":"v1","name":"Van 1","stock":[["p-gas","3"]]}],)"
            R"("warehouse":")" + std::string(kWarehouse) + R"("})");

  // No van and no customer: the keys are left out, never [] or null.
  CatalogueDto plain = catalogue();
  plain.items = {water()};
  // The body is inspected as a JSON value before it becomes text, so absent keys can be asked for
  // directly.
  auto body = stock_push_body(plain);
  ASSERT_TRUE(body);
  EXPECT_FALSE(body->contains("customers"));
  EXPECT_FALSE(body->contains("vans"));
  EXPECT_FALSE(body->at("items").at(0).contains("minimum"));
  EXPECT_FALSE(body->at("items").at(0).contains("returnables"));
}

// The answer written once with its fingerprint filled in place is the record
// fingerprinted, then written.
TEST(CatalogueAnswers, AnswerTextIsTheFingerprintedRecordWritten) {
  CatalogueDto shop = catalogue();
  // The quotes in the name need escaping, so both routes must escape them alike for the texts to
  // match.
  shop.customers = {{"c1", "Amine \"le grand\"", "0550", "limit", "1000.00", "1500.00", true}};
  shop.vans = {{"v1", "Van 1", {{"p-gas", "3"}}}};
  CatalogueDto stale = catalogue();
  // An old fingerprint must be replaced and must not take part in the new hash.
  stale.fingerprint = "0123456789abcdef";
  for (const auto& [name, record] : std::vector<std::pair<std::string, CatalogueDto>>{
           {"items only", catalogue()},
           {"customers and vans", shop},
           {"a fingerprint already set", stale},
           {"empty", CatalogueDto{"S1", "w", "EUR", false, {}, {}, {}, ""}}}) {
    // The longer route works on a copy: set the fingerprint, then write the record. The original
    // goes untouched to catalogue_answer_text, whose single call must give the same bytes.
    CatalogueDto expected = record;
    ASSERT_TRUE(set_catalogue_fingerprint(expected)) << name;
    auto text = catalogue_answer_text(record);
    ASSERT_TRUE(text) << name;
    EXPECT_EQ(*text, answer(expected)) << name;
  }
  CatalogueDto broken = catalogue();
  // A lone 0xFF byte is never valid UTF-8, so the text cannot be written as JSON.
  broken.site = "\xff";
  EXPECT_EQ(catalogue_answer_text(broken).error(), "json");
}

TEST(Fingerprint, SipHashVectors) {
  // The published SipHash-2-4 vector: key 00..0f, message 00..0e.
  std::string message;
  // Appends the bytes 0 to 14, 15 in all. The first is a zero byte, which += keeps because it adds
  // a char, not a C string.
  for (char i = 0; i < 15; ++i) message += i;
  // The key bytes are read as two little-endian 64-bit words, so 00 to 07 become
  // 0x0706050403020100. The last two arguments are the rounds per block and the final rounds.
  EXPECT_EQ(sip_hash(message, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, 2, 4), 0xa129ca6149be45e5ULL);
  // SipHash-1-3 with zero keys over the text and its 0xFF end byte.
  EXPECT_EQ(content_fingerprint(""), "30406ea523c53def");
  EXPECT_EQ(content_fingerprint("abc"), "ef09e0f4895a251d");
}

TEST(Fingerprint, CoversEveryWrittenFieldButItself) {
  CatalogueDto c = catalogue();
  ASSERT_TRUE(set_catalogue_fingerprint(c));
  // Sixteen hex digits are the full 64 bits of the hash, so leading zeros must be kept.
  ASSERT_EQ(c.fingerprint.size(), 16u);
  EXPECT_EQ(c.fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);

  CatalogueDto blank = c;
  // Rebuilds the hashed text by hand: the fingerprint key stays in the record with an empty value,
  // and hashing that text must give the stored fingerprint.
  blank.fingerprint.clear();
  EXPECT_EQ(content_fingerprint(answer(blank)), c.fingerprint);
  CatalogueDto again = c;  // a stale fingerprint does not feed the next one
  ASSERT_TRUE(set_catalogue_fingerprint(again));
  EXPECT_EQ(again.fingerprint, c.fingerprint);

  // The lambdas capture nothing, so they convert to plain function pointers and can sit in a
  // simple table.
  struct Change {
    const char* name;
    void (*apply)(CatalogueDto&);
  } changes[] = {
      {"on hand", [](CatalogueDto& d) { d.items[0].on_hand = "119"; }},
      {"price", [](CatalogueDto& d) { d.items[0].prices[0].unit = "46.00"; }},
      {"demo flag", [](CatalogueDto& d) { d.demo = false; }},
      {"minimum appears", [](CatalogueDto& d) { d.items[0].minimum = "0"; }},
      {"a customer for the push", [](CatalogueDto& d) { d.customers.push_back({"c", "n", "", "unlimited", {}, "0.00", false}); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    // Starts again from the fingerprinted record, so a difference comes from this one change and
    // not from those before it. The minimum case works because item 0 had none: going from no key
    // to "0" changes the text.
    CatalogueDto d = c;
    change.apply(d);
    ASSERT_TRUE(set_catalogue_fingerprint(d));
    EXPECT_NE(d.fingerprint, c.fingerprint);
  }

  CatalogueDto bad = catalogue();
  // The bad byte sits deep inside an item, and the failure must still reach the caller, both when
  // fingerprinting and when writing the push text.
  bad.items[0].name_fr = "\xff";
  auto refused = set_catalogue_fingerprint(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "json");
  EXPECT_EQ(stock_push_text(bad, 0).error(), "json");
}

TEST(ImportProblem, DiagnosticText) {
  struct Case {
    const char* name;
    ImportProblemDto problem;
    const char* want;
  } cases[] = {
      {"plain", {3, "Prix", "bad_price"}, R"(ImportProblemDto { row: 3, column: "Prix", problem: "bad_price" })"},
      {"empty column", {0, "", "empty"}, R"(ImportProblemDto { row: 0, column: "", problem: "empty" })"},
      {"quote and backslash", {7, "a\"b\\c", "x"}, R"(ImportProblemDto { row: 7, column: "a\"b\\c", problem: "x" })"},
      {"control characters", {1, std::string("t\tn\nr\r\0e\x1b", 9) + "\x7f\xc2\x85", "x"},
       R"(ImportProblemDto { row: 1, column: "t\tn\nr\r\0e\u{1b}\u{7f}\u{85}", problem: "x" })"},
      {"other text kept", {2, "Désignation ماء", "x"}, R"(ImportProblemDto { row: 2, column: "Désignation ماء", problem: "x" })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(problem_text(c.problem), c.want);
  }
  // An empty list still gives its brackets, and several problems are joined with a comma and a
  // space.
  EXPECT_EQ(problems_text({}), "[]");
  EXPECT_EQ(problems_text({{1, "A", "a"}, {2, "B", "b"}}),
            R"([ImportProblemDto { row: 1, column: "A", problem: "a" }, ImportProblemDto { row: 2, column: "B", problem: "b" }])");
}

}  // namespace
