/*
 * Checks how claims, lists and ends of orders and collections read the relay's answers, using a
 * CloudClient over a scripted transport. Claims and lists take their result from the body, and one
 * they cannot read is reported as "cloud"; ends look at the status and ignore the body. Replies
 * are used up in the order queued, so calls and replies must be kept in step.
 */
#include <gtest/gtest.h>

#include <string>

#include "relay/cloud_client.hpp"
#include "relay/orders.hpp"
#include "tests/relay/fake_transport.hpp"

namespace relay {
namespace {

using testing::fake;

constexpr const char* kId = "0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5";

TEST(OrderEndpoints, AConflictedClaimIsClaimedOnlyWhenTheRelaySaysSo) {
  struct Case {
    const char* body;
    const char* want;
  };
  // Only a JSON object whose "error" is exactly the string "claimed" counts: letter case matters
  // and other keys are ignored. A value of another type, a bare string or array, an empty body or
  // a missing closing brace falls back to "not_pending", not to a parse error.
  const Case cases[] = {
      {R"({"error":"claimed"})", "claimed"},
      {R"({"state":"receiving","error":"claimed","by":"phone-2"})", "claimed"},
      {R"({"error":"Claimed"})", "not_pending"},
      {R"({"error":"not_pending"})", "not_pending"},
      {R"({"error":1})", "not_pending"},
      {R"({"error":["claimed"]})", "not_pending"},
      {R"(["claimed"])", "not_pending"},
      {R"("claimed")", "not_pending"},
      {"", "not_pending"},
      {"claimed", "not_pending"},
      {R"({"error":"claimed")", "not_pending"},
  };
  for (const Case& c : cases) {
    auto t = fake();
    // One reply for each kind of claim below; both must read the same body alike.
    t->reply(409, c.body);
    t->reply(409, c.body);
    CloudClient client("https://r.example", "tok", t);
    auto order = claim_order(client, kId);
    ASSERT_FALSE(order) << c.body;
    EXPECT_EQ(order.error(), c.want) << "order " << c.body;
    auto collection = claim_collection(client, kId);
    ASSERT_FALSE(collection) << c.body;
    EXPECT_EQ(collection.error(), c.want) << "collection " << c.body;
  }

  // The rule is the claims' own: a 409 to an end or a list is not_pending.
  auto t = fake();
  t->reply(409, R"({"error":"claimed"})");
  t->reply(409, R"({"error":"claimed"})");
  CloudClient client("https://r.example", "tok", t);
  EXPECT_EQ(end_collection(client, kId, CollectionEnd{CollectionRefused{"x"}}).error(), "not_pending");
  EXPECT_EQ(list_orders(client).error(), "not_pending");
}

TEST(OrderEndpoints, ListsAndClaimsAreReadFromTheWholeReply) {
  // `extra` is not part of the record and is dropped when written back, and `collected` comes back
  // with its keys sorted, so the expected text differs from this input.
  const std::string order =
      R"({"id":"o1","phone":null,"customer":"Nour","customer_id":"k1","online":true,"van_id":null,)"
      R"("collected":{"z":1,"a":2},"note":"","lines":[{"product":"p","level":"carton","count":"2"}],)"
      R"("state":"pending","sale_number":null,"reason":null,"received_at":"2025-03-04T08:00:00Z","extra":[1]})";
  struct Case {
    const char* name;
    std::string body;
    std::string want;  // the list written back, or the code
  };
  // A repeated "orders" key is refused even though both lists are empty and would agree.
  const Case cases[] = {
      {"empty list", R"({"orders":[]})", "[]"},
      {"extra keys skipped", R"({"next":null,"orders":[)" + order + R"(],"count":1})",
       R"([{"id":"o1","phone":null,"customer":"Nour","customer_id":"k1","online":true,"van_id":null,)"
       R"("collected":{"a":2,"z":1},"note":"","lines":[{"product":"p","level":"carton","count":"2"}],)"
       R"("state":"pending","sale_number":null,"reason":null,"received_at":"2025-03-04T08:00:00Z"}])"},
      {"no orders key", R"({"items":[]})", "cloud"},
      {"orders null", R"({"orders":null})", "cloud"},
      {"orders twice", R"({"orders":[],"orders":[]})", "cloud"},
      {"an order without state", R"({"orders":[{"id":"o"}]})", "cloud"},
      {"not JSON", "<html>", "cloud"},
  };
  for (const Case& c : cases) {
    auto t = fake();
    t->reply(200, c.body);
    CloudClient client("https://r.example", "tok", t);
    auto got = list_orders(client);
    EXPECT_EQ(got ? write_record(*got) : got.error(), c.want) << c.name;
  }

  auto t = fake();
  t->reply(200, R"({"sale_number":"T-0042","state":"served"})");
  t->reply(200, R"({"id":"c1","phone":"p1","customer_id":"k1","customer":"Nour","amount":"1500.00",)"
                R"("taken_on":"2025-03-04","method":{"kind":"cash"},"note":"","state":"receiving",)"
                R"("received_at":"2025-03-04T09:00:00Z"})");
  // Not valid JSON though marked complete; the next reply is valid but marked incomplete. Either
  // one alone makes the claim fail with "cloud".
  t->reply(200, R"({"state":"served")", {}, true);
  t->reply(200, R"({"state":"served"})", {}, false);  // cut short
  CloudClient client("https://r.example", "tok", t);
  auto claimed = claim_order(client, kId);
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_EQ(claimed->state, "served");
  EXPECT_EQ(claimed->sale_number, "T-0042");
  auto collection = claim_collection(client, kId);
  ASSERT_TRUE(collection) << collection.error();
  EXPECT_EQ(collection->amount, "1500.00");
  EXPECT_EQ(collection->receipt_number, std::nullopt);
  EXPECT_EQ(claim_order(client, kId).error(), "cloud");
  EXPECT_EQ(claim_order(client, kId).error(), "cloud");
}

TEST(OrderEndpoints, AnEndIsDoneOnAnySuccessReplyWhateverItsBody) {
  for (const char* body : {"", "not json", R"({"state":"served"})"}) {
    auto t = fake();
    t->reply(200, body);
    // Incomplete as well, which would fail a claim, yet the end of the order still succeeds.
    t->reply(204, body, {}, false);
    CloudClient client("https://r.example", "tok", t);
    EXPECT_TRUE(end_collection(client, kId, CollectionEnd{CollectionReceived{"R-1"}})) << body;
    EXPECT_TRUE(end_order(client, kId, desktop::dto::OrderEnd{desktop::dto::OrderReleased{true}})) << body;
  }
}

}  // namespace
}  // namespace relay
