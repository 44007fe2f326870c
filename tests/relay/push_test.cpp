/*
 * Checks how the HTTP exchange of a pushed command becomes a PushOutcome, working from the inside
 * out. classify_reply is given status, body and header text directly, read_reply starts from a
 * whole HttpReply, and CloudClient::push runs the full path over a fake transport. That transport
 * answers from replies scripted before the push and keeps the requests in sent, so a test can
 * compare both the outcome and what went out.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "relay/cloud_client.hpp"
#include "relay/push.hpp"
#include "tests/relay/fake_transport.hpp"

namespace relay {
namespace {

using testing::fake;
using K = PushOutcome::Kind;

constexpr const char* kId = "01890a5d-ac96-774b-bcce-b302099a8057";

// The status is looked at first. 400, 409 and 422 reject whatever the body or header says, a 2xx
// is accepted when the body's status is exactly accepted or replay, and the other rows end in a
// retry, timed if Retry-After is usable. A 401 whose body says accepted is still a retry.
TEST(ClassifyReply, StatusBodyAndRetryAfterDecide) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    // No value means no header, while an empty string is a header without text. On a 503 both lead
    // to a plain retry.
    std::optional<const char*> retry_after;
    PushOutcome want;
  };
  // Waits are held in milliseconds and capped here: 18446744073709552 seconds times 1000 passes
  // this limit and becomes it. 18446744073709551616 no longer fits as a count of seconds, so the
  // header is dropped and a plain retry remains.
  const std::uint64_t max = UINT64_MAX;
  // The literal with the no-break space is split in two because a hex escape takes in the hex
  // digits after it, and would swallow the 120.
  const Case cases[] = {
      {"accepted", 200, R"({"status":"accepted"})", std::nullopt, PushOutcome::accepted()},
      {"replay on 201", 201, R"({"status":"replay","id":7})", std::nullopt, PushOutcome::accepted()},
      {"accepted ignores header", 200, R"({"status":"accepted"})", "120", PushOutcome::accepted()},
      {"capitals", 200, R"({"status":"ACCEPTED"})", std::nullopt, PushOutcome::retry()},
      {"number status", 200, R"({"status":1})", std::nullopt, PushOutcome::retry()},
      {"empty object", 200, "{}", std::nullopt, PushOutcome::retry()},
      {"empty body", 200, "", std::nullopt, PushOutcome::retry()},
      {"array body", 200, R"(["accepted"])", std::nullopt, PushOutcome::retry()},
      {"2xx retry after", 204, "", "30", PushOutcome::retry_after(30000)},
      {"409 accepted", 409, R"({"status":"accepted"})", std::nullopt, PushOutcome::rejected(409)},
      {"400 not json", 400, "bad", "5", PushOutcome::rejected(400)},
      {"422", 422, "", std::nullopt, PushOutcome::rejected(422)},
      {"401", 401, R"({"status":"accepted"})", std::nullopt, PushOutcome{K::Retry, 0, 0, true}},
      {"403 retry after", 403, "", "9", PushOutcome{K::RetryAfter, 9000, 0, true}},
      {"404", 404, "", "7", PushOutcome::retry_after(7000)},
      {"429", 429, "", "120", PushOutcome::retry_after(120000)},
      {"503", 503, "", std::nullopt, PushOutcome::retry()},
      {"302", 302, "", std::nullopt, PushOutcome::retry()},
      {"spaces around", 503, "", "  120 ", PushOutcome::retry_after(120000)},
      {"unicode space", 503, "", "\xC2\xA0" "120\xE3\x80\x80", PushOutcome::retry_after(120000)},
      {"plus", 503, "", "+5", PushOutcome::retry_after(5000)},
      {"zero", 503, "", "0", PushOutcome::retry_after(0)},
      {"minus", 503, "", "-5", PushOutcome::retry()},
      {"lone plus", 503, "", "+", PushOutcome::retry()},
      {"two plus", 503, "", "++5", PushOutcome::retry()},
      {"empty", 503, "", "", PushOutcome::retry()},
      {"fraction", 503, "", "1.5", PushOutcome::retry()},
      {"unit", 503, "", "5s", PushOutcome::retry()},
      {"http date", 503, "", "Wed, 21 Oct 2015 07:28:00 GMT", PushOutcome::retry()},
      {"u64 max saturates", 503, "", "18446744073709551615", PushOutcome::retry_after(max)},
      {"big saturates", 503, "", "18446744073709552", PushOutcome::retry_after(max)},
      {"one past u64", 503, "", "18446744073709551616", PushOutcome::retry()},
  };
  for (const Case& c : cases) {
    std::optional<std::string_view> header;
    if (c.retry_after) header = *c.retry_after;
    EXPECT_EQ(outcome_text(classify_reply(static_cast<std::uint16_t>(c.status), c.body, header)),
              outcome_text(c.want))
        << c.name;
  }
}

TEST(ReadReply, TakesTheFirstPrintableRetryAfterAndAReadableBody) {
  struct Case {
    const char* name;
    HttpReply reply;
    PushOutcome want;
  };
  // Valid JSON that says accepted, 30 bytes over 10 MiB, so the retry expected for it can come
  // from its size alone.
  const std::string big = R"({"status":"accepted","pad":")" + std::string(10 * 1024 * 1024, 'x') + "\"}";
  // The last field of a reply tells whether the body arrived whole. A cut 200 is not accepted even
  // if its text parses, and falls back to the header, 3 seconds giving 3000 ms. A cut 409 stays
  // rejected, since the status settles it.
  const Case cases[] = {
      {"name case", {503, {{"retry-AFTER", "9"}}, "", true}, PushOutcome::retry_after(9000)},
      {"first of two", {503, {{"Retry-After", "1"}, {"Retry-After", "2"}}, "", true}, PushOutcome::retry_after(1000)},
      {"tab inside", {503, {{"Retry-After", "1\t2"}}, "", true}, PushOutcome::retry()},
      {"not ascii", {503, {{"Retry-After", "12\xC3\xA9"}}, "", true}, PushOutcome::retry()},
      {"bad utf8 in body", {200, {}, "{\"status\":\"accepted\",\"n\":\"\xFF\xFE\"}", true}, PushOutcome::accepted()},
      {"cut body", {200, {{"Retry-After", "3"}}, R"({"status":"accepted"})", false}, PushOutcome::retry_after(3000)},
      {"over 10 MiB", {200, {}, big, true}, PushOutcome::retry()},
      {"cut 409", {409, {}, "", false}, PushOutcome::rejected(409)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_text(read_reply(c.reply)), outcome_text(c.want)) << c.name;
  }
}

TEST(OutboxPush, SendsTheEntryInNormalFormToTheInbox) {
  auto t = fake();
  CloudClient client("https://r.example/", "tok", t);
  t->reply(200, R"({"status":"accepted"})");
  t->reply(200, R"({"status":"replay"})");
  // Covers what the normal form changes: white space goes, keys are sorted at each depth, the last
  // of two equal keys wins and 2.50 becomes 2.5. The integers -2^63 and 2^64-1 keep their digits,
  // while 2^64 turns into a double.
  const char* payload = " {\n \"z\": [1, 2.50, {\"b\":1,\"a\":2}],\n \"a\": \"\\u00e9/\\n\", \"big\": 18446744073709551615,"
                        " \"neg\": -9223372036854775808, \"huge\": 18446744073709551616, \"a\": \"last\" } ";
  EXPECT_EQ(client.push("sales", kId, -1, payload), PushOutcome::accepted());
  EXPECT_EQ(client.push("sales", kId, -1, payload), PushOutcome::accepted());

  ASSERT_EQ(t->sent.size(), 2u);
  const HttpRequest& r = t->sent[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://r.example/v1/inbox");
  EXPECT_EQ(r.headers, (Headers{{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(*r.body,
            "{\"command_id\":\"01890a5d-ac96-774b-bcce-b302099a8057\",\"digest\":-1,\"lane\":\"sales\","
            "\"payload\":{\"a\":\"last\",\"big\":18446744073709551615,\"huge\":1.8446744073709552e+19,"
            "\"neg\":-9223372036854775808,\"z\":[1,2.5,{\"a\":2,\"b\":1}]}}");
  // A repeated push has to carry the same bytes as the first one; its replay answer counts as
  // accepted.
  EXPECT_EQ(t->sent[1].body, r.body);
}

TEST(OutboxPush, OutcomesOfEachKindOfExchange) {
  struct Case {
    const char* name;
    const char* payload;
    std::optional<HttpReply> reply;  // none: transport failure
    PushOutcome want;
    // The payload is parsed before anything is sent, so one that is not a single JSON document is
    // rejected with 400 locally, without a request.
    bool sends;
  };
  const Case cases[] = {
      {"empty payload", "", std::nullopt, PushOutcome::rejected(400), false},
      {"not json", "{\"a\":", std::nullopt, PushOutcome::rejected(400), false},
      {"two documents", "{} {}", std::nullopt, PushOutcome::rejected(400), false},
      {"offline", "{}", std::nullopt, PushOutcome::retry(), true},
      {"rejected", "{}", HttpReply{422, {}, "", true}, PushOutcome::rejected(422), true},
      {"rate limited", "{}", HttpReply{429, {{"Retry-After", "60"}}, "", true}, PushOutcome::retry_after(60000), true},
      {"server error", "{}", HttpReply{500, {}, R"({"status":"accepted"})", true}, PushOutcome::retry(), true},
      {"cut after status", "{}", HttpReply{200, {}, R"({"sta)", false}, PushOutcome::retry(), true},
  };
  for (const Case& c : cases) {
    auto t = fake();
    CloudClient client("https://r.example", "tok", t);
    if (c.reply) {
      t->script.push_back(*c.reply);
    } else {
      t->fail();
    }
    EXPECT_EQ(outcome_text(client.push("l", kId, 5, c.payload)), outcome_text(c.want)) << c.name;
    EXPECT_EQ(t->sent.size(), c.sends || c.reply ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace relay
