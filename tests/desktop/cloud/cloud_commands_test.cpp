// The cloud commands against the fake relay: guards, each family's main
// path and relay failures, and the window thread never waiting for them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <fstream>

#include "desktop/cloud/orders.hpp"
#include "desktop/cloud/sync_status.hpp"
#include "desktop/startup/state.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"
#include "desktop/worker/worker.hpp"
#include "relay/cloud_client.hpp"
#include "tests/desktop/cloud/cloud_fixture.hpp"
#include "tests/waiting.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;
using fake_relay::Switch;

// A well-formed version 7 UUID in lower case. Tests also send it in upper case and expect request
// paths to carry this form, so its letter case matters to the comparisons.
constexpr const char* kId = "01890a5d-ac96-774b-bcce-b302099a8057";

// Counts the requests whose path starts with `prefix`: rfind from position 0 can match only at the
// start. "/v1/orders" therefore also counts "/v1/orders/<id>/claim", while a path that merely
// contains the prefix further on adds 0.
std::size_t count_path(const std::vector<fake_relay::Request>& requests, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& r : requests) n += r.path.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

// One call of each command, with arguments that pass the shell.
struct CommandCall {
  const char* name;
  const char* args;
  // True promises only that a cashier's answer is not "not_allowed"; the call may still fail
  // further on, for instance because the relay has no such order.
  bool any_role;  // orders and collections: a cashier passes the guard
};
// The arguments have to be complete and well formed, or the refusal seen would be about them and
// not about the login, the role or the relay settings. hub_retailer_invite is not among the rows:
// what it answers depends on the customer in the books, as the Retailers test shows.
const CommandCall kCommands[] = {
    {"hub_pairing_code", "{}", false},
    {"hub_phones", "{}", false},
    {"hub_revoke_phone", R"({"phone":"01890a5d-ac96-774b-bcce-b302099a8057"})", false},
    {"hub_entry_list", "{}", false},
    {"hub_entry_photo", R"({"capture":"01890a5d-ac96-774b-bcce-b302099a8057"})", false},
    {"hub_submit_entry",
     R"({"capture":"01890a5d-ac96-774b-bcce-b302099a8057","fields":{"supplier_name":"","supplier_tax_id":"","number":"","date":"","net":"","vat":"","stamp":"","total":""}})",
     false},
    {"hub_accountant_invite", "{}", false},
    {"hub_accountants", "{}", false},
    {"hub_unlink_accountant", R"({"accountant":"01890a5d-ac96-774b-bcce-b302099a8057"})", false},
    {"hub_retailers", "{}", false},
    {"hub_revoke_retailer", R"({"retailer":"01890a5d-ac96-774b-bcce-b302099a8057"})", false},
    {"hub_orders", "{}", true},
    {"hub_claim_order", R"({"order":"01890a5d-ac96-774b-bcce-b302099a8057"})", true},
    {"hub_close_order", R"({"order":"01890a5d-ac96-774b-bcce-b302099a8057","end":{"released":true}})", true},
    {"hub_collections", "{}", true},
    {"hub_receive_collection", R"({"collection":"01890a5d-ac96-774b-bcce-b302099a8057"})", true},
    {"hub_refuse_collection", R"({"collection":"01890a5d-ac96-774b-bcce-b302099a8057","reason":"x"})", true},
};

