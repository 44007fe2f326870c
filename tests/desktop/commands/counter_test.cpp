// The counter session of the front end selling from a snapshot of real books,
// and the rules of the sale body that no scenario reaches.
#include <mutex>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

#include "desktop/commands/counter.hpp"
#include "domain/counter_sale/session.hpp"
#include "tests/desktop/commands/hub_fixture.hpp"
#include "tests/desktop/commands/seeds.hpp"

namespace korvane_test {
namespace {

using nlohmann::json;

// Takes sales from the books' snapshot through the front end's session and back into the books.
// The fixture seeds a shelf, creates an owner and opens a drawer; a sale is then posted as a
// command, or straight through validate_sale where a van order must be set. The stock figures in
// the answer go back to the session for its next cart. A command id is posted once, and sending it
// again returns the first answer marked as replayed. The last two tests need no books: they fix
// the words for faulty numbering settings and for the store's refusals.
constexpr const char* kWater = "019b0000-0000-7000-8000-0000000000a1";
constexpr const char* kCoffee = "019b0000-0000-7000-8000-0000000000a2";

// The drawer is opened here because the sales below take cash, and a missing cash session is one
// of the reasons a sale is refused. Each step is asserted, as the tests build on all of them.
class CounterSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub.set_up());
    ASSERT_TRUE(run_seed(hub, "counter_shelf"));
    ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
    auto opened = hub.call("hub_open_drawer", R"({"sessionId":"019b7000-0000-7000-8000-000000000001","float":"0"})");
    ASSERT_TRUE(opened.ok) << opened.text;
  }
  Hub hub;
};

// The front end's road: the snapshot loads into the WebAssembly session, the
// session's own checkout is posted as it is, with the snapshot's version.
TEST_F(CounterSession, SnapshotOfTheBooksSellsThroughTheSession) {
  auto answer = hub.call("hub_snapshot", "{}");
  ASSERT_TRUE(answer.ok) << answer.text;
  const json snapshot = json::parse(answer.text);
  // Only the inner snapshot goes to the session; the version and the warehouse beside it are kept
  // for posting and checking.
  auto session = wasm::Session::make(snapshot.at("snapshot").dump());
  ASSERT_TRUE(session) << session.error();

  // An add names the product, the level and the count as text. The scan gives only a barcode, and
  // the session finds the product and the level itself.
  for (const std::string& event : {json{{"add", {kWater, "U", "12"}}}.dump(), json{{"add", {kCoffee, "U", "5"}}}.dump(),
                                  json{{"scan", "6130000000066"}}.dump()}) {
    const json view = json::parse(session->apply(event));
    ASSERT_FALSE(view.contains("error")) << event << " " << view.dump();
  }
  const json out = json::parse(session->checkout(false));
  ASSERT_TRUE(out.contains("checkout")) << out.dump();
  json checkout = out.at("checkout");
  // 12 bottles at the break price and a pack, five coffees and the free one.
  EXPECT_EQ(checkout.at("total"), "3072.00") << checkout.dump();
  // The free coffee is listed apart from the paid ones, but it leaves the shelf with them.
  EXPECT_EQ(checkout.at("free"), json::parse(R"([{"count":"1","level":"U","product":")" + std::string(kCoffee) +
                                             R"("}])"));
  // The session's checkout gets its payments here: 3000.00 in cash and 72.00 by card make up the
  // total of 3072.00.
  checkout["payments"] = json::array({json{{"cash", {{"amount", "3000.00"}}}}, json{{"card", {{"amount", "72.00"},
                                       {"network", "cib"}, {"reference", "T-88"}}}}});
  const json args{{"command", "019b7100-0000-7000-8000-000000000001"},
                  {"checkout", checkout},
                  {"catalogueVersion", snapshot.at("version")}};
  auto posted = hub.call("hub_validate_sale", args.dump());
  ASSERT_TRUE(posted.ok) << posted.text;
  // The water falls from 100 to 82, by twelve bottles and a pack of six. The coffee ends at 14
  // after six are taken, five paid and one free.
  const std::string left = R"([[")" + std::string(kWater) + R"(","82"],[")" + kCoffee + R"(","14"]],"warehouse":")" +
                           hub.slot.get()->config.warehouse + R"(")";
  EXPECT_EQ(snapshot.at("warehouse"), hub.slot.get()->config.warehouse);
  EXPECT_EQ(posted.text, R"({"number":"DFA-DEMO1-2026-000001","replayed":false,"demo":true,"on_hand":)" + left + "}");
  // Same command, same arguments: the number is not advanced and the stock is not taken twice,
  // which would leave 64 bottles.
  auto again = hub.call("hub_validate_sale", args.dump());
  EXPECT_EQ(again.text, R"({"number":"DFA-DEMO1-2026-000001","replayed":true,"demo":true,"on_hand":)" + left + "}");

  // Given back to the session, the books' figure checks the next cart: 83
  // bottles are one short and need the approval the counter never gives.
  ASSERT_TRUE(session->set_on_hand(json::parse(posted.text).at("on_hand").dump()));
  // Empties the cart of the sale just posted but keeps the stock figures given above, so the next
  // line is checked as 83 against 82.
  session->reset();
  const json next = json::parse(session->apply(json{{"add", {kWater, "U", "83"}}}.dump()));
  EXPECT_EQ(next.at("view").at("lines").at(0).at("stock"),
            json::parse(R"({"short":"1","status":"short","verdict":"needs_approval"})"))
      << next.dump();
  EXPECT_EQ(session->checkout(false), R"({"error":"needs_approval"})");

  // The next snapshot shows the goods gone, and still loads.
  auto after = hub.call("hub_snapshot", R"({"van":null})");
  // A null van reads like no van at all: these are the counter's figures.
  const json on_hand = json::parse(after.text).at("snapshot").at("on_hand");
  // A product with nothing left, or none to begin with, is still listed with "0".
  EXPECT_EQ(on_hand, json::parse(R"([[")" + std::string(kWater) + R"(","82"],[")" + kCoffee +
                                 R"(","14"],["019b0000-0000-7000-8000-0000000000a3","0"]])"));
  EXPECT_TRUE(wasm::Session::make(json::parse(after.text).at("snapshot").dump()));
}

