/*
 * Posts sales through post_sale and reads the tables back to see what was written. The SalePosting
 * fixture seeds stock, costs, an open cash session, a returnable and a promotion, and the sale
 * builders use the ids of those seeds. A test alters the books or the record, calls post, then
 * compares rows, the outbox payload or the name of the error. Replay and refusal order are also
 * checked by dumping the books before and after the call. Seeding must come before posting,
 * because the expected costs, session and returnable cases come from it.
 */
#include "hub/sale_posting.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "hub/outbox.hpp"
#include "hub/promotions.hpp"
#include "hub/stock.hpp"
#include "tests/hub/sales_support.hpp"
#include "tests/hub/scheme.hpp"

namespace hub::testing {
namespace {

using trade_docs::DocKind;

// Other dates hang on this day: the due days are offsets from it, its year stands in the expected
// document numbers, and its month, March 2024, is the one the tests lock or reopen.
const std::int32_t kDay = day_of(2024, 3, 15);
// Must name the drawer of the session seeded in SetUp, because post passes it by default and the
// drawer's open session is looked up.
const std::optional<std::string> kDrawer = "COMPTOIR-1";

using hub::testing::default_scheme;

SalePayment pay(std::int64_t minor, SalePaymentMethod method) { return SalePayment{da(minor), std::move(method)}; }

// Ten boxes of product 1 with one box free, three units of product 2, paid
// six ways; 14,458.50 DZD with VAT at 19 %.
SaleRecord full_sale() {
  // The figures depend on each other, so one cannot change alone. The 132 units leaving stock are
  // 11 boxes of 12, ten priced and one free. The nets are 10 x 120000 = 1200000 and 3 x 5000 =
  // 15000, which gives the base 1215000, the tax 230850 and the total 1445850. The six payments
  // add up to that same total.
  return SaleRecord{
      id_no(500),
      id_no(501),
      "DEMO1",
      kernel::day::Day{kDay},
      id_no(10),
      da(1445850),
      id_no(30),
      {{id_no(502), id_no(1), 132000}, {id_no(503), id_no(2), 3000}},
      {pay(445850, payment::Cash{}),
       pay(300000, payment::Cheque{"CH-1", "BNA", kernel::day::Day{kDay + 30}}),
       pay(200000, Traite{"TR:9", "CPA", kernel::day::Day{kDay + 60}}),
       pay(100000, payment::Card{kernel::card::CardNetwork::edahabia, "REF1"}),
       pay(100000, payment::Transfer{"VIR 7"}),
       pay(300000, payment::OnAccount{})},
      SalePricing{{priced(1, "C", 10000, 120000, 1200000), priced(2, "U", 3000, 5000, 15000)},
                  {free_line(1, "C", 1000)},
                  {tax_line("TVA19", 1900, 1215000, 230850)}}};
}

// Two units of product 2 in cash, no customer, no pricing.
SaleRecord cash_sale(std::uint64_t command) {
  // One number yields three ids: the command, the document at command + 1 and the movement at
  // command + 2. Sales posted in the same test therefore need commands at least three apart.
  return SaleRecord{id_no(command),      id_no(command + 1), "DEMO1", kernel::day::Day{kDay}, id_no(10), da(2000),
                    std::nullopt,        {{id_no(command + 2), id_no(2), 2000}}, {pay(2000, payment::Cash{})},
                    std::nullopt};
}

class SalePosting : public SalesBooks {
 protected:
  void SetUp() override {
    SalesBooks::SetUp();
    // 200 units of product 1 and 2 of product 2 in depot 10, both costed.
    add_movement(900, 1, 10, "receipt", 200000);
    // Two units against the three that full_sale sells, so that the balance goes below zero and
    // the movement is marked provisional.
    add_movement(901, 2, 10, "receipt", 2000);
    // The third value of each row, 1000000 and 25000, is the cost that the sale's movements are
    // expected to carry as cost_e4.
    exec(conn(), "INSERT INTO valuation VALUES ('" + text(1) + "', 200000, 1000000, 'DZD', 2, 1), ('" + text(2) +
                     "', 2000, 25000, 'DZD', 2, 1)");
    // No closing time is given, which leaves the session open. Its id, 60, is what the payment
    // rows show as their session.
    exec(conn(), "INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency) VALUES ('" +
                     text(60) + "', 'COMPTOIR-1', '" + text(61) + "', 0, 0, 'DZD')");
    exec(conn(), "INSERT INTO returnables VALUES ('" + text(40) + "', 'Casier', 'Casier', 1)");
    // One case goes with each box of product 1. Product 2 has no link, so selling it moves no
    // returnable.
    exec(conn(), "INSERT INTO returnable_links VALUES ('" + text(1) + "', 'C', '" + text(40) + "', 1)");
    // Ten boxes bought earn one free, from day 0 and with no end day. This is the rule that
    // justifies the free line of full_sale.
    add_rule(100, 1, "C", 10000, 1000, 0);
  }