// Each command is tried logged out, then as a cashier, then as the owner with unfit relay
// settings. The text that comes back tells which guard answered, and so in which order they run.
TEST(CloudGuards, LoginThenRoleThenRelaySettingsAndNothingSentOnARefusal) {
  CloudHub c;
  for (const CommandCall& cmd : kCommands) {
    // Logged out on every turn, since the turn before left a cashier logged in.
    c.logout();
    EXPECT_EQ(c.call(cmd.name, cmd.args).text, "login") << cmd.name;
    c.login_as("cashier");
    CloudAnswer cashier = c.call(cmd.name, cmd.args);
    if (cmd.any_role) {
      EXPECT_NE(cashier.text, "not_allowed") << cmd.name;
    } else {
      EXPECT_EQ(cashier.text, "not_allowed") << cmd.name;
    }
  }
  // The two prefixes do not overlap, so the sum equals the total only if every request was for
  // orders or collections. A single one to "/v1/phones" would make `reached` one larger than the
  // sum.
  const std::size_t reached = c.requests().size();
  // The cashier's own relay calls reached the relay; refusals sent nothing.
  EXPECT_EQ(reached, count_path(c.requests(), "/v1/orders") + count_path(c.requests(), "/v1/collections"));

  // The owner passes the role guard, which leaves the relay settings as the reason to refuse. The
  // cashier's requests are cleared so that the final check counts only those of the loop below.
  c.login_owner();
  c.relay.clear_requests();
  // Each pair spoils one setting: no token, no address, plain http to another machine, a scheme
  // that is not http, then a token with a line break, with a space, or with nothing in it. A line
  // break would end the authorization header and start another one.
  for (auto [url, token] : std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
           {c.relay.address(), std::nullopt},
           {std::nullopt, c.relay.token()},
           {"http://192.168.1.20:8080", c.relay.token()},  // the token never goes in clear to another machine
           {"ftp://127.0.0.1", c.relay.token()},
           {c.relay.address(), "tok\nX-Injected: 1"},
           {c.relay.address(), "tok en"},
           {c.relay.address(), ""},
       }) {
    c.set_relay(url, token);
    for (const CommandCall& cmd : kCommands) {
      // The order and collection commands that read the books first answer
      // from the books; the rest answer "no_cloud".
      const CloudAnswer a = c.call(cmd.name, cmd.args);
      EXPECT_EQ(a.text, "no_cloud") << cmd.name << " " << url.value_or("-") << " " << token.value_or("-");
    }
  }
  // Looked at once, after 7 settings times 17 commands: 119 calls, and not one request may have
  // left.
  EXPECT_TRUE(c.requests().empty());
}

TEST(CloudGuards, AManagerPassesAndACashierListsOrdersAndCollections) {
  CloudHub c;
  c.relay.seed(json{{"phones", json::array({{{"id", kId}, {"name", nullptr}, {"revoked", false}}})}});
  c.login_as("manager");
  // The seeded phone has no role, yet the answer gives "staff": a phone listed without a role
  // reads as staff.
  EXPECT_EQ(c.ok("hub_phones"), json::parse(R"([{"id":"01890a5d-ac96-774b-bcce-b302099a8057","name":null,"revoked":false,"role":"staff"}])"));
  c.login_as("cashier");
  EXPECT_EQ(c.ok("hub_orders"), json::array());
  EXPECT_EQ(c.ok("hub_collections"), json::array());
  // A missing argument is the shell's text, answered from the task.
  EXPECT_EQ(c.call("hub_revoke_phone").text,
            "invalid args `phone` for command `hub_revoke_phone`: command hub_revoke_phone missing required key phone");
}