// Asking for a van switches both the warehouse named in the answer and the stock figures. The
// coffee, which the van does not carry, stays in the list at "0".
TEST_F(CounterSession, VanSnapshotLoadsWithTheVansStock) {
  auto answer = hub.call("hub_snapshot", R"({"van":"019b0000-0000-7000-8000-0000000000b1"})");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(json::parse(answer.text).at("warehouse"), "019b0000-0000-7000-8000-0000000000b1");
  const json snapshot = json::parse(answer.text).at("snapshot");
  EXPECT_EQ(snapshot.at("on_hand").at(0), json::array({kWater, "30"}));
  EXPECT_EQ(snapshot.at("on_hand").at(1), json::array({kCoffee, "0"}));
  EXPECT_TRUE(wasm::Session::make(snapshot.dump()));
}

// A van order's sale records what the round already handed over: it is not
// held to the van's stock, but it is priced again like any other.
TEST_F(CounterSession, AVanOrdersSaleIsPricedAgainButNotHeldToTheVansStock) {
  auto state = hub.slot.get();
  ASSERT_TRUE(state);
  // Posts 31 bottles from the van and returns either the answer or the refusal word, so each case
  // below is a single text comparison.
  const auto sale = [&](const std::string& unit, std::optional<std::string> van_order) {
    // Both sets of amounts add up: 31 at 45.00 is 1395.00 plus 20% tax, 1674.00; 31 at 10.00 is
    // 310.00 plus 62.00, 372.00. Only the unit price is wrong in the second, so a refusal there is
    // about the price and not the sums.
    const bool listed = unit == "45.00";  // 31 bottles are at the twelve-bottle break
    const std::string net = listed ? "1395.00" : "310.00";
    const std::string tax = listed ? "279.00" : "62.00";
    const std::string total = listed ? "1674.00" : "372.00";
    desktop::SaleRequest request;
    // The last two digits differ for each of the three calls, so none is taken for a resend of
    // another.
    request.command = "019b7100-0000-7000-8000-0000000000" + std::string(van_order ? "0" : "1") + (listed ? "1" : "2");
    auto checkout = desktop::dto::checkout_from_value(json::parse(
        R"({"lines":[[")" + std::string(kWater) + R"(","31"]],"total":")" + total +
        R"(","currency":"DZD","customer":null,"payments":[{"cash":{"amount":")" + total + R"("}}],"priced":[{"product":")" +
        kWater + R"(","level":"U","count":"31","unit":")" + unit + R"(","net":")" + net +
        R"(","vat":"std"}],"taxes":[{"code":"std","bps":2000,"base":")" + net + R"(","tax":")" + tax +
        R"("}],"warehouse":"019b0000-0000-7000-8000-0000000000b1"})"));
    if (!checkout) return checkout.error();
    request.checkout = std::move(*checkout);
    request.at_secs = request.now_secs = kStartMs / 1000;
    request.van_order = std::move(van_order);
    // This call goes to the store directly instead of through a command, so the books' lock is
    // taken here and held until the answer is built.
    std::lock_guard<std::mutex> books(state->books->lock);
    auto posted = desktop::validate_sale(state->books->store, state->config, request);
    return posted ? json{{"number", posted->number}, {"on_hand", posted->on_hand.at(0).second}}.dump() : posted.error();
  };
  // Without a van order the sale is held to the van's 30 bottles, and the refusal names the
  // product and what is there.
  EXPECT_EQ(sale("45.00", std::nullopt), std::string("stock:") + kWater + "=30");
  EXPECT_EQ(sale("10.00", "019b7900-0000-7000-8000-000000000001"), "pricing");
  // 30 less 31 leaves the van at -1. The number is the first of the series: the two refused sales
  // before it used none.
  EXPECT_EQ(sale("45.00", "019b7900-0000-7000-8000-000000000001"),
            R"({"number":"DFA-DEMO1-2026-000001","on_hand":"-1"})");
}