  HubResult<PostingReceipt> post(const SaleRecord& sale, const std::optional<std::string>& drawer = kDrawer,
                                 const trade_docs::NumberingScheme& numbering = default_scheme()) {
    return post_sale(*store, numbering, sale, drawer);
  }
  // Returns the first column of each row, one row per line. Queries join their fields with || into
  // that single column, and since || with a NULL gives NULL in SQL, nullable columns have to go
  // through coalesce.
  std::string rows(const std::string& sql) {
    std::string out;
    auto stmt = store->prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    while (stmt && stmt->step().value_or(false)) {
      if (!out.empty()) out += "\n";
      out += stmt->column_text(0);
    }
    return out;
  }
  // The id texts of the test written as short names, so expectations read.
  std::string named(std::string text) {
    for (std::uint64_t n : {1, 2, 10, 30, 40, 60, 500, 501, 502, 503}) {
      // The parameter hides the fixture's text() function, hence the explicit this. The search can
      // restart from the beginning after a replacement, because the short name put in no longer
      // contains the id.
      const std::string id = this->text(n);
      for (auto at = text.find(id); at != std::string::npos; at = text.find(id)) {
        text.replace(at, id.size(), "#" + std::to_string(n));
      }
    }
    return text;
  }
};

TEST_F(SalePosting, CanonicalTextCarriesEveryFieldWithLengthsBeforeTexts) {
  // The order is fixed: head, payments, stock lines, then pricing. Free texts are preceded by
  // their length, so the colon inside TR:9 cannot be taken for a separator: it is written 4:TR:9.
  const std::string head = "#500|#501|DEMO1|" + std::to_string(kDay) + "|#10|1445850|DZD|customer:#30";
  const std::string pays = "|pay:cash:445850|pay:cheque:4:CH-1:3:BNA:" + std::to_string(kDay + 30) +
                           ":300000|pay:traite:4:TR:9:3:CPA:" + std::to_string(kDay + 60) +
                           ":200000|pay:card:edahabia:4:REF1:100000|pay:transfer:5:VIR 7:100000|pay:on_account:300000";
  const std::string lines = "|#502:#1:132000|#503:#2:3000";
  const std::string pricing =
      "|priced:#1:1:C:10000:120000:1200000:5:TVA19|priced:#2:1:U:3000:5000:15000:5:TVA19|free:#1:1:C:1000"
      "|tax:5:TVA19:1900:1215000:230850";

  SaleRecord sale = full_sale();
  EXPECT_EQ(named(sale_text(sale)), head + pays + lines + pricing);
  EXPECT_EQ(sale_digest(sale), fnv1a64(sale_text(sale)));

  // Without pricing its whole section disappears, while a missing customer still leaves the bare
  // label "customer:" in place.
  sale.pricing.reset();
  sale.customer.reset();
  EXPECT_EQ(named(sale_text(sale)), "#500|#501|DEMO1|" + std::to_string(kDay) + "|#10|1445850|DZD|customer:" +
                                        pays + lines);
  EXPECT_EQ(sale_digest(sale), fnv1a64(sale_text(sale)));
}

TEST_F(SalePosting, WritesEveryRowOfTheSale) {
  const SaleRecord sale = full_sale();
  auto posted = post(sale);
  ASSERT_TRUE(posted) << posted.error();
  // The second field tells a replay from a first posting, so it is false here and true when the
  // same command comes again.
  EXPECT_EQ(*posted, (PostingReceipt{"DFA-DEMO1-2024-000001", false}));
  const std::string doc = "'" + text(501) + "'";

  EXPECT_EQ(named(rows("SELECT id || '|' || kind || '|' || number || '|' || total_minor || '|' || currency || '|' ||"
                       " customer || '|' || day || '|' || correction FROM documents")),
            "#501|sale|DFA-DEMO1-2024-000001|1445850|DZD|#30|" + std::to_string(kDay) + "|0");
  // At the average cost; product 2 sells more than the books hold.
  EXPECT_EQ(named(rows("SELECT id || '|' || product || '|' || warehouse || '|' || kind || '|' || qty_milli || '|' ||"
                       " line || '|' || cost_e4 || '|' || provisional FROM stock_movements WHERE source = " +
                       doc + " ORDER BY line")),
            "#502|#1|#10|sale|-132000|0|1000000|0\n#503|#2|#10|sale|-3000|1|25000|1");
  // 2000 received less 3000 sold: the sale is accepted although the stock goes negative.
  EXPECT_EQ(on_hand(*store, id_no(2), id_no(10)).value(), -1000);
  // Two methods share columns with others. A traite is stored as a cheque with its flag set to 1,
  // and a card puts its network in the bank column. Due days are shown relative to kDay, so 30 and
  // 60 are the offsets used in full_sale.
  EXPECT_EQ(named(rows("SELECT line || '|' || method || '|' || amount_minor || '|' || currency || '|' ||"
                       " coalesce(reference, '-') || '|' || coalesce(bank, '-') || '|' || coalesce(due_day - " +
                       std::to_string(kDay) + ", '-') || '|' || session || '|' || traite FROM payments ORDER BY line")),
            "0|cash|445850|DZD|-|-|-|#60|0\n"
            "1|cheque|300000|DZD|CH-1|BNA|30|#60|0\n"
            "2|cheque|200000|DZD|TR:9|CPA|60|#60|1\n"
            "3|card|100000|DZD|REF1|edahabia|-|#60|0\n"
            "4|transfer|100000|DZD|VIR 7|-|-|#60|0\n"
            "5|on_account|300000|DZD|-|-|-|#60|0");
  EXPECT_EQ(named(rows("SELECT n || '|' || product || '|' || level || '|' || count_milli || '|' || unit_minor || '|'"
                       " || net_minor || '|' || vat FROM sale_prices ORDER BY n")),
            "0|#1|C|10000|120000|1200000|TVA19\n1|#2|U|3000|5000|15000|TVA19");
  EXPECT_EQ(rows("SELECT code || '|' || bps || '|' || base_minor || '|' || tax_minor FROM sale_taxes"),
            "TVA19|1900|1215000|230850");
  // Read back through the promotions module, which also shows that it understands the rows the
  // posting wrote.
  auto free = promotions::sale_free(*store, text(501));
  ASSERT_TRUE(free) << free.error();
  EXPECT_EQ(*free, (std::vector<promotions::FreeLine>{{product_no(1), "C", 1000}}));
  // Ten priced boxes take ten cases, and the free box its own, booked after
  // the two priced lines.
  EXPECT_EQ(named(rows("SELECT id || '|' || customer || '|' || qty || '|' || source || '|' || day || '|' || at_ms"
                       " FROM returnable_moves ORDER BY id")),
            "#501:0:#40|#30|10|#501|" + std::to_string(kDay) + "|0\n#501:2:#40|#30|1|#501|" + std::to_string(kDay) +
                "|0");

  EXPECT_EQ(named(rows("SELECT key FROM journal WHERE fact LIKE 'document:%'")), "fact:document:#501#1");
  // The entry is keyed by the command, not by the document, and its lane is made from the site.
  EXPECT_EQ(named(rows("SELECT id || '|' || lane || '|' || state FROM outbox")), "command:#500|sales:DEMO1|pending");
  EXPECT_EQ(int_of(conn(), "SELECT digest FROM outbox"), sale_digest(sale));
  auto payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox"));
  // Only the presence of the journal part is checked. It is then removed so that the remaining
  // payload can be compared as one exact text.
  ASSERT_TRUE(payload.contains("journal"));
  payload.erase("journal");
  // The payload turns stored integers into decimals: 132000 becomes "132" and 445850 becomes
  // "4458.50". Due days become dates, kDay + 30 being 2024-04-14. The traite again travels as a
  // cheque, marked by an extra key that an ordinary cheque lacks.
  EXPECT_EQ(named(json_text(payload)),
            R"({"customer":"#30","date":"2024-03-15","document":"#501","kind":"sale",)"
            R"("lines":[{"movement":"#502","product":"#1","qty":"132"},{"movement":"#503","product":"#2","qty":"3"}],)"
            R"("number":"DFA-DEMO1-2024-000001","payments":[)"
            R"({"amount":{"amount":"4458.50","currency":"DZD"},"method":"cash"},)"
            R"({"amount":{"amount":"3000.00","currency":"DZD"},"bank":"BNA","due":"2024-04-14","method":"cheque","number":"CH-1"},)"
            R"({"amount":{"amount":"2000.00","currency":"DZD"},"bank":"CPA","due":"2024-05-14","method":"cheque","number":"TR:9","traite":true},)"
            R"({"amount":{"amount":"1000.00","currency":"DZD"},"method":"card","network":"edahabia","reference":"REF1"},)"
            R"({"amount":{"amount":"1000.00","currency":"DZD"},"method":"transfer","reference":"VIR 7"},)"
            R"({"amount":{"amount":"3000.00","currency":"DZD"},"method":"on_account"}],)"
            R"("site":"DEMO1","total":{"amount":"14458.50","currency":"DZD"},"warehouse":"#10"})");
  EXPECT_EQ(named(rows("SELECT command || '|' || number FROM command_receipts")), "#500|DFA-DEMO1-2024-000001");
  // The receipt keeps the same digest as the outbox. A repeated command with a different digest is
  // answered with a conflict.
  EXPECT_EQ(int_of(conn(), "SELECT digest FROM command_receipts"), sale_digest(sale));
}

TEST_F(SalePosting, ReplayAnswersFromTheReceiptAndOtherContentConflicts) {
  ASSERT_TRUE(post(full_sale()));
  // Neither a locked month nor a closed drawer stops a replay.
  lock_month(2024, 3, "locked");
  // With the month locked as well, a new sale on this drawer would be refused, so an accepted
  // answer can only come from the receipt.
  exec(conn(), "UPDATE cash_sessions SET closed_at_ms = 1, closed_by = 'x', counted_minor = 0, expected_minor = 0");
  const std::string before = dump();

  auto again = post(full_sale());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, (PostingReceipt{"DFA-DEMO1-2024-000001", true}));
  EXPECT_EQ(dump(), before);

  SaleRecord changed = full_sale();
  // Moving 100 from cash to the account keeps the sum at 1445850. The record remains valid in
  // itself, and only its digest differs from the one in the receipt.
  changed.payments[0].amount.minor += 100;
  changed.payments[5].amount.minor -= 100;
  auto conflict = post(changed);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(debug_text(conflict.error()), "Conflict");
  EXPECT_EQ(dump(), before);
}

TEST_F(SalePosting, FirstFailingCheckDecidesAndNothingIsWritten) {
  // Each row breaks one more check, earlier in the posting than the row
  // before it; the earliest broken check is the one reported.
  struct Case {
    const char* name;
    std::function<void()> break_books;
    std::function<void(SaleRecord&, std::optional<std::string>&)> break_sale;
    const char* want;
  };
  auto nothing = [] {};
  auto same = [](SaleRecord&, std::optional<std::string>&) {};
  // Read from the bottom up, the rows give the order of the checks: the record itself, free goods,
  // warehouse, drawer and session, number series, account currency and finally the period. A new
  // check needs its row at the matching place.
  const Case cases[] = {
      {"locked month", [&] { lock_month(2024, 3, "locked"); }, same, "PeriodLocked"},
      {"account held in euros",
       [&] {
         exec(conn(), "INSERT INTO opening_balances (customer, day, amount_minor, currency, at_ms) VALUES ('" +
                          text(30) + "', 1, 500, 'EUR', 0)");
       },
       same, "MixedCurrency"},
      {"series already in a later year",
       [&] { exec(conn(), "INSERT INTO series VALUES ('invoice', 'DEMO1', 2099, 5)"); }, same, "YearBackwards"},
      {"session in euros", [&] { exec(conn(), "UPDATE cash_sessions SET currency = 'EUR'"); }, same,
       "SessionCurrency"},
      {"drawer without an open session", nothing,
       [](SaleRecord&, std::optional<std::string>& drawer) { drawer = "COMPTOIR-2"; }, "NoCashSession"},
      {"blank drawer", nothing, [](SaleRecord&, std::optional<std::string>& drawer) { drawer = " \t"; },
       "CashAmount"},
      {"retired van", nothing, [](SaleRecord& s, std::optional<std::string>&) { s.warehouse = id_no(22); },
       "Warehouses(Unknown)"},
      {"free goods not earned", nothing,
       [](SaleRecord& s, std::optional<std::string>&) { s.pricing->free[0].count.milli = 2000; },
       "Promotions(Free)"},
      {"tax base off", nothing,
       [](SaleRecord& s, std::optional<std::string>&) { s.pricing->taxes[0].base.minor -= 1; }, "Pricing"},
      {"payments short", nothing, [](SaleRecord& s, std::optional<std::string>&) { s.payments[0].amount.minor -= 1; },
       "Payments"},
      {"a line of no quantity", nothing,
       [](SaleRecord& s, std::optional<std::string>&) { s.lines[1].qty_milli = 0; }, "Quantity"},
      {"no line", nothing, [](SaleRecord& s, std::optional<std::string>&) { s.lines.clear(); }, "Empty"},
  };
  // Declared outside the loop on purpose: the damage to the sale, the drawer and the books piles
  // up from row to row. With a fresh sale in each round, the rows would no longer prove which
  // check comes first.
  SaleRecord sale = full_sale();
  std::optional<std::string> drawer = kDrawer;
  for (const auto& c : cases) {
    c.break_books();
    c.break_sale(sale, drawer);
    // Taken after break_books, whose own writes would otherwise count as a change made by the
    // posting.
    const std::string before = dump();
    auto posted = post(sale, drawer);
    EXPECT_EQ(posted ? std::string("posted") : debug_text(posted.error()), c.want) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
}

TEST_F(SalePosting, AnyPaymentNeedsTheOpenSessionOnlyWhenADrawerIsGiven) {
  exec(conn(), "UPDATE cash_sessions SET closed_at_ms = 1, closed_by = 'x', counted_minor = 0, expected_minor = 0");
  SaleRecord by_card = cash_sale(600);
  // A card payment shows that the session is required for other methods than cash once a drawer is
  // named.
  by_card.payments = {pay(2000, payment::Card{kernel::card::CardNetwork::cib, ""})};
  auto refused = post(by_card);
  ASSERT_FALSE(refused);
  EXPECT_EQ(debug_text(refused.error()), "NoCashSession");

  // The refused attempt left no receipt, so the same command can be posted again and counts as
  // new.
  auto posted = post(by_card, std::nullopt);
  ASSERT_TRUE(posted) << posted.error();
  // The session is NULL without a drawer, but the empty card reference is stored as an empty text.
  // A NULL there would turn the whole joined row into NULL.
  EXPECT_EQ(rows("SELECT coalesce(session, 'none') || '|' || bank || '|' || reference FROM payments"), "none|cib|");
}

TEST_F(SalePosting, RetiredVanIsCheckedButOtherWarehousesPass) {
  struct Case {
    const char* name;
    std::uint64_t warehouse;
    const char* want;
  };
  const Case cases[] = {
      {"active van", 20, "posted"},
      {"retired depot", 12, "posted"},
      {"no warehouse at all", 77, "posted"},
      {"retired van", 22, "Warehouses(Unknown)"},
  };
  std::uint64_t command = 600;
  for (const auto& c : cases) {
    // Steps of ten keep the three ids of one sale clear of those of the next.
    SaleRecord sale = cash_sale(command += 10);
    sale.warehouse = id_no(c.warehouse);
    auto posted = post(sale);
    EXPECT_EQ(posted ? std::string("posted") : debug_text(posted.error()), c.want) << c.name;
  }
  // Refused sales take no number: three sales, numbers 1 to 3.
  EXPECT_EQ(rows("SELECT number FROM documents ORDER BY number"),
            "DFA-DEMO1-2024-000001\nDFA-DEMO1-2024-000002\nDFA-DEMO1-2024-000003");
}

TEST_F(SalePosting, ReopenedMonthMakesTheSaleACorrection) {
  lock_month(2024, 3, "reopened");
  ASSERT_TRUE(post(full_sale()));
  EXPECT_EQ(int_of(conn(), "SELECT correction FROM documents"), 1);
  auto payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox"));
  // The default of false stands in for a missing key, so a payload without the correction mark
  // fails the comparison instead of throwing.
  EXPECT_EQ(payload.value("correction", false), true);
}

TEST_F(SalePosting, AccountCurrencyIsCheckedOnlyForSalesOnAccount) {
  exec(conn(), "INSERT INTO opening_balances (customer, day, amount_minor, currency, at_ms) VALUES ('" + text(30) +
                   "', 1, 500, 'EUR', 0)");
  SaleRecord in_cash = cash_sale(600);
  // The sale names the customer whose balance is in euros, yet passes, because nothing is put on
  // that customer's account.
  in_cash.customer = id_no(30);
  auto posted = post(in_cash);
  ASSERT_TRUE(posted) << posted.error();

  SaleRecord on_account = cash_sale(610);
  on_account.customer = id_no(30);
  on_account.payments = {pay(2000, payment::OnAccount{})};
  auto refused = post(on_account);
  ASSERT_FALSE(refused);
  EXPECT_EQ(debug_text(refused.error()), "MixedCurrency");
}

TEST_F(SalePosting, SaleWithoutPricingOrPaymentsWritesOnlyItsDocumentAndMovements) {
  SaleRecord free_of_charge = cash_sale(600);
  free_of_charge.total = da(0);
  // A total of zero is matched by an empty payment list; a zero cash line would be refused.
  free_of_charge.payments.clear();
  auto posted = post(free_of_charge, std::nullopt);
  ASSERT_TRUE(posted) << posted.error();
  for (const char* table : {"payments", "sale_prices", "sale_taxes", "sale_free", "returnable_moves"}) {
    EXPECT_EQ(count_of(table), 0) << table;
  }
  // The receipts seeded in SetUp are in this table too, so the count is limited to document 601,
  // which is command 600 plus one.
  EXPECT_EQ(count_of("stock_movements WHERE source = '" + text(601) + "'"), 1);
  auto payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox"));
  // A missing customer is sent as an explicit null and missing payments as an empty array, so both
  // keys are there for the reader.
  EXPECT_TRUE(payload["customer"].is_null());
  EXPECT_EQ(payload["payments"], nlohmann::json::array());
}

}  // namespace
}  // namespace hub::testing
