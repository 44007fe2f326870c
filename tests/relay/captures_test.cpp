/*
 * Runs the capture calls against a scripted transport: listing entries, fetching a photo and
 * submitting an entry. A reply is queued before the call that consumes it, and the request the
 * call made can then be read from the transport's sent list. The tables pin which replies are
 * accepted, how they are altered on reading, and which error code a refused one gives.
 */
#include <gtest/gtest.h>

#include <string>

#include "relay/captures.hpp"
#include "relay/cloud_client.hpp"
#include "tests/relay/fake_transport.hpp"

namespace relay {
namespace {

using testing::fake;

constexpr const char* kId = "0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5";

// The currency is what listed results are compared with; currency and exponent both go out in a
// submitted entry.
desktop::HubConfig settings() {
  desktop::HubConfig s;
  s.currency = "DZD";
  s.exponent = 2;
  return s;
}

// The result is touched only when it is an object whose currency is a text other than DZD. Then
// net, vat, stamp and total go while number and currency stay. The comparison is exact, so "dzd"
// counts as foreign.
TEST(CaptureEndpoints, AnotherCurrencysAmountsAreDroppedFromTheList) {
  struct Case {
    const char* name;
    const char* result;
    const char* want_result;
    bool foreign;
  };
  const Case cases[] = {
      {"foreign", R"({"currency":"EUR","net":"10","vat":"1.9","stamp":"0","total":"11.9","number":"F1"})",
       R"({"currency":"EUR","number":"F1"})", true},
      {"letter case counts", R"({"currency":"dzd","total":"5"})", R"({"currency":"dzd"})", true},
      {"some amounts only", R"({"currency":"EUR","net":"10"})", R"({"currency":"EUR"})", true},
      {"books' currency", R"({"currency":"DZD","net":"10","total":"11"})", R"({"currency":"DZD","net":"10","total":"11"})",
       false},
      {"no currency", R"({"net":"10"})", R"({"net":"10"})", false},
      {"currency not a text", R"({"currency":7,"net":"10"})", R"({"currency":7,"net":"10"})", false},
      {"result an array", R"([{"currency":"EUR","net":"10"}])", R"([{"currency":"EUR","net":"10"}])", false},
      {"result null", "null", "null", false},
  };
  for (const Case& c : cases) {
    auto t = fake();
    // The result is spliced in without quotes, so a case must hold a JSON value of its own: null
    // arrives as JSON null, not as a text.
    t->reply(200, std::string(R"({"captures":[{"id":"e1","type":"supplier_invoice","status":"needs_review",)") +
                      R"("received_at":null,"result":)" + c.result + R"(,"issues":null}]})");
    CloudClient client("https://r.example", "tok", t);
    auto got = list_entries(client, settings());
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(got->at(0).result, nlohmann::json::parse(c.want_result)) << c.name;
    EXPECT_EQ(got->at(0).foreign_currency, c.foreign) << c.name;
  }
}

// The limit is inclusive: 16 * 1,048,576 = 16,777,216 bytes pass and one more is refused.
// Parameters are cut at the semicolon, so "image/png ;x" leaves a trailing space and matches no
// type.
TEST(CaptureEndpoints, APhotoIsOneOfThreeImageTypesUpTo16MiB) {
  struct Case {
    const char* name;
    std::optional<std::string> content_type;
    std::size_t size;
    // A broken-off image is "offline", but a broken-off reply of a wrong type is "cloud": the type
    // is judged before completeness.
    bool complete;
    const char* want;  // the content type answered, or the code
  };
  const Case cases[] = {
      {"png", "image/png", 10, true, "image/png"},
      {"jpeg with parameters", "image/jpeg; q=0.9", 10, true, "image/jpeg"},
      {"webp", "image/webp", 10, true, "image/webp"},
      {"exactly 16 MiB", "image/png", 16'777'216, true, "image/png"},
      {"one byte more", "image/png", 16'777'217, true, "cloud"},
      {"other type", "image/gif", 10, true, "cloud"},
      {"capitals", "Image/PNG", 10, true, "cloud"},
      {"space before the semicolon", "image/png ;x", 10, true, "cloud"},
      {"no content type", std::nullopt, 10, true, "cloud"},
      {"body broke off", "image/png", 10, false, "offline"},
      {"wrong type and broke off", "text/html", 10, false, "cloud"},
  };
  for (const Case& c : cases) {
    auto t = fake();
    // The type follows an unrelated header and has a lower-case name, so the lookup can rely on
    // neither position nor capitals.
    Headers headers{{"X-Other", "1"}};
    if (c.content_type) headers.emplace_back("content-type", *c.content_type);
    // The filler is no real image, so the verdict rests on header, size and completeness.
    t->reply(200, std::string(c.size, '\x89'), headers, c.complete);
    CloudClient client("https://r.example", "tok", t);
    auto got = entry_photo(client, kId);
    EXPECT_EQ(got ? got->content_type : got.error(), c.want) << c.name;
    if (got) {
      EXPECT_EQ(got->bytes.size(), c.size) << c.name;
    }
    ASSERT_EQ(t->sent.size(), 1u);
    EXPECT_EQ(t->sent[0].url, std::string("https://r.example/v1/entry/") + kId + "/photo");
  }
}

// Blank fields differ by kind: tax id, number, date and stamp become null, while net, vat and
// total stay empty texts. Only the ends are trimmed, so the tab inside the name survives.
TEST(CaptureEndpoints, AnEntryIsSentTrimmedAndItsVerdictRead) {
  // U+00A0 and U+3000 are white space too.
  desktop::dto::EntryFieldsDto fields{"\xC2\xA0Sarl\tNour\xE3\x80\x80", " 0012 ", "\n", "", "", " 19 ", "", "  "};
  auto t = fake();
  t->reply(200, R"({"status":"needs_review","issues":[{"code":"total_mismatch","at":"total"},"loose",{"code":3},)"
                R"({"code":"no_date"}],"extra":true})");
  CloudClient client("https://r.example", "tok", t);
  auto got = submit_entry(client, settings(), kId, fields);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, "needs_review");
  // Issues without a text code are skipped, here the bare "loose" and the code 3; the rest keep
  // their order.
  EXPECT_EQ(got->issues, (std::vector<std::string>{"total_mismatch", "no_date"}));
  // The body is compared as text, so the alphabetical key order counts too.
  EXPECT_EQ(t->sent[0].body,
            R"({"currency":"DZD","date":null,"exponent":2,"net":"","number":null,"stamp":null,)"
            "\"supplier_name\":\"Sarl\\tNour\",\"supplier_tax_id\":\"0012\",\"total\":\"\",\"vat\":\"19\"}");

  // A verdict needs an object with a text status and an array of issues; anything short of that is
  // "cloud", even on status 200.
  struct Case {
    const char* body;
    const char* want;  // status, or the code
  };
  const Case cases[] = {
      {R"({"status":"recorded","issues":[]})", "recorded"},
      {R"({"issues":[]})", "cloud"},
      {R"({"status":"recorded"})", "cloud"},
      {R"({"status":1,"issues":[]})", "cloud"},
      {R"({"status":"recorded","issues":{}})", "cloud"},
      {R"(["recorded",[]])", "cloud"},
      {"", "cloud"},
  };
  for (const Case& c : cases) {
    auto r = fake();
    r->reply(200, c.body);
    CloudClient again("https://r.example", "tok", r);
    auto verdict = submit_entry(again, settings(), kId, fields);
    EXPECT_EQ(verdict ? verdict->status : verdict.error(), c.want) << c.body;
  }
}

}  // namespace
}  // namespace relay
