/*
 * Tests the counter session through its text interface. Construction cases edit the fixture
 * snapshot and compare the resulting error word; the other session tests send event texts and
 * compare the JSON that comes back. Answers are mostly matched as whole strings, so key order and
 * number format are part of what is checked. Every test builds its own sessions, but steps within
 * one test build on each other and must keep their order.
 */
#include "domain/counter_sale/session.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace fx = counter_fixture;

namespace {

// The fixture snapshot with one text replaced.
std::string patched(std::string_view from, std::string_view to) {
  // Starts from the "block" policy and changes the first match only: replacing "bps":1900 alters
  // rate N and leaves R alone. A pattern must therefore be long enough to reach the intended
  // entry.
  std::string s = fx::snapshot_text();
  const auto at = s.find(from);
  // Throwing here keeps a row from testing the unpatched fixture after the fixture's wording
  // changes.
  if (at == std::string::npos) throw std::runtime_error("fixture text not found: " + std::string(from));
  s.replace(at, from.size(), to);
  return s;
}

// Reduces a construction to one word, so a table row can state success and refusal in the same
// column.
std::string word_of(const std::string& text) {
  auto s = wasm::Session::make(text);
  return s ? "ok" : s.error();
}

// The view of a session with no lines, customer or held carts. Amounts show two decimals because
// the fixture's currency has exponent 2.
constexpr const char* kEmptyView =
    R"({"customer":null,"held":0,"view":{"blocked":false,"free":[],"lines":[],"needs_approval":false,)"
    R"("totals":{"by_rate":[],"gross":"0.00","net":"0.00","tax":"0.00"}}})";

}  // namespace