TEST(CloudFrame, RelayFailuresComeBackAsTheirCodes) {
  CloudHub c;
  struct Row {
    const char* what;
    Switch sw;
    const char* command;
    const char* args;
    const char* code;
  };
  // The same status can give different codes: 429 is "too_many_codes" for a pairing but plain
  // "cloud" for the orders. A 200 whose list is null is a failure too, not an empty list. The last
  // four rows set no fault: the malformed id itself is refused, with a word that depends on the
  // command, "id" for a capture.
  const Row rows[] = {
      {"no reply", Switch{.drop = true}, "hub_phones", "{}", "offline"},
      {"401", Switch{.status = 401}, "hub_accountants", "{}", "unauthorized"},
      {"404", Switch{.status = 404}, "hub_unlink_accountant", R"({"accountant":"01890a5d-ac96-774b-bcce-b302099a8057"})",
       "not_found"},
      {"429 to a pairing", Switch{.status = 429}, "hub_pairing_code", "{}", "too_many_codes"},
      {"429 to the orders", Switch{.status = 429}, "hub_orders", "{}", "cloud"},
      {"500", Switch{.status = 500}, "hub_retailers", "{}", "cloud"},
      {"a body that is no list", Switch{.status = 200, .body = R"({"phones":null})"}, "hub_phones", "{}", "cloud"},
      {"a body cut short", Switch{.status = 200, .body = R"({"phones":[]})", .cut = true}, "hub_phones", "{}",
       "cloud"},
      {"a redirect is not followed", Switch{.redirect = "/v1/phones"}, "hub_phones", "{}", "cloud"},
      {"a redirect to revoke", Switch{.redirect = "/v1/phones/x/revoke"}, "hub_revoke_phone",
       R"({"phone":"01890a5d-ac96-774b-bcce-b302099a8057"})", "cloud"},
      {"a reply that inflates past the cap", Switch{.oversize = 40u << 20}, "hub_accountants", "{}", "cloud"},
      {"not a UUID", Switch{}, "hub_unlink_accountant", R"({"accountant":"abc"})", "accountant"},
      {"not a UUID", Switch{}, "hub_revoke_retailer", R"({"retailer":"abc"})", "retailer"},
      {"not a UUID", Switch{}, "hub_revoke_phone", R"({"phone":"abc"})", "phone"},
      {"not a UUID", Switch{}, "hub_entry_photo", R"({"capture":"abc"})", "id"},
  };
  for (const Row& row : rows) {
    // A switch that a call never used up would otherwise stay in place and answer the next row's
    // request.
    c.relay.clear_switches();
    c.relay.clear_requests();
    Switch sw = row.sw;
    // The fault hits one request and the relay then behaves normally. A client that followed the
    // redirect to "/v1/phones", or tried again by itself, would get a good list and not the
    // expected "cloud".
    sw.times = 1;
    c.relay.add_switch(sw);
    EXPECT_EQ(c.call(row.command, row.args).text, row.code) << row.what << " " << row.command;
  }
  // After all that the next call works as usual.
  c.relay.clear_switches();
  EXPECT_EQ(c.ok("hub_phones"), json::array());
}