// A sale posted, its answer lost, sent again once the clock has moved past
// the sale's window either way (days ahead, or set back after a fast start):
// the books answer it from its receipt, posting nothing; a command they do
// not hold is still refused at that moment. The answer names the warehouse
// its stock figures are of.
TEST_F(CounterSession, ASaleSentAgainIsAnsweredFromItsReceiptWhateverTheClockSays) {
  struct Case {
    const char* name;
    std::int64_t moved_ms;  // the clock's move between the posting and the resend
    const char* warehouse;  // the checkout's, null for the counter's own
    const char* left;       // water left there after the sale
  };
  // The cases share one set of books. Two bottles go each time: 100 to 98, then 96 at the counter,
  // and 30 to 28 in the van. A resend that posted again would throw off the figures that follow.
  const Case cases[] = {
      {"eight days ahead", 8 * 86'400'000LL, nullptr, "98"},
      {"ten minutes back", -600'000, nullptr, "96"},
      {"a van's sale, eight days ahead", 8 * 86'400'000LL, "019b0000-0000-7000-8000-0000000000b1", "28"},
  };
  const std::string own = hub.slot.get()->config.warehouse;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json warehouse = c.warehouse ? json(c.warehouse) : json(nullptr);
    char command[40];
    // The counter fills the last group of the id with twelve digits, giving each case its own
    // command. The text is 36 characters and fits the buffer with its end mark.
    std::snprintf(command, sizeof command, "019b7100-0000-7000-8000-%012d", ++n);
    json sale = json::parse(R"({"checkout":{"lines":[["019b0000-0000-7000-8000-0000000000a1","2"]],)"
                            R"("total":"120.00","currency":"DZD","customer":null,)"
                            R"("payments":[{"cash":{"amount":"120.00"}}],)"
                            R"("priced":[{"product":"019b0000-0000-7000-8000-0000000000a1","level":"U",)"
                            R"("count":"2","unit":"50.00","net":"100.00","vat":"std"}],)"
                            R"("taxes":[{"code":"std","bps":2000,"base":"100.00","tax":"20.00"}]}})");
    sale["command"] = command;
    // The sale's time is set before the clock moves and is sent unchanged the second time.
    sale["atUnixSecs"] = hub.clock.ms / 1000;
    sale["checkout"]["warehouse"] = warehouse;
    auto posted = hub.call("hub_validate_sale", sale.dump());
    ASSERT_TRUE(posted.ok) << posted.text;
    const json first = json::parse(posted.text);
    // A null warehouse in the checkout means the counter's own, and the answer names it in full.
    EXPECT_EQ(first.at("warehouse"), c.warehouse ? c.warehouse : own);
    EXPECT_EQ(first.at("on_hand"), json::parse(std::string(R"([["019b0000-0000-7000-8000-0000000000a1",")") +
                                               c.left + R"("]])"));

    hub.clock.ms += c.moved_ms;
    auto again = hub.call("hub_validate_sale", sale.dump());
    ASSERT_TRUE(again.ok) << again.text;
    // The resend may differ from the first answer in this one flag and in nothing else, stock
    // figures included.
    json replayed = first;
    replayed["replayed"] = true;
    EXPECT_EQ(json::parse(again.text), replayed);

    json other = sale;
    // Position 24 is the first digit after the last hyphen, so this is a valid id the books have
    // never seen, on an otherwise identical sale.
    other["command"] = std::string(command).replace(24, 1, "9");
    auto refused = hub.call("hub_validate_sale", other.dump());
    EXPECT_FALSE(refused.ok) << refused.text;
    EXPECT_EQ(refused.text, "clock");
    // Puts the clock back so that the next case starts from the same moment, with its first
    // posting inside the window.
    hub.clock.ms -= c.moved_ms;
  }
}

