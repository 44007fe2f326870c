// A posted sale's journal line holds the fact's payload as the posting built
// it from the rows it wrote; it must be the very text the journal reads back
// from those rows, for sales of every shape. Its outbox entry, written straight
// when its texts allow, must be the text of its JSON value.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "hub/journal.hpp"
#include "hub/rows_json.hpp"
#include "hub/values.hpp"
#include "hub/sale_posting.hpp"
#include "tests/hub/sales_support.hpp"
#include "tests/hub/scheme.hpp"

namespace hub::testing {
namespace {

// In March 2024, the month that the last shape below reopens.
const std::int32_t kDay = day_of(2024, 3, 15);

SalePayment pay(std::int64_t minor, SalePaymentMethod method) { return SalePayment{da(minor), std::move(method)}; }

// Three units of product 2 at 50.00, cash, no customer, VAT 19 %.
SaleRecord base_sale(std::uint64_t command) {
  // Net 3 x 5000 = 15000, tax 2850, total 17850. A shape that changes one of these figures has to
  // change the others with it or drop the pricing. The document is command + 1 and the movement
  // command + 2.
  return SaleRecord{id_no(command),
                    id_no(command + 1),
                    "DEMO1",
                    kernel::day::Day{kDay},
                    id_no(10),
                    da(17850),
                    std::nullopt,
                    {{id_no(command + 2), id_no(2), 3000}},
                    {pay(17850, payment::Cash{})},
                    SalePricing{{priced(2, "U", 3000, 5000, 15000)}, {}, {tax_line("TVA19", 1900, 15000, 2850)}}};
}

// The outbox entry as the JSON value of the sale writes it, with the member
// the journal's sent line gives it.
std::string expected_outbox(const SaleRecord& sale, const std::string& number, bool correction, std::int64_t seq,
                            const std::string& prev) {
  // Works the entry out from the sale as it was sent. Only the number, the correction flag and the
  // journal pair are passed in, because the posting assigns them.
  std::vector<SaleLineEntry> lines;
  for (const auto& line : sale.lines) lines.push_back({line.movement, line.product, kernel::Qty{line.qty_milli}});
  std::vector<SalePaymentEntry> payments;
  for (const auto& p : sale.payments) {
    // A traite has no kind of its own in the entry: it is written as a cheque with the flag set.
    if (const auto* t = std::get_if<Traite>(&p.method)) {
      payments.push_back({p.amount, payment::Cheque{t->number, t->bank, t->due}, true});
    } else {
      // The visitor has to return a TenderKind for every alternative, Traite included. The Cash it
      // gives there is never used, since the branch above has already taken traites; it only lets
      // the call compile.
      payments.push_back({p.amount, std::visit([](const auto& m) -> payment::TenderKind {
                            if constexpr (std::is_same_v<std::decay_t<decltype(m)>, Traite>) {
                              return payment::Cash{};
                            } else {
                              return m;
                            }
                          }, p.method), false});
    }
  }
  // nlohmann's default object sorts its keys, so the order of these assignments does not affect
  // the text.
  nlohmann::json o = nlohmann::json::object();
  // The member is left out altogether for an ordinary sale, whereas a missing customer is written
  // as null.
  if (correction) o["correction"] = true;
  o["customer"] = sale.customer ? nlohmann::json(id_text(*sale.customer)) : nlohmann::json(nullptr);
  o["date"] = day_text(sale.day.number);
  o["document"] = id_text(sale.document);
  o["journal"] = nlohmann::json::array({seq, prev});
  o["kind"] = "sale";
  o["lines"] = sale_line_json(lines);
  o["number"] = number;
  o["payments"] = payment_json(payments);
  o["site"] = sale.site;
  o["total"] = money_json(sale.total);
  o["warehouse"] = id_text(sale.warehouse);
  return json_text(o);
}

class SaleFact : public SalesBooks {
 protected:
  // Gives the shapes what their side effects need: valued stock of product 1, an open session on
  // COMPTOIR-1, a crate linked to each box of product 1, and a free box for every ten.
  void SetUp() override {
    SalesBooks::SetUp();
    add_movement(900, 1, 10, "receipt", 200000);
    exec(conn(), "INSERT INTO valuation VALUES ('" + text(1) + "', 200000, 1000000, 'DZD', 2, 1)");
    exec(conn(), "INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency) VALUES ('" +
                     text(60) + "', 'COMPTOIR-1', '" + text(61) + "', 0, 0, 'DZD')");
    exec(conn(), "INSERT INTO returnables VALUES ('" + text(40) + "', 'Casier', 'Casier', 1)");
    exec(conn(), "INSERT INTO returnable_links VALUES ('" + text(1) + "', 'C', '" + text(40) + "', 1)");
    add_rule(100, 1, "C", 10000, 1000, 0);
  }
};

// One variation on the base sale. The change edits the sale in place, and the drawer is the open
// one unless the shape names another or none.
struct Shape {
  const char* name;
  std::function<void(SaleRecord&)> change;
  std::optional<std::string> drawer = "COMPTOIR-1";
};

TEST_F(SaleFact, JournalledPayloadIsTheReadBackForm) {
  const Shape shapes[] = {
      {"cash without pricing or drawer", [](SaleRecord& s) { s.pricing.reset(); }, std::nullopt},
      {"cash with a drawer", [](SaleRecord&) {}},
      {"on account to a customer",
       [](SaleRecord& s) {
         // 7850 in cash and 10000 on account still make the base total of 17850.
         s.customer = id_no(30);
         s.payments = {pay(7850, payment::Cash{}), pay(10000, payment::OnAccount{})};
       }},
      {"every payment kind",
       [](SaleRecord& s) {
         // Six payments of 10000 make 60000, which the base sale's priced detail does not add up
         // to, so that detail is dropped.
         s.pricing.reset();
         s.customer = id_no(30);
         s.total = da(60000);
         s.payments = {pay(10000, payment::Cash{}),
                       pay(10000, payment::Cheque{"CH-1", "BNA", kernel::day::Day{kDay + 30}}),
                       pay(10000, Traite{"TR:9", "CPA", kernel::day::Day{kDay + 60}}),
                       pay(10000, payment::Card{kernel::card::CardNetwork::edahabia, "REF1"}),
                       pay(10000, payment::Transfer{"VIR 7"}), pay(10000, payment::OnAccount{})};
       }},
      {"boxes and units, a free box and a returnable crate",
       [](SaleRecord& s) {
         // Ten boxes paid and one free make 11 x 12 = 132 units on one stock line. The nets are
         // 1200000 + 15000 = 1215000, the tax on them 230850 and the total 1445850.
         s.customer = id_no(30);
         s.total = da(1445850);
         s.lines = {{id_no(702), id_no(1), 132000}, {id_no(703), id_no(2), 3000}};
         s.payments = {pay(1445850, payment::Cash{})};
         s.pricing = SalePricing{{priced(1, "C", 10000, 120000, 1200000), priced(2, "U", 3000, 5000, 15000)},
                                 {free_line(1, "C", 1000)},
                                 {tax_line("TVA19", 1900, 1215000, 230850)}};
       }},
      {"a discounted line",
       [](SaleRecord& s) {
         // The unit price stays 5000 while the net falls from 15000 to 13500, so tax and total
         // follow the net: 13500 + 2565 = 16065.
         s.total = da(16065);
         s.payments = {pay(16065, payment::Cash{})};
         s.pricing->priced = {priced(2, "U", 3000, 5000, 13500)};
         s.pricing->taxes = {tax_line("TVA19", 1900, 13500, 2565)};
       }},
      {"three rates, one at zero, given out of code order",
       [](SaleRecord& s) {
         // 9000 + 810 + 15000 + 2850 = 27660, with nothing from the zero rate. The two units of
         // product 1 on the stock line are one at 9000 and one at a price of zero, the line added
         // last.
         s.total = da(27660);
         s.lines = {{id_no(702), id_no(1), 2000}, {id_no(703), id_no(2), 3000}};
         s.payments = {pay(27660, payment::Cash{})};
         s.pricing = SalePricing{{priced(1, "U", 1000, 9000, 9000, "TVA9"), priced(2, "U", 3000, 5000, 15000)},
                                 {},
                                 {tax_line("TVA9", 900, 9000, 810), tax_line("TVA19", 1900, 15000, 2850),
                                  tax_line("TVA", 0, 0, 0)}};
         s.pricing->priced.push_back(priced(1, "U", 1000, 0, 0, "TVA"));
       }},
      {"one product on two lines, posted without its priced detail",
       [](SaleRecord& s) {
         // With priced detail the posting would refuse one product on two stock lines, so the
         // detail has to go.
         s.pricing.reset();
         s.lines = {{id_no(702), id_no(2), 1000}, {id_no(703), id_no(2), 2000}};
       }},
      {"texts that need escapes or are not UTF-8",
       [](SaleRecord& s) {
         // A quote, a backslash, a tab and the control byte 0x01 need escaping, and 0xff is never
         // valid in UTF-8. The degree sign and the Arabic bank name are valid multi-byte text.
         s.pricing.reset();
         s.total = da(30000);
         s.payments = {pay(10000, payment::Cheque{"N\xc2\xb0 \"7\"\\", "\xd8\xa8\xd9\x86\xd9\x83", kernel::day::Day{kDay}}),
                       pay(10000, payment::Transfer{"tab\there\x01\xff"}), pay(10000, payment::Cash{})};
       }},
      {"a month reopened: a correction", [](SaleRecord&) {}},
  };
  // Steps by ten per sale, which leaves room for the document and up to eight movements before the
  // next command's ids begin.
  std::uint64_t command = 1000;
  for (const Shape& shape : shapes) {
    // Must stay with the last shape: the books are shared by the whole loop, so a reopened month
    // would also affect any sale dated in March 2024 posted after it.
    if (std::string(shape.name).starts_with("a month reopened")) lock_month(2024, 3, "reopened");
    SaleRecord sale = base_sale(command);
    // The movement ids the shapes write, such as 702, are placeholders that repeat between shapes;
    // the loop below replaces them.
    shape.change(sale);
    // Fresh movement ids per sale.
    for (std::size_t i = 0; i < sale.lines.size(); ++i) sale.lines[i].movement = id_no(command + 2 + i);
    command += 10;
    auto posted = post_sale(*store, default_scheme(), sale, shape.drawer);
    ASSERT_TRUE(posted) << shape.name << ": " << debug_text(posted.error());
    const std::string document = id_text(sale.document);
    // Read straight from the table, so this is the text the posting stored, while fact_payload
    // builds its own from the rows.
    const std::string journalled =
        text_of(conn(), "SELECT payload FROM journal WHERE fact = 'document:" + document + "'");
    auto read_back = journal::fact_payload(*store, "document", document);
    // Both layers are checked before the double dereference: the call may fail, and it may succeed
    // without finding a payload.
    ASSERT_TRUE(read_back && *read_back) << shape.name;
    EXPECT_EQ(journalled, **read_back) << shape.name;

    // The journal files the sending of a command under its own key, apart from the document's
    // fact; the outbox uses the same command id without the "sent:" prefix.
    const std::string sent = "sent:command:" + id_text(sale.command);
    // The sequence and previous value depend on what was journalled before this sale, so they are
    // read back and not worked out.
    const std::int64_t seq = int_of(conn(), "SELECT seq FROM journal WHERE key = '" + sent + "'");
    const std::string prev = text_of(conn(), "SELECT prev FROM journal WHERE key = '" + sent + "'");
    const bool correction = int_of(conn(), "SELECT correction FROM documents WHERE id = '" + document + "'") == 1;
    EXPECT_EQ(text_of(conn(), "SELECT payload FROM outbox WHERE id = 'command:" + id_text(sale.command) + "'"),
              expected_outbox(sale, posted->number, correction, seq, prev))
        << shape.name;
  }
}

// A movement some other writer filed under the id the sale's document gets
// belongs to the fact too.
TEST_F(SaleFact, EarlierMovementUnderTheDocumentIdIsJournalledWithIt) {
  // 2001 is the document id that base_sale(2000) will use. The movement has to be there before the
  // sale is posted, or the posting could not take it into the payload.
  add_movement(990, 1, 10, "receipt", 5000, 2001);
  const SaleRecord sale = base_sale(2000);
  ASSERT_TRUE(post_sale(*store, default_scheme(), sale, "COMPTOIR-1"));
  const std::string document = id_text(sale.document);
  const std::string journalled = text_of(conn(), "SELECT payload FROM journal WHERE fact = 'document:" + document + "'");
  // Checked apart from the comparison below, which would also hold if both texts left the movement
  // out.
  EXPECT_NE(journalled.find(text(990)), std::string::npos);
  EXPECT_EQ(journalled, journal::fact_payload(*store, "document", document).value().value());
}

}  // namespace
}  // namespace hub::testing
