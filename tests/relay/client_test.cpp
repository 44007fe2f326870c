/*
 * Covers the client between the endpoint functions and the transport: building requests, sending
 * them, sorting replies into successes and failures, turning failures into codes, and reading
 * records from reply bodies. Scripted replies are consumed in the order they were queued, so the
 * sends must follow that order. The failure mappers and record readers are also called directly,
 * on values built by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "relay/cloud_client.hpp"
#include "relay/records.hpp"
#include "tests/relay/fake_transport.hpp"

namespace relay {
namespace {

using testing::fake;

// Only slashes at the very end are cut, however many there are; the double slash before "api"
// stays. An address made of slashes alone shrinks to nothing, leaving just the path.
TEST(CloudClient, RequestUrlIsTheAddressWithoutTrailingSlashesThenThePath) {
  struct Case {
    const char* address;
    const char* url;
  };
  const Case cases[] = {
      {"https://relay.example", "https://relay.example/v1/inbox"},
      {"https://relay.example/", "https://relay.example/v1/inbox"},
      {"https://relay.example///", "https://relay.example/v1/inbox"},
      {"https://relay.example/api/", "https://relay.example/api/v1/inbox"},
      {"https://relay.example//api", "https://relay.example//api/v1/inbox"},
      {"///", "/v1/inbox"},
      {"", "/v1/inbox"},
  };
  for (const Case& c : cases) {
    CloudClient client(c.address, "tok", fake());
    EXPECT_EQ(client.request("POST", "/v1/inbox").url, c.url) << c.address;
  }
}

// Both replies are queued up front, one for each send below.
TEST(CloudClient, SendsTheBearerTokenAndABodyOnlyWhenGiven) {
  auto t = fake();
  CloudClient client("https://r.example/", "s3cret", t);
  t->reply(200);
  t->reply(200);
  ASSERT_TRUE(client.send(client.request("GET", "/v1/phones")));
  // The keys are given out of order at both levels. They leave sorted by byte value, so "Mid"
  // comes before "alpha" because capitals precede small letters.
  nlohmann::json body = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}, {"Mid", "x y"}};
  ASSERT_TRUE(client.send_json(client.request("POST", "/v1/pairing"), body));

  ASSERT_EQ(t->sent.size(), 2u);
  const HttpRequest& get = t->sent[0];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.url, "https://r.example/v1/phones");
  EXPECT_EQ(get.headers, (Headers{{"Authorization", "Bearer s3cret"}}));
  // No body means no value at all rather than an empty text, and no Content-Type header goes with
  // it.
  EXPECT_FALSE(get.body.has_value());
  // The test sets neither limit, so these are the values an ordinary request carries.
  EXPECT_EQ(get.deadline_ms, 20000u);
  EXPECT_EQ(get.connect_ms, 30000u);

  const HttpRequest& post = t->sent[1];
  EXPECT_EQ(post.headers, (Headers{{"Authorization", "Bearer s3cret"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(post.body, R"({"Mid":"x y","alpha":{"a":null,"b":true},"zeta":1})");
}

// Four sends meet the four scripted outcomes in turn: an empty success, a redirect, a refusal with
// body and header, and a transport failure.
TEST(CloudClient, StatusesOf300AndMoreAreFailuresCarryingTheWholeReply) {
  auto t = fake();
  CloudClient client("https://r.example", "tok", t);
  t->reply(204, "");
  t->reply(302, "moved");
  t->reply(409, R"({"error":"claimed"})", {{"X-Why", "late"}});
  t->fail();

  auto ok = client.send(client.request("GET", "/v1/orders"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 204);
  // A redirect is never followed: it is a failure like any other.
  auto moved = client.send(client.request("GET", "/v1/orders"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().status(), 302);
  EXPECT_EQ(cloud_error(moved.error()), "cloud");
  EXPECT_EQ(order_error(moved.error()), "cloud");

  auto refused = client.send(client.request("GET", "/v1/orders"));
  ASSERT_FALSE(refused);
  // The reply may be read only after this check, as a transport failure has none to look into.
  ASSERT_FALSE(refused.error().is_transport());
  EXPECT_EQ(refused.error().reply->status, 409);
  EXPECT_EQ(refused.error().reply->body, R"({"error":"claimed"})");
  EXPECT_EQ(refused.error().reply->headers, (Headers{{"X-Why", "late"}}));

  auto offline = client.send(client.request("GET", "/v1/orders"));
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().is_transport());
}

// The mappers agree except on three statuses: 400 and 409 have codes of their own only for orders,
// and 429 only in the general mapper.
TEST(CloudClient, ErrorMappersGiveOneCodePerFailureKind) {
  struct Case {
    int status;  // 0: transport failure
    const char* cloud;
    const char* entry;
    const char* order;
  };
  const Case cases[] = {
      {0, "offline", "offline", "offline"},
      {400, "cloud", "cloud", "invalid"},
      {401, "unauthorized", "unauthorized", "unauthorized"},
      {403, "unauthorized", "unauthorized", "unauthorized"},
      {404, "not_found", "not_found", "not_found"},
      {405, "cloud", "cloud", "cloud"},
      {409, "cloud", "cloud", "not_pending"},
      {410, "cloud", "cloud", "cloud"},
      {422, "cloud", "cloud", "cloud"},
      {429, "too_many_codes", "cloud", "cloud"},
      {500, "cloud", "cloud", "cloud"},
      {503, "cloud", "cloud", "cloud"},
  };
  for (const Case& c : cases) {
    SendFailure f;
    // A failure carries either a transport reason or a reply, and which one is set decides between
    // "offline" and the status codes.
    if (c.status == 0) {
      f.transport_reason = "timed out";
    } else {
      // The same body goes with each status, so the code must come from the status: 422 stays
      // "cloud" for orders although the text says not_pending.
      f.reply = HttpReply{static_cast<std::uint16_t>(c.status), {}, R"({"status":"not_pending"})", true};
    }
    EXPECT_EQ(cloud_error(f), c.cloud) << c.status;
    EXPECT_EQ(entry_error(f), c.entry) << c.status;
    EXPECT_EQ(order_error(f), c.order) << c.status;
  }
}

// A good record is read first, so the refusals below can be put down to what each case changes.
TEST(CloudClient, AReplyThatIsNotTheRecordOrIsCutShortIsCloud) {
  const HttpReply good{200, {}, R"({"code":"K7","expires_in_secs":300})", true};
  auto read = read_reply_record<PairingCode>(good);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->code, "K7");

  // The first body is whole JSON and is refused for its completeness flag alone. The others are
  // complete but lack a field, are empty, or are not JSON.
  const HttpReply cases[] = {
      {200, {}, R"({"code":"K7","expires_in_secs":300})", false},  // deadline passed mid-body
      {200, {}, R"({"code":"K7"})", true},
      {200, {}, "", true},
      {200, {}, "<html>", true},
  };
  for (const HttpReply& r : cases) {
    auto bad = read_reply_record<PairingCode>(r);
    ASSERT_FALSE(bad) << r.body;
    EXPECT_EQ(bad.error(), "cloud") << r.body;
  }
  // Here the flag says complete while the JSON itself stops inside the array; the list reader
  // refuses it with the same code.
  EXPECT_EQ(read_reply_list<Phone>(HttpReply{200, {}, R"({"phones":[)", true}).error(), "cloud");
}

}  // namespace
}  // namespace relay