// Each row gives make one text and expects "ok" or the word for the part that was refused.
TEST(SessionMake, ConstructionWords) {
  const std::string water = fx::kWater;
  struct Case {
    const char* name;
    std::string text;
    const char* word;
  };
  // Values of the wrong shape or type answer "snapshot"; values that can be read but break a rule
  // answer with their own word. Exponent 256 gives "snapshot" while 4 gives "currency", and bps -5
  // gives "snapshot" while 10001 gives "pack". An unknown key is accepted, but a repeated one is
  // refused. The "free null" row moves the old list under "x" so the text stays valid JSON.
  const Case cases[] = {
      {"fixture", fx::snapshot_text(), "ok"},
      {"empty object", "{}", "snapshot"},
      {"not json", "{", "snapshot"},
      {"free absent", patched(R"(,
 "free":[{"product":"0190a000-0000-7000-8000-000000000003","level":"piece","buy":"10","free":"1"}])", ""), "ok"},
      {"free null", patched(R"("free":[{)", R"("free":null,"x":[{)"), "snapshot"},
      {"extra key", patched(R"("policy":)", R"("generated_ms":1718000000000,"policy":)"), "ok"},
      {"pack twice", patched(R"("policy":)", R"("pack":{},"policy":)"), "snapshot"},
      {"exponent 256", patched(R"("exponent":2)", R"("exponent":256)"), "snapshot"},
      {"exponent 4", patched(R"("exponent":2)", R"("exponent":4)"), "currency"},
      {"lower-case currency", patched(R"("DZD")", R"("dzd")"), "currency"},
      {"bps 10001", patched(R"("bps":1900)", R"("bps":10001)"), "pack"},
      {"bps 1900.0", patched(R"("bps":1900)", R"("bps":1900.0)"), "snapshot"},
      {"bps -5", patched(R"("bps":1900)", R"("bps":-5)"), "snapshot"},
      {"basis in capitals", patched(R"("per_rate_total")", R"("PER_RATE_TOTAL")"), "snapshot"},
      {"country lower-case", patched(R"("DZ")", R"("dz")"), "pack"},
      {"break min with comma", patched(R"({"min":"0.5","unit":"80.00"})", R"({"min":"0,5","unit":"80.00"})"), "ok"},
      {"break min not a quantity", patched(R"({"min":"0.5",)", R"({"min":"half",)"), "qty"},
      {"break unit with 3 decimals", patched(R"("unit":"80.00")", R"("unit":"80.001")"), "money"},
      {"break with min only", patched(R"(["1","280.00"])", R"(["1"])"), "snapshot"},
      {"break as number", patched(R"({"min":"0.5")", R"({"min":0.5)"), "snapshot"},
      {"upper-case product id", patched(R"({"id":"0190a000-0000-7000-8000-000000000006")",
                                        R"({"id":"0190A000-0000-7000-8000-000000000006")"), "id"},
      {"price list id version 4", patched("0190a000-0000-7000-8000-0000000000f1", "0190a000-0000-4000-8000-0000000000f1"),
       "id"},
      {"breaks out of order", patched(R"({"min":"10","unit":"45.00"})", R"({"min":"1","unit":"45.00"})"), "prices"},
      {"packaging per not a quantity", patched(R"({"code":"box","per":"10"})", R"({"code":"box","per":"ten"})"), "qty"},
      {"packaging refused", patched(R"({"code":"box","per":"10"})", R"({"code":"box","per":"0.5"})"), "packaging"},
      {"packaging array reversed", patched(R"([[["kg","1"]],true])", R"([true,[["kg","1"]]])"), "snapshot"},
      {"on-hand for an unknown product",
       patched(R"("on_hand":[)", R"("on_hand":[["0190a000-0000-7000-8000-0000000000ff","5"],)"), "ok"},
      {"on-hand id refused", patched(R"("on_hand":[)", R"("on_hand":[["x","5"],)"), "id"},
      {"on-hand quantity refused", patched(R"("on_hand":[)", R"("on_hand":[[")" + water + R"(","5.0001"],)"), "qty"},
      {"on-hand pair as object", patched(R"("on_hand":[)", R"("on_hand":[{"a":"b"},)"), "snapshot"},
      {"free buy refused", patched(R"("buy":"10")", R"("buy":"")"), "qty"},
      {"free product refused",
       patched(R"("product":"0190a000-0000-7000-8000-000000000003","level":"piece","buy")",
               R"("product":"bad","level":"piece","buy")"),
       "id"},
      {"policy unknown", patched(R"("policy":"block")", R"("policy":"deny")"), "snapshot"},
      {"policy as object", patched(R"("policy":"block")", R"("policy":{"block":null})"), "ok"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the name tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(word_of(c.text), c.word) << c.name;
}

TEST(SessionMake, LaterDuplicatesReplaceEarlier) {
  // A second product with the water id and only a "case" level.
  auto text = patched(R"("products":[)",
                      R"("products":[{"id":"0190a000-0000-7000-8000-000000000001","packaging":{"levels":[{"code":"case","per":"1"}],"decimal":false},"vat":"N","barcodes":[]},)");
  // Listed first, so the fixture's own water product (later) wins.
  auto s = wasm::Session::make(text);
  // ASSERT stops the test here, because the next line dereferences s.
  ASSERT_TRUE(s);
  // Three levels are the fixture's piece, pack6 and carton; a size of 1 would mean the earlier
  // "case" product had won.
  EXPECT_EQ(s->snapshot().products().at(*kernel::ids::ProductId::parse(fx::kWater)).packaging.levels().size(), 3u);
  // Two more on-hand pairs for water before the fixture's own (10): the last one counts.
  auto text2 = patched(R"("on_hand":[)", std::string(R"("on_hand":[[")") + fx::kWater + R"(","99"],[")" +
                                             fx::kWater + R"(","3"],)");
  auto s2 = wasm::Session::make(text2);
  ASSERT_TRUE(s2);
  // The pairs read 99, 3, 10. Keeping the last gives 10 pieces, or 10000 thousandths; keeping the
  // first would give 99000 and adding them 112000.
  EXPECT_EQ(s2->snapshot().on_hand().at(*kernel::ids::ProductId::parse(fx::kWater)).milli, 10000);
}

// Separates texts that can be read as an event from those that can't. A readable row passes on any
// answer except bad_event, so it does not prove that the cart accepted the event.
TEST(SessionApply, EventTexts) {
  const std::string w = fx::kWater;
  struct Case {
    std::string event;
    bool read;  // false: {"error":"bad_event"}
  };
  // Line indexes are JSON numbers and counts are strings: [0,"3"] is read, [0,3] is not. An event
  // without a value may be a bare word or an object holding null, but one that needs a value, such
  // as "scan", can't be bare. An object with two events is refused.
  const Case cases[] = {
      {R"("hold")", true},
      {R"({"hold":null})", true},
      {R"({"hold":1})", false},
      {R"("scan")", false},
      {R"({"scan":"111","hold":null})", false},
      {R"({"scan":"111"})", true},
      {R"({"scan":111})", false},
      {R"({"add":[")" + w + R"(","piece","2"]})", true},
      {R"({"add":["not-an-id","piece","2"]})", false},
      {R"({"add":[")" + w + R"(","piece","2","x"]})", false},
      {R"({"add":[")" + w + R"(","piece","two"]})", false},
      {R"({"set_count":[0,"3"]})", true},
      {R"({"set_count":[0,3]})", false},
      {R"({"set_count":{"line":0,"count":"3"}})", false},
      {R"({"set_count":[-1,"3"]})", false},
      {R"({"set_discount":[0,"none"]})", true},
      {R"({"set_discount":[0,{"none":null}]})", true},
      {R"({"set_discount":[0,{"percent":500}]})", true},
      {R"({"set_discount":[0,"percent"]})", false},
      {R"({"set_discount":[0,{"percent":5.5}]})", false},
      {R"({"set_discount":[0,{"amount":"1.00"}]})", true},
      {R"({"set_discount":[0,{"amount":"1.001"}]})", false},
      {R"({"set_customer":null})", true},
      {R"({"set_customer":")" + std::string(fx::kCustomer) + R"("})", true},
      {R"({"set_customer":"0190A000-0000-7000-8000-00000000C001"})", false},
      {R"("set_customer")", false},
      {R"({"next_level":0})", true},
      {R"({"next_level":"0"})", false},
      {R"("clear")", true},
      {R"("Clear")", false},
      {R"({"clear":null} x)", false},
      {R"({})", false},
      {R"([])", false},
  };
  for (const Case& c : cases) {
    // A fresh session for each row, holding one line of two pieces, gives index 0 something to
    // refer to and keeps rows independent.
    auto s = fx::session("allow");
    s.apply(R"({"add":[")" + w + R"(","piece","2"]})");
    // Taken before the event, to show that an unreadable text leaves the view unchanged.
    const std::string before = s.view();
    const std::string answer = s.apply(c.event);
    if (c.read) {
      EXPECT_NE(answer, R"({"error":"bad_event"})") << c.event;
    } else {
      EXPECT_EQ(answer, R"({"error":"bad_event"})") << c.event;
      EXPECT_EQ(s.view(), before) << c.event;
    }
  }
}

// One session goes through the whole test: refusals on an empty cart first, then a line, a stock
// shortage, a checkout and a reset.
TEST(SessionAnswers, ExactTexts) {
  const std::string w = fx::kWater;
  auto s = fx::session();
  EXPECT_EQ(s.view(), kEmptyView);
  EXPECT_EQ(s.checkout(false), R"({"error":"empty"})");
  EXPECT_EQ(s.checkout(true), R"({"error":"empty"})");
  EXPECT_EQ(s.apply(R"({"add":[")" + std::string(fx::kUnpriced) + R"(","piece","1"]})"),
            R"({"detail":"not_listed","error":"price"})");
  EXPECT_EQ(s.apply(R"({"add":[")" + std::string(fx::kFlour) + R"(","kg","0.25"]})"),
            R"({"detail":"below_minimum","error":"price"})");
  EXPECT_EQ(s.apply(R"({"scan":"333"})"), R"({"error":"ambiguous_barcode"})");
  EXPECT_EQ(s.apply(R"({"resume":0})"), R"({"error":"no_held"})");
  // The refused adds, scan and resume above must have left nothing behind.
  EXPECT_EQ(s.view(), kEmptyView);

  // Barcode 111 adds one piece at 50.00. Tax at 1900 basis points is 9.50, which makes the gross
  // 59.50.
  EXPECT_EQ(s.apply(R"({"scan":"111"})"),
            R"({"customer":null,"held":0,"view":{"blocked":false,"free":[],"lines":[{"count":"1",)"
            R"("discount_over_limit":false,"level":"piece","net":"50.00","product":")" + w +
                R"(","stock":{"status":"ok"},"tier":0,"tier_min":"1","unit":"50.00"}],"needs_approval":false,)"
                R"("totals":{"by_rate":[{"base":"50.00","bps":1900,"code":"N","tax":"9.50"}],"gross":"59.50",)"
                R"("net":"50.00","tax":"9.50"}}})");
  // The event is well formed, so the refusal comes from pricing rather than as bad_event: 10001
  // basis points is more than 100%.
  EXPECT_EQ(s.apply(R"({"set_discount":[0,{"percent":10001}]})"), R"({"detail":"discount","error":"quote"})");
  // With 10 on hand, 11 is short by 1. The new count still stays in the cart, which is why the
  // checkouts below are blocked.
  EXPECT_EQ(s.apply(R"({"set_count":[0,"11"]})").find(R"("short":"1","status":"short","verdict":"refused")") !=
                std::string::npos,
            true);
  // Under the "block" policy, passing true does not lift a shortage.
  EXPECT_EQ(s.checkout(true), R"({"error":"blocked"})");
  EXPECT_EQ(s.checkout(false), R"({"error":"blocked"})");
  // Ten pieces exactly use up the stock and reach the second price break: 10 x 45.00 = 450.00, tax
  // 85.50, total 535.50.
  s.apply(R"({"set_count":[0,"10"]})");
  s.apply(R"({"set_customer":")" + std::string(fx::kCustomer) + R"("})");
  const std::string co = s.checkout(false);
  EXPECT_EQ(co, R"({"checkout":{"currency":"DZD","customer":")" + std::string(fx::kCustomer) +
                    R"(","free":[],"lines":[[")" + w + R"(","10"]],"priced":[{"count":"10","level":"piece",)"
                    R"("net":"450.00","product":")" + w + R"(","unit":"45.00","vat":"N"}],)"
                    R"("taxes":[{"base":"450.00","bps":1900,"code":"N","tax":"85.50"}],"total":"535.50"}})");
  EXPECT_EQ(s.checkout(false), co);  // a checkout changes nothing
  s.reset();
  // Reset drops the customer as well as the lines, since the empty view has a null customer.
  EXPECT_EQ(s.view(), kEmptyView);
}

