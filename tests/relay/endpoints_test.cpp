/*
 * Drives the endpoint functions for orders, collections, phones, accountants, retailers, journal
 * points and captures through tables of small callables. Each run gets a fresh scripted transport
 * and client, and its result is reduced to "ok" or an error code so that calls with different
 * result types share one table. The tests follow a call's path: the id is checked and normalized
 * first, then the request goes out with its method, path and body, and finally the reply or
 * failure is turned into a result or code.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "relay/captures.hpp"
#include "relay/cloud_client.hpp"
#include "relay/ids.hpp"
#include "relay/links.hpp"
#include "relay/orders.hpp"
#include "tests/relay/fake_transport.hpp"

namespace relay {
namespace {

using desktop::dto::EntryFieldsDto;
using desktop::dto::OrderEnd;
using testing::fake;

// Already in the normalized form, so it serves both as input and as the expected output.
constexpr const char* kId = "0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5";

// Supplies the currency and exponent that show up in the body of a submitted entry.
desktop::HubConfig settings() {
  desktop::HubConfig s;
  s.currency = "DZD";
  s.exponent = 2;
  return s;
}

// Accepted are the hyphenated form, 32 bare digits, the hyphenated form in braces, and the same
// behind a lower-case "urn:uuid:". Digits may be capitals, the prefix may not. Nothing around the
// id is trimmed, so a leading space is refused.
TEST(RelayIds, TheFourUsualFormsReadAndAreWrittenLowerCaseWithHyphens) {
  struct Case {
    const char* text;
    const char* want;  // nullptr: refused
  };
  const Case cases[] = {
      {"0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5", kId},
      {"0190F1C2-3A4B-7C5D-8E6F-A0B1C2D3E4F5", kId},
      {"0190f1c23a4b7c5d8e6fa0b1c2d3e4f5", kId},
      {"{0190F1C2-3a4b-7c5d-8e6f-A0B1C2D3E4F5}", kId},
      {"urn:uuid:0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5", kId},
      {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},  // no version check
      {"0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f", nullptr},    // one digit missing
      {"0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f55", nullptr},  // one digit more
      {"0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4g5", nullptr},
      {"0190f1c23-a4b-7c5d-8e6f-a0b1c2d3e4f5", nullptr},   // hyphen misplaced
      {"0190f1c2_3a4b_7c5d_8e6f_a0b1c2d3e4f5", nullptr},
      {"{0190f1c23a4b7c5d8e6fa0b1c2d3e4f5}", nullptr},      // braces need the hyphens
      {"{0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5", nullptr},
      {"URN:UUID:0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5", nullptr},
      {"urn:uuid:0190f1c23a4b7c5d8e6fa0b1c2d3e4f5", nullptr},
      {" 0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5", nullptr},
      {"12345", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto got = canonical_uuid(c.text);
    // The null pointer is tested before a string is made from it, since building a std::string
    // from null is undefined.
    EXPECT_EQ(got, c.want ? std::optional<std::string>(c.want) : std::nullopt) << c.text;
  }
}

// "ok" for a success, else the error code.
template <class R>
std::string outcome(const R& r) {
  // Works for any result that tests as true on success and has a text error, whatever its value
  // type.
  return r ? std::string("ok") : r.error();
}

// Pairs a label for failure messages with an operation whose other arguments are already bound.
struct Call {
  const char* name;
  std::function<std::string(const CloudClient&)> run;  // "ok" or the code
};

// Every operation with an id refuses a text that does not read, with its own
// code, before any request.
TEST(RelayEndpoints, AnIdThatDoesNotReadIsRefusedWithoutARequest) {
  // These values are captured by reference in the table's callables, so they must outlive it.
  const OrderEnd served{desktop::dto::OrderServed{"T-1"}};
  const CollectionEnd received{CollectionReceived{"R-1"}};
  const EntryFieldsDto fields;
  struct Case {
    const char* name;
    std::function<std::string(const CloudClient&, const std::string&)> run;  // the error, or "ok"
    // The code names what the bad id stood for: phone, accountant or retailer, "customer" when
    // inviting a retailer, and plain "id" for orders, collections and entries.
    const char* code;
  };
  const Case cases[] = {
      {"claim_order", [&](auto& c, auto& id) { return outcome(claim_order(c, id)); }, "id"},
      {"end_order", [&](auto& c, auto& id) { return outcome(end_order(c, id, served)); }, "id"},
      {"claim_collection", [&](auto& c, auto& id) { return outcome(claim_collection(c, id)); }, "id"},
      {"end_collection", [&](auto& c, auto& id) { return outcome(end_collection(c, id, received)); }, "id"},
      {"revoke_phone", [&](auto& c, auto& id) { return outcome(revoke_phone(c, id)); }, "phone"},
      {"unlink_accountant", [&](auto& c, auto& id) { return outcome(unlink_accountant(c, id)); }, "accountant"},
      {"revoke_retailer", [&](auto& c, auto& id) { return outcome(revoke_retailer(c, id)); }, "retailer"},
      {"invite_retailer",
       [&](auto& c, auto& id) { return outcome(invite_retailer(c, id, "Epicerie", "https://r.example")); }, "customer"},
      {"entry_photo", [&](auto& c, auto& id) { return outcome(entry_photo(c, id)); }, "id"},
      {"submit_entry", [&](auto& c, auto& id) { return outcome(submit_entry(c, settings(), id, fields)); }, "id"},
  };
  for (const Case& c : cases) {
    // The samples cover a short number, an id one digit short, the empty text, and "../inbox",
    // which would point the request at another path if it were pasted into the address.
    for (std::string bad : {"42", "0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f", "../inbox", ""}) {
      auto t = fake();
      // A success is queued although it should stay unused; a request that slipped out would then
      // show in the sent list.
      t->reply(200, "{}");
      CloudClient client("https://r.example", "tok", t);
      EXPECT_EQ(c.run(client, bad), c.code) << c.name << " " << bad;
      EXPECT_TRUE(t->sent.empty()) << c.name << " " << bad;
    }
  }
}

// Method, path and body of every operation; the id arrives in capitals inside
// braces and goes out in its lower-case form.
TEST(RelayEndpoints, EachOperationSendsItsMethodPathAndBody) {
  // Most calls below take this spelling while their paths are built from kId, so a match proves
  // the id was rewritten before use.
  const std::string braced = "{0190F1C2-3A4B-7C5D-8E6F-A0B1C2D3E4F5}";
  // Trimming shows in the submitted body: the name loses its outer spaces, and the empty tax id
  // and the blank stamp become null.
  EntryFieldsDto fields{"  Sarl Nour ", "", "F-12", "2025-03-01", "1000.00", "190.00", " ", "1190.00"};
  struct Case {
    Call call;
    const char* method;
    std::string path;
    // No value and an empty text are different expectations here, as the comparison below is
    // between optionals.
    std::optional<std::string> body;  // none: no body and no Content-Type
    // Calls that read their reply need fitting JSON here, while those ending or revoking something
    // succeed on an empty body.
    std::string reply;                // a body the operation reads as success
  };
  const std::string id = kId;
  const std::string order = R"({"id":"o","customer":"c","note":"","lines":[],"state":"pending","received_at":"t"})";
  // Claiming a collection reads the whole record back, whereas claiming an order gets by with its
  // state alone.
  const std::string collection =
      R"({"id":"c","customer_id":"k","customer":"n","amount":"1","taken_on":"2025-01-01","method":null,)"
      R"("note":"","state":"receiving","received_at":"t"})";
  // An ended order or collection sends one key that names how it ended. Pairing sends a body only
  // for an owner. The retailer's name goes out with its outer spaces, unlike entry fields, and an
  // absent address adds no key to the body.
  const Case cases[] = {
      {{"list_orders", [](auto& c) { return outcome(list_orders(c)); }}, "GET", "/v1/orders", {}, R"({"orders":[]})"},
      {{"claim_order", [&](auto& c) { return outcome(claim_order(c, braced)); }}, "POST", "/v1/orders/" + id + "/claim",
       {}, R"({"state":"receiving"})"},
      {{"end_order served",
        [&](auto& c) { return outcome(end_order(c, braced, OrderEnd{desktop::dto::OrderServed{"T-0007"}})); }},
       "PUT", "/v1/orders/" + id + "/state", R"({"served":"T-0007"})", ""},
      {{"end_order refused",
        [&](auto& c) { return outcome(end_order(c, id, OrderEnd{desktop::dto::OrderRefused{R"(dit "non" \ été)"}})); }},
       "PUT", "/v1/orders/" + id + "/state", R"({"refused":"dit \"non\" \\ été"})", ""},
      {{"end_order released",
        [&](auto& c) { return outcome(end_order(c, id, OrderEnd{desktop::dto::OrderReleased{true}})); }},
       "PUT", "/v1/orders/" + id + "/state", R"({"released":true})", ""},
      {{"list_collections", [](auto& c) { return outcome(list_collections(c)); }}, "GET", "/v1/collections", {},
       R"({"collections":[]})"},
      {{"claim_collection", [&](auto& c) { return outcome(claim_collection(c, braced)); }}, "POST",
       "/v1/collections/" + id + "/claim", {}, collection},
      {{"end_collection received",
        [&](auto& c) { return outcome(end_collection(c, braced, CollectionEnd{CollectionReceived{"R-9"}})); }},
       "PUT", "/v1/collections/" + id + "/state", R"({"received":"R-9"})", ""},
      {{"end_collection refused",
        [&](auto& c) { return outcome(end_collection(c, id, CollectionEnd{CollectionRefused{"line\nbreak"}})); }},
       "PUT", "/v1/collections/" + id + "/state", R"({"refused":"line\nbreak"})", ""},
      {{"end_collection released",
        [&](auto& c) { return outcome(end_collection(c, id, CollectionEnd{CollectionReleased{true}})); }},
       "PUT", "/v1/collections/" + id + "/state", R"({"released":true})", ""},
      {{"list_phones", [](auto& c) { return outcome(list_phones(c)); }}, "GET", "/v1/phones", {}, R"({"phones":[]})"},
      {{"revoke_phone", [&](auto& c) { return outcome(revoke_phone(c, braced)); }}, "POST",
       "/v1/phones/" + id + "/revoke", {}, ""},
      {{"pairing_code owner", [](auto& c) { return outcome(pairing_code(c, true)); }}, "POST", "/v1/pairing",
       R"({"owner":true})", R"({"code":"K","expires_in_secs":1})"},
      {{"pairing_code staff", [](auto& c) { return outcome(pairing_code(c, false)); }}, "POST", "/v1/pairing", {},
       R"({"code":"K","expires_in_secs":1})"},
      {{"list_accountants", [](auto& c) { return outcome(list_accountants(c)); }}, "GET", "/v1/accountants", {},
       R"({"accountants":[]})"},
      {{"invite_accountant", [](auto& c) { return outcome(invite_accountant(c)); }}, "POST", "/v1/accountant-invites",
       {}, R"({"code":"A","expires_in_secs":1})"},
      {{"unlink_accountant", [&](auto& c) { return outcome(unlink_accountant(c, braced)); }}, "POST",
       "/v1/accountants/" + id + "/unlink", {}, ""},
      {{"list_retailers", [](auto& c) { return outcome(list_retailers(c)); }}, "GET", "/v1/retailers", {},
       R"({"retailers":[]})"},
      {{"invite_retailer",
        [&](auto& c) { return outcome(invite_retailer(c, braced, "  Épicerie \"Nour\" ", std::nullopt)); }},
       "POST", "/v1/retailer-invites", R"({"customer":"  Épicerie \"Nour\" ","customer_id":")" + id + R"("})",
       R"({"code":"R","expires_in_secs":1})"},
      {{"revoke_retailer", [&](auto& c) { return outcome(revoke_retailer(c, braced)); }}, "POST",
       "/v1/retailers/" + id + "/revoke", {}, ""},
      {{"journal_points", [](auto& c) { return outcome(journal_points(c)); }}, "GET", "/v1/journal/points?after=0", {},
       R"({"points":[],"next":null})"},
      {{"list_entries", [](auto& c) { return outcome(list_entries(c, settings())); }}, "GET", "/v1/entry", {},
       R"({"captures":[]})"},
      {{"submit_entry", [&](auto& c) { return outcome(submit_entry(c, settings(), braced, fields)); }}, "PUT",
       "/v1/captures/" + id + "/entry",
       R"({"currency":"DZD","date":"2025-03-01","exponent":2,"net":"1000.00","number":"F-12","stamp":null,)"
       R"("supplier_name":"Sarl Nour","supplier_tax_id":null,"total":"1190.00","vat":"190.00"})",
       R"({"status":"recorded","issues":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call.name);
    auto t = fake();
    t->reply(200, c.reply);
    // The trailing slash must vanish, or the address compared below would have two before the
    // path.
    CloudClient client("https://r.example/", "tok", t);
    EXPECT_EQ(c.call.run(client), "ok");
    // Stops the case here if nothing was sent, since the next line indexes the first request.
    ASSERT_EQ(t->sent.size(), 1u);
    const HttpRequest& r = t->sent[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.url, "https://r.example" + c.path);
    EXPECT_EQ(r.body, c.body);
    // The token comes first and Content-Type follows only with a body; the whole list is compared,
    // so an extra header would fail as well.
    Headers want{{"Authorization", "Bearer tok"}};
    if (c.body) want.emplace_back("Content-Type", "application/json");
    EXPECT_EQ(r.headers, want);
  }
}

// The mapper each family uses, over the same replies; a success status with
// a body that is not the expected JSON is "cloud" for every reading call.
TEST(RelayEndpoints, FailedRepliesMapThroughEachFamilysMapper) {
  struct Family {
    const char* name;
    std::function<std::string(const CloudClient&)> run;
    // Points at one of the arrays below, which carry no length here: each needs an entry for every
    // status, in the same order, or the loop would read past its end.
    const char* const* codes;  // per status below, in order
    bool reads_body;           // a success reply that is not its JSON is "cloud"
  };
  // Zero stands for a transport failure; the rest are sent as reply statuses.
  const int statuses[] = {0, 400, 401, 403, 404, 409, 422, 429, 500, 503};
  // Orders and collections share this row, with 400 as "invalid" and 409 as "not_pending".
  const char* const order[] = {"offline",   "invalid",     "unauthorized", "unauthorized", "not_found",
                               "not_pending", "cloud",     "cloud",        "cloud",        "cloud"};
  // Phones, pairing, accountants, retailers and journal points share this row, the only one where
  // 429 has a code of its own.
  const char* const link[] = {"offline", "cloud", "unauthorized", "unauthorized", "not_found",
                              "cloud",   "cloud", "too_many_codes", "cloud",      "cloud"};
  // Listing entries and fetching a photo use this row; 400, 409 and 429 all fall to "cloud".
  const char* const entry[] = {"offline", "cloud", "unauthorized", "unauthorized", "not_found",
                               "cloud",   "cloud", "cloud",        "cloud",        "cloud"};
  // Submitting differs from the order row at one place: 409 means "not_ready".
  const char* const submit[] = {"offline",   "invalid", "unauthorized", "unauthorized", "not_found",
                                "not_ready", "cloud",   "cloud",        "cloud",        "cloud"};
  // Captured by reference below, so it has to live as long as the table.
  const OrderEnd refused{desktop::dto::OrderRefused{"x"}};
  const Family families[] = {
      {"list_orders", [](auto& c) { return outcome(list_orders(c)); }, order, true},
      {"end_order", [&](auto& c) { return outcome(end_order(c, kId, refused)); }, order, false},
      {"list_collections", [](auto& c) { return outcome(list_collections(c)); }, order, true},
      {"end_collection",
       [](auto& c) { return outcome(end_collection(c, kId, CollectionEnd{CollectionReleased{}})); }, order, false},
      {"list_phones", [](auto& c) { return outcome(list_phones(c)); }, link, true},
      {"revoke_phone", [](auto& c) { return outcome(revoke_phone(c, kId)); }, link, false},
      {"pairing_code", [](auto& c) { return outcome(pairing_code(c, true)); }, link, true},
      {"invite_accountant", [](auto& c) { return outcome(invite_accountant(c)); }, link, true},
      {"unlink_accountant", [](auto& c) { return outcome(unlink_accountant(c, kId)); }, link, false},
      {"list_retailers", [](auto& c) { return outcome(list_retailers(c)); }, link, true},
      {"invite_retailer", [](auto& c) { return outcome(invite_retailer(c, kId, "n", std::nullopt)); }, link, true},
      {"revoke_retailer", [](auto& c) { return outcome(revoke_retailer(c, kId)); }, link, false},
      {"journal_points", [](auto& c) { return outcome(journal_points(c)); }, link, true},
      {"list_entries", [](auto& c) { return outcome(list_entries(c, settings())); }, entry, true},
      {"entry_photo", [](auto& c) { return outcome(entry_photo(c, kId)); }, entry, false},
      {"submit_entry", [](auto& c) { return outcome(submit_entry(c, settings(), kId, EntryFieldsDto{})); }, submit,
       true},
  };
  for (const Family& f : families) {
    // Index i ties a status to its code: i = 5 is 409, which gives "not_pending" for orders,
    // "cloud" for links and "not_ready" for submitting.
    for (std::size_t i = 0; i < std::size(statuses); ++i) {
      auto t = fake();
      if (statuses[i] == 0) {
        t->fail();
      } else {
        // The body is the same for each status, so the differing codes can only come from the
        // status and the family.
        t->reply(static_cast<std::uint16_t>(statuses[i]), R"({"error":"claimed"})");
      }
      CloudClient client("https://r.example", "tok", t);
      EXPECT_EQ(f.run(client), f.codes[i]) << f.name << " " << statuses[i];
    }
    auto t = fake();
    // The image type is there for the photo call, which checks that header but takes the bytes as
    // they are, so even this body counts as a photo.
    t->reply(200, "<html>", {{"Content-Type", "image/png"}});
    CloudClient client("https://r.example", "tok", t);
    const std::string got = f.run(client);
    // Calls that do not read the body still succeed, because for them the status alone decides.
    EXPECT_EQ(got, f.reads_body ? "cloud" : "ok") << f.name << " <html>";
  }
}

}  // namespace
}  // namespace relay