TEST(CloudFrame, TheWindowThreadNeverWaitsOnTheRelay) {
  CloudHub c;
  // Matches the phones path alone, so the accountants call further down goes through while this
  // one is held.
  c.relay.add_switch(Switch{.match = "/v1/phones", .hold = true});
  std::promise<std::string> slow;
  auto slow_answer = slow.get_future();
  desktop::answer_call(c.hub.dispatcher, "hub_phones", json::object(), false,
                       [&slow](bool, std::string text) { slow.set_value(std::move(text)); });
  // Dispatch returned before the relay answered; a synchronous command is
  // served meanwhile, and so is a second cloud call with its own client.
  EXPECT_EQ(slow_answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(c.ok("hub_session").at("role"), "owner");
  EXPECT_EQ(c.ok("hub_accountants"), json::array());
  // Looked at again to show that both calls above were answered while the first was still open,
  // not after it had finished.
  EXPECT_EQ(slow_answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Logging out while it waits at the relay does not stop it: its guard
  // already ran (calls may start in any order, so wait for it there).
  ASSERT_TRUE(c.relay.wait_held(1, std::chrono::minutes(2)));
  c.logout();
  c.relay.release_held();
  // get() blocks until there is a value, so the test goes on to it only once the answer is known
  // to have come.
  ASSERT_TRUE(korvane_test::came(slow_answer, "the held call's answer"));
  EXPECT_EQ(slow_answer.get(), "[]");
}

// Drives the relay client directly, with no hub or login around it, since the outcome of a push is
// what is looked at.
TEST(CloudFrame, TheInboxReplyIsReadUnderItsCapAndARedirectIsRetried) {
  fake_relay::FakeRelay relay;
  ASSERT_NE(relay.start(), 0);
  auto client = relay::CloudClient::make(relay.address(), relay.token());
  // Builds an accepted reply with `pad` filler letters, good for one push, so that each push below
  // meets the reply set just before it.
  auto accepted_with = [](std::size_t pad) {
    return Switch{.match = "/v1/inbox", .times = 1, .status = 200,
                  .body = R"({"status":"accepted","pad":")" + std::string(pad, 'a') + "\"}"};
  };
  // The size of the reply without its filler, 30 bytes. The first push gets 10,485,760 - 30 =
  // 10,485,730 letters, which makes a body of exactly 10,485,760 bytes (10 x 1024 x 1024), the
  // largest that is still read.
  const std::size_t frame = std::string(R"({"status":"accepted","pad":""})").size();
  relay.add_switch(accepted_with(10'485'760 - frame));
  EXPECT_EQ(client.push("sales", kId, 1, "{}"), relay::PushOutcome::accepted());
  relay.add_switch(accepted_with(10'485'761 - frame));  // one byte past: read as empty
  EXPECT_EQ(client.push("sales", kId, 1, "{}"), relay::PushOutcome::retry());
  relay.add_switch(Switch{.match = "/v1/inbox", .times = 1, .redirect = "/v1/inbox"});
  EXPECT_EQ(client.push("sales", kId, 1, "{}"), relay::PushOutcome::retry());
  // Three pushes, three requests; following the redirect back to "/v1/inbox" would have made a
  // fourth.
  EXPECT_EQ(relay.requests().size(), 3u);  // the redirect was not followed
}

TEST(Pairing, OwnerFlagBodyAndTheQrImage) {
  CloudHub c;
  // A null owner counts as none given: the request goes out with an empty body and no content
  // type, as checked on reqs[0] below.
  json first = c.ok("hub_pairing_code", R"({"owner":null})");
  EXPECT_EQ(first.at("code"), "PAIR-0001");
  EXPECT_EQ(first.at("expires_in_secs"), 600);
  // The fake relay speaks plain http on 127.0.0.1: a phone may use it.
  ASSERT_TRUE(first.at("qr_svg").is_string());
  // Only the start of the image is compared, because the drawing itself changes with what the code
  // holds.
  EXPECT_EQ(first.at("qr_svg").get<std::string>().rfind("<?xml version=\"1.0\" standalone=\"yes\"?><svg ", 0), 0u);
  json owner = c.ok("hub_pairing_code", R"({"owner":true})");
  auto reqs = c.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_EQ(reqs[0].headers.count("content-type"), 0u);
  EXPECT_EQ(reqs[1].body, R"({"owner":true})");
  EXPECT_EQ(reqs[1].headers["content-type"], "application/json");
  EXPECT_EQ(reqs[1].headers["authorization"], "Bearer " + c.relay.token());

  // The text "true" is not taken for the boolean. This call and the two refused below send
  // nothing, so the count at the end is still 2.
  EXPECT_NE(c.call("hub_pairing_code", R"({"owner":"true"})").text.find("invalid args `owner`"), std::string::npos);
  for (const char* role : {"manager", "cashier"}) {
    c.login_as(role);
    // A cashier asking for an ordinary pairing is told "not_allowed", as the guard test shows;
    // with the owner flag the answer is "owner_only", so that check comes first.
    EXPECT_EQ(c.call("hub_pairing_code", R"({"owner":true})").text, "owner_only") << role;
  }
  EXPECT_EQ(c.requests().size(), 2u);
}

// Follows one order through its stages: claimed with nothing recorded, released, closed with an
// unknown sale, then claimed and refused once the books hold a record under its command id. Each
// stage clears the requests first, so the counts and positions are its own.
TEST(Orders, ClaimAndCloseWithTheRecordedSale) {
  CloudHub c;
  const std::string command = *desktop::order_command(kId);
  auto order = [](const char* state) {
    return json{{"id", kId}, {"customer", "Épicerie Nour"}, {"note", ""}, {"lines", json::array()},
                {"state", state}, {"received_at", "2026-01-01T08:00:00Z"}};
  };
  c.relay.seed(json{{"orders", json::array({order("pending")})}});
  // Compared as text, which also fixes the order of the keys. Fields the seed leaves out come back
  // as null, or false for `online`.
  EXPECT_EQ(c.call("hub_orders").text,
            R"([{"id":"01890a5d-ac96-774b-bcce-b302099a8057","phone":null,"customer":"Épicerie Nour","customer_id":null,"online":false,"van_id":null,"collected":null,"note":"","lines":[],"state":"pending","sale_number":null,"reason":null,"received_at":"2026-01-01T08:00:00Z"}])");
  // The id is sent in upper case and gives the same command id and a lower-case path. `done` is
  // null because nothing is recorded under that command yet.
  EXPECT_EQ(c.ok("hub_claim_order", R"({"order":"01890A5D-AC96-774B-BCCE-B302099A8057"})"),
            (json{{"command", command}, {"done", nullptr}}));
  EXPECT_EQ(c.requests().back().path, std::string("/v1/orders/") + kId + "/claim");
  EXPECT_EQ(c.call("hub_claim_order", R"({"order":"abc"})").text, "id");
  c.logout();
  EXPECT_EQ(c.call("hub_claim_order", R"({"order":"abc"})").text, "id");  // before the guard
  c.login_owner();

  // Released with nothing in the books: the end goes as asked, no claim.
  c.relay.clear_requests();
  EXPECT_EQ(c.ok("hub_close_order", std::string(R"({"order":")") + kId + R"(","end":{"released":true}})"), nullptr);
  ASSERT_EQ(c.requests().size(), 1u);
  EXPECT_EQ(c.requests()[0].body, R"({"released":true})");

  // Served by a sale these books do not hold: said, and the relay is told nothing.
  c.relay.seed(json{{"orders", json::array({order("pending")})}});
  c.relay.clear_requests();
  EXPECT_EQ(c.call("hub_close_order", std::string(R"({"order":")") + kId + R"(","end":{"served":"F-1"}})").text,
            "unknown_sale");
  EXPECT_EQ(c.requests().size(), 0u);

  // The sale is in the books under the order's command id.
  const std::string customer = c.add_customer("Épicerie Nour");
  // What ties this record to the order is the command id in its form; a payment does as well as a
  // sale, since the lookup goes by that id.
  const json posted = c.ok("hub_receive_payment", R"({"form":{"command":")" + command + R"(","partner":")" + customer +
                                                      R"(","amount":"10","method":"transfer","reference":"V-1","bank":"","due":""}})");
  const std::string number = posted.at("number");
  c.relay.clear_requests();
  // With the record found, the claim does two things: it claims the order, then at once tells the
  // relay it was served under that number. `done` hands the page the same number.
  EXPECT_EQ(c.ok("hub_claim_order", std::string(R"({"order":")") + kId + "\"}"),
            (json{{"command", command}, {"done", number}}));
  ASSERT_EQ(c.requests().size(), 2u);
  EXPECT_EQ(c.requests()[1].body, (json{{"served", number}}.dump()));
  c.relay.clear_requests();
  // The books win over what the user asks: the refusal is not sent, and the relay gets the claim
  // and then "served" with the recorded number.
  EXPECT_EQ(c.call("hub_close_order", std::string(R"({"order":")") + kId + R"(","end":{"refused":"trop cher"}})").text,
            "already_recorded");
  ASSERT_EQ(c.requests().size(), 2u);
  EXPECT_EQ(c.requests()[0].path, std::string("/v1/orders/") + kId + "/claim");
  EXPECT_EQ(c.requests()[1].body, (json{{"served", number}}.dump()));
  EXPECT_EQ(c.relay.state()["orders"][0]["state"], "served");
}

TEST(Orders, CommandIdsDerivedFromTheOrder) {
  struct Row {
    const char* order;
    const char* command;
  };
  // The expected ids are written out because a record is found again by deriving the id anew; a
  // changed derivation would miss what was recorded before. The last three rows spell one UUID
  // plainly, in braces and upper case, and as a URN, and must give one command. The first twelve
  // digits are carried over.
  for (const Row& row : {Row{"00000000-0000-0000-0000-000000000000", "00000000-0000-76d6-86d6-86677b97a531"},
                         Row{kId, "01890a5d-ac96-7baa-a4aa-a4811356434c"},
                         Row{"{01890A5D-AC96-774B-BCCE-B302099A8057}", "01890a5d-ac96-7baa-a4aa-a4811356434c"},
                         Row{"urn:uuid:01890a5d-ac96-774b-bcce-b302099a8057", "01890a5d-ac96-7baa-a4aa-a4811356434c"}}) {
    EXPECT_EQ(desktop::order_command(row.order), row.command) << row.order;
  }
  // The version nibble takes part: two ids that differ only there differ.
  EXPECT_NE(*desktop::order_command("01890a5d-ac96-474b-bcce-b302099a8057"), *desktop::order_command(kId));
  EXPECT_EQ(desktop::order_command("01890a5d"), tl::unexpected(std::string("id")));
  // Stricter than for orders: the upper-case form that order_command accepts is refused here, and
  // the error repeats the id as it was given.
  EXPECT_EQ(desktop::collection_command("01890A5D-AC96-774B-BCCE-B302099A8057"),
            tl::unexpected(std::string("id 01890A5D-AC96-774B-BCCE-B302099A8057")));
}

TEST(Retailers, InviteReadsTheCustomerAndBuildsTheLinkFromOurAddress) {
  CloudHub c;
  // The spaces around the name are deliberate: the request below must carry it trimmed, as "Café
  // Atlas".
  const std::string customer = c.add_customer(" Café Atlas ");
  const std::string supplier = c.add_supplier("Sarl Nassim");
  // The trailing slashes must go before the path is added, or the link would read "///commande/"
  // after the address. 604800 seconds is 7 days.
  c.set_relay(c.relay.address() + "//", c.relay.token());
  json invite = c.ok("hub_retailer_invite", R"({"customer":")" + customer + "\"}");
  EXPECT_EQ(invite, (json{{"code", "SHOP-0001"}, {"expires_in_secs", 604800},
                          {"link", c.relay.address() + "/commande/?code=SHOP-0001"}}));
  EXPECT_EQ(c.requests().back().body, json({{"customer", "Café Atlas"}, {"customer_id", customer}}).dump());
  c.relay.clear_requests();
  // A supplier's id and one that is not in the books get the same answer, so the caller is not
  // told which it was.
  for (const std::string& who : {supplier, std::string("01890a5d-ac96-774b-bcce-b302099a8057")}) {
    EXPECT_EQ(c.call("hub_retailer_invite", R"({"customer":")" + who + "\"}").text, "customer");
  }
  c.login_as("cashier");
  // The cashier gets "customer" for a supplier but "not_allowed" for a real customer: the books
  // are read before the role is checked.
  EXPECT_EQ(c.call("hub_retailer_invite", R"({"customer":")" + supplier + "\"}").text, "customer");
  EXPECT_EQ(c.call("hub_retailer_invite", R"({"customer":")" + customer + "\"}").text, "not_allowed");
  EXPECT_TRUE(c.requests().empty());
}