// Each case changes one part of settings that are otherwise accepted, apart from the capitals
// case, which replaces the whole prefix list.
TEST(NumberingScheme, SettingsFaultsAreNamed) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> prefixes;
    std::string template_text;
    std::uint8_t width;
    std::string want;  // empty: accepted
  };
  const std::vector<std::pair<std::string, std::string>> all = {
      {"invoice", "DFA"}, {"sale", "DFA"}, {"credit_note", "DAV"}, {"proforma", "DPF"}, {"delivery_note", "DBL"},
      {"order", "DBC"}};
  // The invoice is the first entry of the list, so dropping the front one leaves the other five
  // kinds in place.
  auto without_invoice = all;
  without_invoice.erase(without_invoice.begin());
  auto with_receipt = all;
  with_receipt.insert(with_receipt.begin() + 1, {"receipt", "REC"});
  // The list with only "Invoice" lacks all the known kinds too, yet the unknown kind is what is
  // reported: names are checked before missing prefixes.
  const Case cases[] = {
      {"first start", all, "{prefix}-{site}-{year}-{seq}", 6, ""},
      {"unknown kind", with_receipt, "{prefix}-{site}-{year}-{seq}", 6, "config: unknown document kind receipt"},
      {"kind in capitals", {{"Invoice", "DFA"}}, "{prefix}-{site}-{year}-{seq}", 6,
       "config: unknown document kind Invoice"},
      {"missing invoice", without_invoice, "{prefix}-{site}-{year}-{seq}", 6,
       "config: number format MissingPrefix(Invoice)"},
      {"width", all, "{prefix}-{site}-{year}-{seq}", 0, "config: number format Width"},
      {"no sequence", all, "{prefix}-{site}-{year}", 6, "config: number format NoSequence"},
  };
  for (const Case& c : cases) {
    desktop::HubConfig settings = desktop::default_hub_config("019b0000-0000-7000-8000-0000000000b3");
    settings.number_format.prefixes = c.prefixes;
    settings.number_format.template_text = c.template_text;
    settings.number_format.width = c.width;
    auto scheme = desktop::numbering_scheme(settings);
    // An accepted scheme becomes the empty text, so good and bad settings share one comparison.
    EXPECT_EQ(scheme ? std::string() : scheme.error(), c.want) << c.name;
  }
}

TEST(SaleError, StoreRefusalsBecomeWords) {
  using hub::HubError;
  using hub::HubErrorKind;
  // Two refusals can share a word, as a bad quantity and an empty sale do. A stock shortage keeps
  // its list of products and amounts behind "stock:". The last three have no word of their own and
  // come out under their internal names, the database error with its message in quotes.
  const std::pair<HubError, std::string> cases[] = {
      {HubError::conflict(), "conflict"},
      {HubError(HubErrorKind::Quantity), "empty"},
      {HubError(HubErrorKind::Empty), "empty"},
      {HubError(HubErrorKind::Payments), "payments"},
      {HubError(HubErrorKind::CustomerRequired), "customer_required"},
      {HubError(HubErrorKind::MixedCurrency), "currency"},
      {HubError(HubErrorKind::NoCashSession), "no_cash_session"},
      {HubError(HubErrorKind::Pricing), "pricing"},
      {HubError::warehouses(hub::WarehousesError::Unknown), "van"},
      {HubError::not_enough("019b0000-0000-7000-8000-0000000000a1=1.5;019b0000-0000-7000-8000-0000000000a2=0"),
       "stock:019b0000-0000-7000-8000-0000000000a1=1.5;019b0000-0000-7000-8000-0000000000a2=0"},
      {HubError::promotions(hub::PromotionsError::Free), "free"},
      {HubError(HubErrorKind::PeriodLocked), "PeriodLocked"},
      {HubError(HubErrorKind::SessionCurrency), "SessionCurrency"},
      {HubError::sqlite("disk I/O error"), "Sqlite(\"disk I/O error\")"},
  };
  for (const auto& [error, want] : cases) EXPECT_EQ(desktop::sale_error(error), want) << hub::debug_text(error);
}

}  // namespace
}  // namespace korvane_test
