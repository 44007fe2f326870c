// Field collections received into the books between two relay calls, and
// the paths that repair a broken sequence without counting one twice.
#include <gtest/gtest.h>

#include "tests/desktop/cloud/cloud_fixture.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;
using fake_relay::Switch;

// One id serves every seed in this suite, so seeding again presents the same collection to the
// books. The replay checks depend on that.
constexpr const char* kCollection = "01890a5d-ac96-774b-bcce-b302099a8057";

// The method goes in exactly as given, even null or with fields left out, so that a test can offer
// a form of payment the books must refuse.
json collection(const std::string& customer, const json& method, const char* amount = "1500.00",
                const char* state = "pending") {
  return json{{"id", kCollection}, {"customer_id", customer}, {"customer", "Épicerie Nour"},
              {"amount", amount},   {"taken_on", "2026-01-01"}, {"method", method},
              {"note", ""},         {"state", state},           {"received_at", "2026-01-01T09:00:00Z"}};
}

std::string receive() { return std::string(R"({"collection":")") + kCollection + "\"}"; }

class Collections : public ::testing::Test {
 protected:
  void SetUp() override {
    customer = c.add_customer("Épicerie Nour");
    supplier = c.add_supplier("Sarl Nassim");
  }
  // Tests seed several times and then read element 0, so they count on the new list taking the
  // place of the old one.
  void seed(const json& record) { c.relay.seed(json{{"collections", json::array({record})}}); }
  json relay_record() { return c.relay.state()["collections"][0]; }

  CloudHub c;
  std::string customer;
  std::string supplier;
};

// The blanks around the number are deliberate: hub_collections must list the method as the relay
// holds it, untrimmed.
const json kCheque = {{"kind", "cheque"}, {"number", " 0012345 "}, {"bank", "BNA"}, {"due", "2026-02-15"}};

TEST_F(Collections, ReceivedOnceAndToldToTheRelayWithTheReceiptNumber) {
  seed(collection(customer, kCheque));
  EXPECT_EQ(c.ok("hub_collections").at(0).at("method"), kCheque);
  // The first receipt posts to the books, so it isn't a replay, and "closed" says that the relay
  // was told as well.
  const json first = c.ok("hub_receive_collection", receive());
  EXPECT_EQ(first.at("replayed"), false);
  EXPECT_EQ(first.at("closed"), true);
  const std::string number = first.at("number");
  EXPECT_EQ(relay_record().at("state"), "received");
  EXPECT_EQ(relay_record().at("receipt_number"), number);
  const auto reqs = c.requests();
  ASSERT_GE(reqs.size(), 3u);
  // Counted from the end, because the listing above made a request too. The claim has to come
  // before the message that carries the receipt number.
  EXPECT_EQ(reqs[reqs.size() - 2].path, std::string("/v1/collections/") + kCollection + "/claim");
  EXPECT_EQ(reqs.back().body, json({{"received", number}}).dump());

  // The customer's account shows it once, whatever happens next.
  const json balance = c.ok("hub_statement", R"({"partner":")" + customer + "\"}");
  // Puts the relay back to a claim that was never closed, while the books already hold the
  // receipt. Receiving again must find that receipt, return its number and only close the claim.
  seed(collection(customer, kCheque, "1500.00", "receiving"));
  const json again = c.ok("hub_receive_collection", receive());
  EXPECT_EQ(again, (json{{"number", number}, {"replayed", true}, {"closed", true}}));
  // An equal statement shows that the replay posted nothing: a second 1500.00 would have changed
  // the account.
  EXPECT_EQ(c.ok("hub_statement", R"({"partner":")" + customer + "\"}"), balance);

  // Refusing it now tells the relay it was received instead.
  EXPECT_EQ(c.call("hub_refuse_collection", std::string(R"({"collection":")") + kCollection + R"(","reason":"x"})").text,
            "already_received");
  // The refusal fails for the caller, yet its last request still carries the receipt number, which
  // brings a relay that lags behind into line with the books.
  EXPECT_EQ(c.requests().back().body, json({{"received", number}}).dump());
}

TEST_F(Collections, AStateChangeThatFailsLeavesTheReceiptAndIsRepairedLater) {
  seed(collection(customer, kCheque));
  // Only the PUT that closes the collection is dropped, and only once. The claim before it goes
  // through, which is why the relay is left at "receiving", and the second attempt finds the
  // connection working.
  c.relay.add_switch(Switch{.match = "/v1/collections/", .method = "PUT", .times = 1, .drop = true});
  const json first = c.ok("hub_receive_collection", receive());
  EXPECT_EQ(first.at("replayed"), false);
  // The posting stands although the relay wasn't told. A caller must read "closed": false as
  // received but still to be reported, not as a failure.
  EXPECT_EQ(first.at("closed"), false);
  EXPECT_EQ(relay_record().at("state"), "receiving");
  const json again = c.ok("hub_receive_collection", receive());
  EXPECT_EQ(again, (json{{"number", first.at("number")}, {"replayed", true}, {"closed", true}}));
  EXPECT_EQ(relay_record().at("state"), "received");
}