TEST(Accountant, InviteListUnlink) {
  CloudHub c;
  c.login_as("manager");
  EXPECT_EQ(c.ok("hub_accountant_invite"), (json{{"code", "ACCT-0001"}, {"expires_in_secs", 86400}}));
  // A second call brings a new code, so the first is not kept and handed out again.
  EXPECT_EQ(c.ok("hub_accountant_invite").at("code"), "ACCT-0002");
  c.relay.seed(json{{"accountants", json::array({{{"id", kId}, {"name", "Cabinet Haddad"}}})}});
  EXPECT_EQ(c.call("hub_accountants").text, R"([{"id":"01890a5d-ac96-774b-bcce-b302099a8057","name":"Cabinet Haddad"}])");
  EXPECT_EQ(c.ok("hub_unlink_accountant", R"({"accountant":"01890A5D-AC96-774B-BCCE-B302099A8057"})"), nullptr);
  EXPECT_EQ(c.requests().back().path, std::string("/v1/accountants/") + kId + "/unlink");
  // The first unlink removed the accountant, so repeating it is an error and not a silent success.
  EXPECT_EQ(c.call("hub_unlink_accountant", std::string(R"({"accountant":")") + kId + "\"}").text, "not_found");
}

}  // namespace
}  // namespace korvane_test