// A carton is 12 pieces against 10 on hand. Under "approve" this shortage can be sold, but only
// when checkout is passed true.
TEST(SessionAnswers, ApprovalFlag) {
  auto s = fx::session("approve");
  s.apply(R"({"add":[")" + std::string(fx::kWater) + R"(","carton","1"]})");
  EXPECT_NE(s.view().find(R"("needs_approval":true)"), std::string::npos);
  EXPECT_EQ(s.checkout(false), R"({"error":"needs_approval"})");
  // rfind from position 0 is a prefix test, so just the start of the checkout is compared.
  EXPECT_EQ(s.checkout(true).rfind(R"({"checkout":{"currency":"DZD",)", 0), 0u);
}

// Calls error_json directly, which covers errors without having to bring a session into each
// state.
TEST(SessionAnswers, ErrorObjects) {
  using counter_sale::CartError;
  using counter_sale::CartErrorKind;
  using pricing::QuoteFault;
  using pricing::ResolveError;
  // In these rows only price and quote errors carry a detail. Several faults share one word:
  // breaks_order becomes invalid_list, a totals fault becomes overflow, and vat and line_money
  // both become line, with their indexes left out of the text.
  struct Case {
    CartError error;
    const char* text;
  } const cases[] = {
      {{CartErrorKind::unknown_barcode}, R"({"error":"unknown_barcode"})"},
      {{CartErrorKind::overflow}, R"({"error":"overflow"})"},
      {{CartErrorKind::full}, R"({"error":"full"})"},
      {{CartErrorKind::too_many_held}, R"({"error":"too_many_held"})"},
      {{CartErrorKind::price, ResolveError::count}, R"({"detail":"count","error":"price"})"},
      {{CartErrorKind::price, ResolveError::breaks_order}, R"({"detail":"invalid_list","error":"price"})"},
      {{CartErrorKind::quote, {}, {QuoteFault::totals}}, R"({"detail":"overflow","error":"quote"})"},
      {{CartErrorKind::quote, {}, {QuoteFault::vat, 0, 3}}, R"({"detail":"line","error":"quote"})"},
      {{CartErrorKind::quote, {}, {QuoteFault::line_money, 3, 0}}, R"({"detail":"line","error":"quote"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(wasm::error_json(c.error), c.text);
}