TEST_F(Collections, ARelayThatCountsItReceivedStillHasItPosted) {
  // The relay's word isn't proof of a posting. These books have no receipt for the id, so it is
  // posted now and "replayed" stays false.
  seed(collection(customer, kCheque, "1500.00", "received"));
  const json got = c.ok("hub_receive_collection", receive());
  EXPECT_EQ(got.at("replayed"), false);
  EXPECT_EQ(got.at("closed"), true);
}

TEST_F(Collections, ARefusedPostingGivesTheClaimBack) {
  struct Row {
    const char* what;
    json record;
    const char* code;
  };
  // The rows can share one id because none of them leaves a receipt behind; a row that posted
  // would turn the next into a replay. February 30 has the right shape but is no calendar day. The
  // network " cib " gets as far as "details", so its blanks are tolerated, while the kind " cash"
  // is refused as "method". The last row needs the drawer closed, so nothing in this test may open
  // one.
  const std::vector<Row> rows = {
      {"refused at the relay", collection(customer, kCheque, "1500.00", "refused"), "not_pending"},
      {"a supplier", collection(supplier, kCheque), "customer"},
      {"nobody", collection("01890a5d-ac96-774b-bcce-b30209900000", kCheque), "customer"},
      {"amount zero", collection(customer, kCheque, "0"), "amount"},
      {"amount below zero", collection(customer, kCheque, "-5"), "amount"},
      {"February 30", collection(customer, {{"kind", "cheque"}, {"number", "1"}, {"bank", "B"}, {"due", "2026-02-30"}}),
       "due"},
      {"a cheque without a bank", collection(customer, {{"kind", "cheque"}, {"number", "1"}, {"due", "2026-02-03"}}),
       "details"},
      {"an unknown network", collection(customer, {{"kind", "card"}, {"network", "visa"}, {"reference", "R"}}),
       "method"},
      {"a card without a reference", collection(customer, {{"kind", "card"}, {"network", " cib "}}), "details"},
      {"an unknown kind", collection(customer, {{"kind", "gold"}}), "method"},
      // The field takes cash, cheques and cards only, named exactly.
      {"a transfer", collection(customer, {{"kind", "transfer"}, {"reference", "V"}}), "method"},
      {"a traite",
       collection(customer, {{"kind", "traite"}, {"number", "1"}, {"bank", "B"}, {"due", "2026-02-03"}}), "method"},
      {"a kind with blanks", collection(customer, {{"kind", " cash"}}), "method"},
      {"a card named by its network", collection(customer, {{"kind", "cib"}, {"reference", "R"}}), "method"},
      {"no kind", collection(customer, json()), "method"},
      {"cash with the drawer closed", collection(customer, {{"kind", "cash"}}), "no_cash_session"},
  };
  for (const Row& row : rows) {
    seed(row.record);
    // Cleared for each row so that index 1 below is this row's own second request.
    c.relay.clear_requests();
    EXPECT_EQ(c.call("hub_receive_collection", receive()).text, row.code) << row.what;
    const auto reqs = c.requests();
    // Two requests exactly: the claim, then its release. A missing release would leave the
    // collection held at the relay with nothing posted.
    ASSERT_EQ(reqs.size(), 2u) << row.what;
    EXPECT_EQ(reqs[1].body, R"({"released":true})") << row.what;
  }
}

TEST_F(Collections, CashGoesIntoTheCounterDrawer) {
  const std::string session = c.ok("new_command_id").get<std::string>();
  c.ok("hub_open_drawer", R"({"sessionId":")" + session + R"(","float":"1000"})");
  // The float of 1000 plus 250.50 in cash must give an expected drawer of 1250.50. The drawer has
  // to be open first, or the receipt is refused with "no_cash_session".
  seed(collection(customer, {{"kind", "cash"}}, "250.50"));
  EXPECT_EQ(c.ok("hub_receive_collection", receive()).at("closed"), true);
  EXPECT_EQ(c.ok("hub_drawer").at("expected"), "1250.50");
}

TEST_F(Collections, RefuseSendsTheReasonUnlessTheBooksHoldIt) {
  seed(collection(customer, kCheque));
  // Refusing is open to a cashier. The collection is never received in this test, so the books
  // have no receipt that would turn the refusal into "already_received".
  c.login_as("cashier");
  EXPECT_EQ(c.ok("hub_refuse_collection", std::string(R"({"collection":")") + kCollection +
                                              R"(","reason":"chèque \"sans provision\""})"),
            nullptr);
  EXPECT_EQ(c.requests().back().body, R"({"refused":"chèque \"sans provision\""})");
  EXPECT_EQ(relay_record().at("state"), "refused");
  // A collection id in capitals is not an id of the books: refused before any call.
  c.relay.clear_requests();
  EXPECT_EQ(c.call("hub_refuse_collection", R"({"collection":"01890A5D-AC96-774B-BCCE-B302099A8057","reason":"x"})").text,
            "id 01890A5D-AC96-774B-BCCE-B302099A8057");
  EXPECT_TRUE(c.requests().empty());
}

}  // namespace
}  // namespace korvane_test
