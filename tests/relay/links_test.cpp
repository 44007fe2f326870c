/*
 * Runs the calls for links, phones, accountants, retailers and journal points through a
 * CloudClient over a scripted transport. Each test queues replies in the order the calls will use
 * them, makes the calls, then compares the records read or the error code, and for the journal
 * walks also the requests sent. Every table case gets a transport and client of its own, so no
 * leftover reply passes from one case to the next.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "relay/cloud_client.hpp"
#include "relay/links.hpp"
#include "tests/relay/fake_transport.hpp"

namespace relay {
namespace {

using testing::fake;

constexpr const char* kId = "0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5";

TEST(LinkEndpoints, TheRetailersLinkIsMadeFromTheCloudAddressNeverTakenFromTheRelay) {
  struct Case {
    const char* name;
    std::optional<std::string_view> cloud_url;
    const char* reply;
    std::optional<std::string> link;
  };
  // Both trailing slashes go while the path before them stays, so ".../api//" gives
  // ".../api/commande/?code=AB12". The code is joined on without escaping, as "a&b=c d" shows.
  // With no cloud address the link is empty, even when the reply carries one.
  const Case cases[] = {
      {"address", "https://relay.example", R"({"code":"AB12","expires_in_secs":600})",
       "https://relay.example/commande/?code=AB12"},
      {"two trailing slashes", "https://relay.example/api//", R"({"code":"AB12","expires_in_secs":600})",
       "https://relay.example/api/commande/?code=AB12"},
      {"code put in unchanged", "https://relay.example", R"({"code":"a&b=c d","expires_in_secs":1})",
       "https://relay.example/commande/?code=a&b=c d"},
      {"relay's link replaced", "https://relay.example",
       R"({"code":"X","expires_in_secs":1,"link":"https://evil.example/x"})", "https://relay.example/commande/?code=X"},
      {"no address, relay's link dropped", std::nullopt,
       R"({"code":"X","expires_in_secs":1,"link":"https://evil.example/x"})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto t = fake();
    t->reply(201, c.reply);
    CloudClient client("https://relay.example", "tok", t);
    auto invite = invite_retailer(client, kId, "Nour", c.cloud_url);
    ASSERT_TRUE(invite) << c.name << ": " << invite.error();
    EXPECT_EQ(invite->link, c.link) << c.name;
  }
}

// Pages of points, each {"points":[...],"next":...}.
std::string page(const std::string& points, const std::string& next) {
  // `next` is pasted in as raw JSON, so "5" becomes a number and "null" a real null.
  return R"({"points":[)" + points + R"(],"next":)" + next + "}";
}

TEST(LinkEndpoints, TheJournalWalkFollowsAGrowingCursor) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    std::vector<std::string> queries;  // the `after` of each request
    std::vector<hub::Point> want;
  };
  // A walk starts at after=0 and goes on only while `next` is greater than the `after` just used:
  // 0, 5, 9 in the first case. A null, absent, equal or smaller `next` ends it without an error,
  // and that page's points are kept: a `next` of 4 in reply to after=4 still yields seq 4. A
  // `prev` that is null or missing reads as an empty string.
  const Case cases[] = {
      {"three pages until next is null",
       {page(R"({"seq":1,"prev":"a"},{"seq":5,"prev":"b"})", "5"), page(R"({"seq":9})", "9"),
        page(R"({"seq":12,"prev":null})", "null")},
       {"0", "5", "9"},
       {{1, "a"}, {5, "b"}, {9, ""}, {12, ""}}},
      {"next absent", {R"({"points":[{"seq":3,"prev":"c"}]})"}, {"0"}, {{3, "c"}}},
      {"next equal to after ends after its points",
       {page(R"({"seq":1,"prev":"a"})", "4"), page(R"({"seq":4,"prev":"d"})", "4")}, {"0", "4"}, {{1, "a"}, {4, "d"}}},
      {"next going back ends", {page("", "7"), page(R"({"seq":8,"prev":"e"})", "-3")}, {"0", "7"}, {{8, "e"}}},
      {"negative first next ends", {page("", "-1")}, {"0"}, {}},
      {"no point at all", {page("", "null")}, {"0"}, {}},
  };
  for (const Case& c : cases) {
    auto t = fake();
    for (const auto& p : c.pages) t->reply(200, p);
    CloudClient client("https://r.example", "tok", t);
    auto got = journal_points(client);
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.name;
    // Fatal on a mismatch, because the loop below indexes `sent` by the expected queries.
    ASSERT_EQ(t->sent.size(), c.queries.size()) << c.name;
    for (std::size_t i = 0; i < c.queries.size(); ++i) {
      EXPECT_EQ(t->sent[i].url, "https://r.example/v1/journal/points?after=" + c.queries[i]) << c.name;
    }
  }
}

TEST(LinkEndpoints, TheJournalWalkStopsAfter200RequestsAndFailsWhole) {
  auto endless = fake();
  // Page i holds point i and a `next` of i, so the cursor always grows and only the bound can end
  // the walk; request 200 asks after=199. The 201st reply is there so that one request too many
  // would succeed and show in the counts. Reaching the bound is a success with the points read so
  // far.
  for (int i = 1; i <= 201; ++i) endless->reply(200, page(R"({"seq":)" + std::to_string(i) + "}", std::to_string(i)));
  CloudClient client("https://r.example", "tok", endless);
  auto got = journal_points(client);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 200u);
  EXPECT_EQ(endless->sent.size(), 200u);
  EXPECT_EQ(endless->sent.back().url, "https://r.example/v1/journal/points?after=199");

  struct Case {
    const char* name;
    int status;  // of the third page; 0: no reply
    const char* body;
    const char* code;
  };
  // Two good pages come first, so an error here shows that the two points already read are not
  // returned as a partial result. The unreadable page has a point without `seq`.
  const Case cases[] = {
      {"offline on the third page", 0, "", "offline"},
      {"401 on the third page", 401, "", "unauthorized"},
      {"unreadable third page", 200, R"({"points":[{"prev":"x"}]})", "cloud"},
  };
  for (const Case& c : cases) {
    auto t = fake();
    t->reply(200, page(R"({"seq":1,"prev":"a"})", "1"));
    t->reply(200, page(R"({"seq":2,"prev":"b"})", "2"));
    if (c.status == 0) {
      t->fail();
    } else {
      t->reply(static_cast<std::uint16_t>(c.status), c.body);
    }
    CloudClient failing("https://r.example", "tok", t);
    auto walk = journal_points(failing);
    ASSERT_FALSE(walk) << c.name;
    EXPECT_EQ(walk.error(), c.code) << c.name;
  }
}

// Where a later walk takes up: the page not read yet when the bound ended
// it, else the last page that had points, so that it finds one again.
TEST(LinkEndpoints, TheJournalWalkSaysWhereTheNextTakesUp) {
  struct Case {
    const char* name;
    std::int64_t after;
    int pages;
    std::vector<std::string> replies;
    bool complete;
    std::int64_t resume;
  };
  // In "to the end" the last page, asked with after=5, had a point, so 5 is the place to resume.
  // In "an empty last page" that same request found none, so it falls back to 0, which found seq
  // 1. With the bound of 2, requests after 7 and 8 are spent and 9 is still unread. When no page
  // had points, or no request was allowed, `resume` stays at the starting `after`.
  const Case cases[] = {
      {"to the end", 0, 200, {page(R"({"seq":1})", "5"), page(R"({"seq":6})", "null")}, true, 5},
      {"an empty last page", 0, 200, {page(R"({"seq":1})", "5"), page("", "null")}, true, 0},
      {"nothing there", 40, 200, {page("", "null")}, true, 40},
      {"the bound reached", 7, 2, {page(R"({"seq":8})", "8"), page(R"({"seq":9})", "9")}, false, 9},
      {"no request left", 7, 0, {}, false, 7},
  };
  for (const Case& c : cases) {
    auto t = fake();
    for (const auto& r : c.replies) t->reply(200, r);
    CloudClient client("https://r.example", "tok", t);
    auto walk = walk_journal(client, c.after, c.pages);
    ASSERT_TRUE(walk) << c.name << ": " << walk.error();
    EXPECT_EQ(walk->complete, c.complete) << c.name;
    EXPECT_EQ(walk->resume, c.resume) << c.name;
    EXPECT_EQ(walk->requests, static_cast<int>(c.replies.size())) << c.name;
    EXPECT_EQ(t->sent.size(), c.replies.size()) << c.name;
  }
}

TEST(LinkEndpoints, RepliesAreReadAsTheirRecords) {
  auto t = fake();
  t->reply(200, R"({"phones":[{"id":"p1","name":null,"revoked":false},{"id":"p2","name":"Owner","revoked":true,)"
                R"("role":"owner"}]})");
  t->reply(200, R"({"accountants":[{"id":"a1","name":"Cabinet"}]})");
  t->reply(200, R"({"retailers":[{"id":"r1","customer_id":"k1","customer":"Nour","revoked":false,)"
                R"("created_at":"2025-03-04"}]})");
  t->reply(200, R"({"code":"ACC-1","expires_in_secs":86400})");
  CloudClient client("https://r.example", "tok", t);
  auto phones = list_phones(client);
  ASSERT_TRUE(phones);
  // p1 came without a role and is written back as "staff"; p2 keeps the "owner" it was sent with.
  EXPECT_EQ(write_record(*phones), R"([{"id":"p1","name":null,"revoked":false,"role":"staff"},)"
                                   R"({"id":"p2","name":"Owner","revoked":true,"role":"owner"}])");
  auto accountants = list_accountants(client);
  ASSERT_TRUE(accountants);
  EXPECT_EQ(write_record(*accountants), R"([{"id":"a1","name":"Cabinet"}])");
  auto retailers = list_retailers(client);
  ASSERT_TRUE(retailers);
  EXPECT_EQ(retailers->at(0).customer, "Nour");
  auto invite = invite_accountant(client);
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->expires_in_secs, 86400);
}

}  // namespace
}  // namespace relay