namespace korvane_test {
namespace {

TEST(CloudFrame, AWorkerGivenUnfitRelaySettingsSendsNothingAndItsRoundsFail) {
  ScratchFolder dir;
  int round = 0;  // fresh books each time: a failed entry waits out its back-off
  struct Case {
    const char* url;
    const char* token;
    const char* state;  // the badge names the field to mend
  };
  for (auto [url, token, state] : {Case{"ftp://127.0.0.1:1", "s3cret", "unfit_url"},
                                   Case{"http://127.0.0.1:1", "s3cret\r\nX: y", "unfit_token"},
                                   Case{"", "s3cret", "unfit_url"}}) {
    auto opened = hub::open_store(dir.path() / (std::to_string(++round) + ".sqlite"));
    ASSERT_TRUE(opened);
    auto books = std::make_shared<desktop::Books>(std::move(*opened));
    {  // something to send, so that a round tries the relay
      // The entry is committed and the transaction is over before the worker starts on the same
      // books.
      auto tx = hub::begin_immediate(books->store);
      ASSERT_TRUE(tx);
      ASSERT_TRUE(hub::enqueue_outbox(books->store, "command:01890a5d-ac96-7000-8000-000000000001", "sales", 7,
                                      R"({"k":1})"));
      ASSERT_TRUE(hub::commit(std::move(*tx)));
    }
    const auto log = dir.path() / "sync.log";
    // The log has one name for all the cases. Left in place, the first case's line about cloud_url
    // would satisfy the third case even if that one logged nothing.
    std::filesystem::remove(log);
    desktop::HubConfig config;
    config.cloud_url = url;
    config.device_token = token;
    auto status = std::make_shared<desktop::SharedSyncStatus>();
    auto worker = desktop::worker::SyncWorker::start(desktop::worker::WorkerStart{config, log, books, status, {}});
    bool rounded = false;
    // The worker writes the status from its own thread, hence the lock at each look. The lambda
    // also stores what it saw in `rounded`, which is checked after the worker has stopped.
    korvane_test::wait_until(
        [&] {
          std::lock_guard hold(status->lock);
          return rounded = status->value.last_round_ms.has_value();
        },
        std::string("a round of the worker against ") + url);
    // Stopped before the status and the log are read, so that neither changes during the checks.
    EXPECT_TRUE(worker->stop(std::chrono::minutes(2))) << url;
    {
      std::lock_guard hold(status->lock);
      EXPECT_TRUE(rounded) << url;
      ASSERT_TRUE(status->value.stats) << url;
      // The one entry queued above counts as to be retried: unfit settings do not lose it.
      EXPECT_EQ(status->value.stats->retried, 1u) << url;  // as for a relay out of reach
      // The time of the last round is passed in, so the state does not depend on how long the test
      // took to get here.
      EXPECT_EQ(desktop::sync_status(status->value, 1, 0, *status->value.last_round_ms).state, state) << url;
    }
    std::ifstream in(log);
    std::string text;
    for (std::string line; std::getline(in, line);) text += line + "\n";
    // `state` is a plain pointer, so it is compared through std::string, by its text and not by
    // its address. The log line names the setting at fault.
    EXPECT_NE(text.find(std::string("relay: not used: ") + (state == std::string("unfit_url") ? "cloud_url" : "device_token")),
              std::string::npos)
        << url << ": " << text;
    // Both the plain token and the one with a line break begin with this text, so one search
    // covers them.
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << "the token is never logged";
  }
}

}  // namespace
}  // namespace korvane_test
