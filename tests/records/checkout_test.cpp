/*
 * Checks how a checkout and its payments, priced lines, taxes and free items are read from JSON,
 * by key and by position, and which error comes first when several apply. full_checkout parses a
 * new valid document on each call, so tests can erase or spoil parts of it without affecting one
 * another. Refusals are mostly listed in tables for check_rows, where an empty message means that
 * the input must read. The closing tests follow an error outwards: from a payment to the whole
 * checkout unchanged, then through read_argument, which adds the argument and command names.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/argument.hpp"
#include "records/checkout.hpp"
#include "tests/records/read_table.hpp"

namespace {

using desktop::dto::CheckoutDto;
using desktop::dto::from_value;
using desktop::dto::PaymentDto;
using nlohmann::json;
using records_test::check_rows;

// The braces are a placeholder that unknown() fills with the offending key. The nine names follow
// the array positions of the record.
const char* kKeys =
    "unknown field `{}`, expected one of `lines`, `total`, `currency`, `customer`, `payments`, `priced`, `taxes`, "
    "`warehouse`, `free`";

// Only the first "{}" is replaced, two characters for the key. If the placeholder were dropped
// from kKeys, find would return npos and replace would throw std::out_of_range.
std::string unknown(const std::string& key) {
  std::string s = kKeys;
  s.replace(s.find("{}"), 2, key);
  return s;
}

// Tests index into this document, so the order of payments matters: cash 0, cheque 1, transfer 2,
// card 3, on_account 4. The figures agree with each other: 300.00 net plus 57.00 tax is 357.00,
// which is also 157 + 100 + 50 + 40 + 10. It holds one of each kind of payment, so a full read
// passes through every variant.
json full_checkout() {
  return json::parse(R"({
    "lines": [["0190a0b0-0000-7000-8000-000000000001", "3"]],
    "total": "357.00", "currency": "DZD", "customer": null,
    "payments": [{"cash": {"amount": "157.00"}},
                 {"cheque": {"amount": "100.00", "number": "N1", "bank": "BEA", "due": [2025, 3, 31]}},
                 {"transfer": {"amount": "50.00", "reference": ""}},
                 {"card": {"amount": "40.00", "network": "CIB", "reference": "S9"}},
                 {"on_account": {"amount": "10.00"}}],
    "priced": [{"product": "p", "level": "u", "count": "3", "unit": "100.00", "net": "300.00", "vat": "std"}],
    "taxes": [{"code": "std", "bps": 1900, "base": "300.00", "tax": "57.00"}],
    "warehouse": "w", "free": [{"product": "p", "level": "u", "count": "1"}]})");
}

TEST(Checkout, ObjectAndArrayFormsReadTheSame) {
  json obj = full_checkout();
  auto a = from_value<CheckoutDto>(obj);
  ASSERT_TRUE(a) << a.error();
  // The members are listed in declaration order because an array carries no names. `customer`
  // keeps its place as null; without it the payments would be read as the customer. This also
  // relies on obj being intact after the first read.
  json arr = json::array({obj["lines"], obj["total"], obj["currency"], obj["customer"], obj["payments"],
                          obj["priced"], obj["taxes"], obj["warehouse"], obj["free"]});
  auto b = from_value<CheckoutDto>(arr);
  ASSERT_TRUE(b) << b.error();

  EXPECT_EQ(a->lines, b->lines);
  EXPECT_EQ(a->total, "357.00");
  EXPECT_FALSE(a->customer.has_value());
  EXPECT_EQ(a->warehouse, std::optional<std::string>("w"));
  // The sizes are asserted before the payments are indexed below.
  ASSERT_EQ(a->payments.size(), 5u);
  ASSERT_EQ(b->payments.size(), 5u);
  // std::get throws std::bad_variant_access if the payment at this index is of another kind, so a
  // reordered full_checkout shows up here.
  const auto& cheque = std::get<desktop::dto::ChequePayment>(a->payments[1].value);
  // The due date is a plain triple of year, month and day, with one byte each for the last two.
  EXPECT_EQ(cheque.due, std::make_tuple(2025, std::uint8_t{3}, std::uint8_t{31}));
  EXPECT_EQ(std::get<desktop::dto::CardPayment>(a->payments[3].value).network, "CIB");  // content not checked
  EXPECT_EQ(std::get<desktop::dto::TransferPayment>(b->payments[2].value).reference, "");
  EXPECT_EQ(a->taxes[0].bps, 1900u);
  EXPECT_EQ(b->free.at(0).count, "1");
}

// Absent keys fall back to no warehouse, no customer and an empty `free` list. In full_checkout
// `customer` is already null, so it is erased to cover the absent key as well.
TEST(Checkout, DefaultsOfTheDemoBuilderShape) {
  json obj = full_checkout();
  obj.erase("warehouse");
  obj.erase("free");
  obj.erase("customer");
  // Hands the document over by move; obj must not be used after this.
  auto c = desktop::dto::checkout_from_owned_value(std::move(obj));
  ASSERT_TRUE(c) << c.error();
  EXPECT_FALSE(c->warehouse);
  EXPECT_FALSE(c->customer);
  EXPECT_TRUE(c->free.empty());
}

TEST(Checkout, RefusalTexts) {
  // Seven elements are the shortest array that reads, ending with `taxes`; only `warehouse` and
  // `free` may be cut off. `customer` is optional too but sits in the middle, so its null has to
  // be written.
  const std::string seven = R"([[], "1", "DZD", null, [], [], []])";
  // Among wrong keys the first in byte order is named: `a` before `b`, though the text has `b`
  // first, as nlohmann objects keep their keys sorted. A wrong value or unknown key comes before a
  // missing field, so {"currency": 5} complains of the number and not of `lines`. In the array of
  // four, [] falls on the `customer` position and is refused as a sequence. The strings made by
  // unknown() inside the table last until the check_rows call ends.
  check_rows<CheckoutDto>({
      {"null", "null", "invalid type: null, expected struct CheckoutDto"},
      {"array of 7 reads", seven.c_str(), ""},
      {"array of 8 reads", R"([[], "1", "DZD", null, [], [], [], null])", ""},
      {"array of 6", R"([[], "1", "DZD", null, [], []])",
       "invalid length 6, expected struct CheckoutDto with 9 elements"},
      {"array of 3", R"([[], "1", "DZD"])", "invalid length 3, expected struct CheckoutDto with 9 elements"},
      {"array of 10", R"([[], "1", "DZD", null, [], [], [], null, [], 1])",
       "invalid length 10, expected fewer elements in array"},
      {"customer position needed in array", R"([[], "1", "DZD", []])", "invalid type: sequence, expected a string"},
      {"missing required keys: first in declaration order",
       R"({"currency": "DZD", "payments": [], "priced": [], "taxes": []})", "missing field `lines`"},
      {"missing taxes", R"({"lines": [], "total": "1", "currency": "DZD", "payments": [], "priced": []})",
       "missing field `taxes`"},
      {"unknown key beats missing key", R"({"lines": [], "zz": 1})", unknown("zz").c_str()},
      {"two unknown keys: first in byte order", R"({"b": 1, "a": 1, "lines": []})", unknown("a").c_str()},
      {"case matters", R"({"Lines": []})", unknown("Lines").c_str()},
      {"bad value beats missing field", R"({"currency": 5})", "invalid type: integer `5`, expected a string"},
      {"customer as number", R"({"customer": 7})", "invalid type: integer `7`, expected a string"},
      {"total as float", R"({"total": 12.5})", "invalid type: floating point `12.5`, expected a string"},
      {"free null", R"({"free": null})", "invalid type: null, expected a sequence"},
      {"customer empty text reads", R"({"lines": [], "total": "1", "currency": "dzd", "customer": "",
         "payments": [], "priced": [], "taxes": []})", ""},
      {"pair of one", R"({"lines": [["a"]]})", "invalid length 1, expected a tuple of size 2"},
      {"pair of three", R"({"lines": [["a", "b", "c"]]})", "invalid length 3, expected fewer elements in array"},
      {"number in pair", R"({"lines": [["a", 3]]})", "invalid type: integer `3`, expected a string"},
      {"pair not an array", R"({"lines": ["a"]})", "invalid type: string \"a\", expected a tuple of size 2"},
  });
}

TEST(Checkout, ElementRecords) {
  // `bps` is a u32: 4294967295 reads, while 4294967296 and -1 are integers out of range and give
  // "invalid value". Floating point fails on type even when whole, and 2e3 is printed as `2000.0`.
  // 18446744073709551616 does not fit in 64 bits, so the JSON parser has already made it a double
  // and the message calls it floating point.
  check_rows<desktop::dto::TaxDto>({
      {"bps 2000", R"({"code": "s", "bps": 2000, "base": "1", "tax": "1"})", ""},
      {"bps max", R"(["s", 4294967295, "1", "1"])", ""},
      {"bps over", R"(["s", 4294967296, "1", "1"])", "invalid value: integer `4294967296`, expected u32"},
      {"bps negative", R"(["s", -1, "1", "1"])", "invalid value: integer `-1`, expected u32"},
      {"bps text", R"(["s", "2000", "1", "1"])", "invalid type: string \"2000\", expected u32"},
      {"bps whole float", R"(["s", 2000.0, "1", "1"])", "invalid type: floating point `2000.0`, expected u32"},
      {"bps exponent", R"(["s", 2e3, "1", "1"])", "invalid type: floating point `2000.0`, expected u32"},
      {"bps fraction", R"(["s", 19.5, "1", "1"])", "invalid type: floating point `19.5`, expected u32"},
      {"bps beyond u64 is a float", R"(["s", 18446744073709551616, "1", "1"])",
       "invalid type: floating point `18446744073709551616.0`, expected u32"},
      {"short", R"(["s", 1, "1"])", "invalid length 3, expected struct TaxDto with 4 elements"},
      {"long", R"(["s", 1, "1", "1", "x"])", "invalid length 5, expected fewer elements in array"},
      {"not a record", R"("s")", "invalid type: string \"s\", expected struct TaxDto"},
      {"unknown", R"({"rate": 1})", "unknown field `rate`, expected one of `code`, `bps`, `base`, `tax`"},
  });
  // All six fields are required, so the last one may be left out neither of the array nor of the
  // object.
  check_rows<desktop::dto::PricedDto>({
      {"six texts", R"(["p", "u", "1", "1", "1", "std"])", ""},
      {"five", R"(["p", "u", "1", "1", "1"])", "invalid length 5, expected struct PricedDto with 6 elements"},
      {"missing vat", R"({"product": "p", "level": "u", "count": "1", "unit": "1", "net": "1"})",
       "missing field `vat`"},
  });
  check_rows<desktop::dto::FreeDto>({
      {"object", R"({"product": "p", "level": "u", "count": "1"})", ""},
      {"unknown", R"({"colour": "red"})", "unknown field `colour`, expected one of `product`, `level`, `count`"},
      {"two", R"(["p", "u"])", "invalid length 2, expected struct FreeDto with 3 elements"},
      {"four", R"(["p", "u", "1", "1"])", "invalid length 4, expected fewer elements in array"},
  });
}

// A payment is an object with a single key; the key names the method and its value is the body.
// The method name is checked before the body, so {"coupon": 5} reports the unknown name and not
// the number. A bare "cash" is a known name without a body, which has its own message.
TEST(Payment, RefusalTexts) {
  const char* variants = "expected one of `cash`, `cheque`, `transfer`, `card`, `on_account`";
  std::string cash_unknown_variant = std::string("unknown variant `Cash`, ") + variants;
  std::string coupon = std::string("unknown variant `coupon`, ") + variants;
  // The wording of the key list depends on its length: `amount` alone for cash, "`amount` or
  // `reference`" for transfer, "one of" from three names on. Cheque members are visited in byte
  // order, so a bad `amount` is reported before the unknown `zz`, and once `amount` is valid `zz`
  // comes ahead of the missing fields. Missing fields go by declaration order, hence `number`
  // before `bank`.
  check_rows<PaymentDto>({
      {"cash", R"({"cash": {"amount": "1500.00"}})", ""},
      {"bare known word", R"("cash")", "invalid type: unit variant, expected struct variant"},
      {"bare word, case matters", R"("Cash")", cash_unknown_variant.c_str()},
      {"unknown word", R"({"coupon": {"amount": "1"}})", coupon.c_str()},
      {"word before body", R"({"coupon": 5})", coupon.c_str()},
      {"empty object", "{}", "invalid value: map, expected map with a single key"},
      {"two methods", R"({"cash": {"amount": "1"}, "card": {}})", "invalid value: map, expected map with a single key"},
      {"null", "null", "invalid type: null, expected string or map"},
      {"array", "[]", "invalid type: sequence, expected string or map"},
      {"amount as number", R"({"cash": {"amount": 1500}})", "invalid type: integer `1500`, expected a string"},
      {"cash empty body", R"({"cash": {}})", "missing field `amount`"},
      {"cash extra key", R"({"cash": {"amount": "1", "note": "x"}})", "unknown field `note`, expected `amount`"},
      {"body as array", R"({"cash": ["1"]})", "invalid type: sequence, expected struct variant"},
      {"body null", R"({"cash": null})", "invalid type: null, expected struct variant"},
      {"transfer extra", R"({"transfer": {"x": "1"}})", "unknown field `x`, expected `amount` or `reference`"},
      {"card extra", R"({"card": {"holder": "1"}})",
       "unknown field `holder`, expected one of `amount`, `network`, `reference`"},
      {"cheque: amount first in byte order", R"({"cheque": {"zz": 1, "amount": 5}})",
       "invalid type: integer `5`, expected a string"},
      {"cheque: then the unknown key", R"({"cheque": {"zz": 1, "amount": "5"}})",
       "unknown field `zz`, expected one of `amount`, `number`, `bank`, `due`"},
      {"cheque: missing in declaration order", R"({"cheque": {"amount": "5", "due": [2025, 1, 1]}})",
       "missing field `number`"},
      {"on_account", R"({"on_account": {"amount": "1"}})", ""},
  });
}

TEST(Payment, ChequeDueTriple) {
  // The argument is pasted in as raw JSON, so a text value must bring its own quotes.
  auto cheque = [](const char* due) {
    return std::string(R"({"cheque": {"amount": "1", "number": "1", "bank": "b", "due": )") + due + "}}";
  };
  // Only number types are checked, not the calendar: [2025, 2, 30] and [2025, 255, 0] both read.
  // The year is an i32, so 2147483648 is one too many, and month and day are u8, so 256 and -1 are
  // refused.
  struct Case {
    const char* due;
    const char* message;
  } cases[] = {
      {"[2025, 2, 30]", ""},
      {"[2025, 255, 0]", ""},
      {"[-2147483648, 0, 0]", ""},
      {"\"2025-02-28\"", "invalid type: string \"2025-02-28\", expected a tuple of size 3"},
      {"[2025]", "invalid length 1, expected a tuple of size 3"},
      {"[2025, 2]", "invalid length 2, expected a tuple of size 3"},
      {"[2025, 2, 28, 0]", "invalid length 4, expected fewer elements in array"},
      {"[2025, 256, 1]", "invalid value: integer `256`, expected u8"},
      {"[2025, 1, -1]", "invalid value: integer `-1`, expected u8"},
      {"[2147483648, 1, 1]", "invalid value: integer `2147483648`, expected i32"},
      {"[2025.0, 1, 1]", "invalid type: floating point `2025.0`, expected i32"},
      {"[2025, \"1\", 1]", "invalid type: string \"1\", expected u8"},
      {"[2025, 1, 1.5]", "invalid type: floating point `1.5`, expected u8"},
  };
  for (const auto& c : cases) {
    // Shows the triple in a failure, as the cases have no names.
    SCOPED_TRACE(c.due);
    auto got = from_value<PaymentDto>(json::parse(cheque(c.due)));
    if (*c.message == 0) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.message);
    }
  }
}

// Payments 3 and 4 are both wrong, in different ways. The expected text belongs to number 3, so
// reading goes in list order and stops at the first failure; the empty object would have given
// "expected map with a single key". The message does not say which payment failed.
TEST(Checkout, FirstFailingPaymentFailsTheCheckout) {
  json obj = full_checkout();
  obj["payments"][3] = "card";
  obj["payments"][4] = json::object();
  auto got = from_value<CheckoutDto>(obj);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "invalid type: unit variant, expected struct variant");
}

TEST(Checkout, ArgumentEntryWrapsTheMessage) {
  // nlohmann takes a braced list of pairs that start with a string as an object, so this is
  // {"checkout": {"lines": []}}. With `lines` present, `total` is the first field found missing.
  json args = {{"checkout", {{"lines", json::array()}}}};
  auto got = desktop::dto::read_argument<CheckoutDto>("hub_validate_sale", "checkout", args);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "invalid args `checkout` for command `hub_validate_sale`: missing field `total`");
}

}  // namespace
