/*
 * Credits posted sales through record_credit_note and checks what that leaves in the documents,
 * credit lines, stock, valuation, refunds, journal, outbox and receipts. A builder makes the note,
 * the fixture's credit() records it against the store, and outcome() folds the result into one
 * string, either the document number or the error, so that a table of cases can hold both. Several
 * refusals are also checked by comparing a dump of the books taken just before the call with one
 * taken after it. Amounts are in hundredths and quantities in thousandths, and the document
 * written by command n has id n + 1.
 */
#include "hub/credit_notes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hub/cash.hpp"
#include "hub/cheques.hpp"
#include "hub/outbox.hpp"
#include "tests/hub/returns_support.hpp"

namespace hub::testing {
namespace {

// The same day number goes into expected texts and into SQL, so both sides of a comparison move
// together if the day changes.
const std::string kDayText = std::to_string(kReturnDay);

// The parameters run id, line, quantity while the record's fields run id, quantity, line, so the
// two numbers swap places here. A quantity of 3000 is 3 units.
CreditLineRecord credit_line(std::uint64_t id, std::uint32_t line, std::int64_t qty_milli, bool returned) {
  return CreditLineRecord{id_no(id), qty_milli, line, returned};
}

// Puts the new lines ahead of those already in the note. A check that walks the lines in order
// then meets the newest fault before the older ones. `front` is taken by value because it is
// extended and returned.
std::vector<CreditLineRecord> prepend(std::vector<CreditLineRecord> front, const std::vector<CreditLineRecord>& rest) {
  for (const auto& l : rest) front.push_back(l);
  return front;
}

// Command 600 credits sale 501: 3 units of line 0 back into depot 10 and 1
// unit of line 1 without the goods; 30.00 DZD back in cash.
CreditNoteRecord main_note() {
  return CreditNoteRecord{id_no(600),
                          id_no(601),
                          id_no(501),
                          "DEMO1",
                          kernel::day::Day{kReturnDay},
                          id_no(10),
                          "Casse",
                          da(-3000),
                          {credit_line(602, 0, 3000, true), credit_line(603, 1, 1000, false)},
                          RefundMethod::cash};
}

// A credit note of command n (document n + 1, line n + 2) on sale 501 for
// `qty_milli` of line 0 without the goods.
CreditNoteRecord note_of(std::uint64_t n, std::int64_t total, std::int64_t qty_milli, RefundMethod refund) {
  // `total` is passed signed, so a valid note needs a negative one. The line is built as not
  // returned, and a test that wants a stock movement has to set the flag itself.
  return CreditNoteRecord{id_no(n),    id_no(n + 1), id_no(501), "DEMO1", kernel::day::Day{kReturnDay},
                          id_no(10),   "Retour",     da(total),  {credit_line(n + 2, 0, qty_milli, false)},
                          refund};
}

// Each test starts from the main sale, document 501, and from a credit-note series with no number
// taken, so its first accepted note gets 000001.
class CreditNotes : public ReturnBooks {
 protected:
  void SetUp() override {
    ReturnBooks::SetUp();
    post_main_sale();
  }
  // The counter's drawer is passed unless a test says otherwise, also for notes that pay out no
  // cash. Pass std::nullopt to record without a drawer.
  HubResult<PostingReceipt> credit(const CreditNoteRecord& note,
                                   const std::optional<std::string>& drawer = kCounterDrawer) {
    return record_credit_note(*store, default_scheme(), note, drawer);
  }
  // A replay gives the same number as the first write, so the suffix is what tells the two apart.
  std::string outcome(const HubResult<PostingReceipt>& r) {
    if (!r) return debug_text(r.error());
    return r->number + (r->replayed ? " (replayed)" : "");
  }
};

// Pins the exact text that the digest is made from. A change to the order or form of a field
// changes the digest, and a command repeated after that would no longer match its stored receipt.
TEST_F(CreditNotes, CanonicalTextCarriesEveryFieldWithTheReasonsByteLength) {
  CreditNoteRecord note = main_note();
  EXPECT_EQ(named(credit_note_text(note)),
            "credit|#600|#601|#501|DEMO1|" + kDayText + "|#10|5:Casse|-3000|DZD|#602:0:3000:true|#603:1:1000:false"
                                                        "|refund:cash");
  // The digest is taken over the raw text with the full ids; named() only shortens them for
  // reading.
  EXPECT_EQ(credit_note_digest(note), fnv1a64(credit_note_text(note)));

  // One character of two bytes gives the prefix 2, which shows that bytes are counted and not
  // characters. With its length in front, a reason containing the separator still has a clear end.
  note.reason = "\xC3\xA9";  // é, two bytes
  note.refund = RefundMethod::account;
  note.lines.pop_back();
  EXPECT_EQ(named(credit_note_text(note)),
            "credit|#600|#601|#501|DEMO1|" + kDayText + "|#10|2:\xC3\xA9|-3000|DZD|#602:0:3000:true|refund:account");
  // Without a refund the field is left out altogether, rather than written with an empty or "none"
  // value.
  note.refund = RefundMethod::none;
  EXPECT_EQ(named(credit_note_text(note)),
            "credit|#600|#601|#501|DEMO1|" + kDayText + "|#10|2:\xC3\xA9|-3000|DZD|#602:0:3000:true");
}

// Follows one accepted note through all the tables it touches, so a column that is added or filled
// differently shows up here first.
TEST_F(CreditNotes, WritesEveryRowOfTheCreditNote) {
  const CreditNoteRecord note = main_note();
  EXPECT_EQ(outcome(credit(note)), "DAV-DEMO1-2024-000001");

  // The note itself names no customer: #30 is taken from the sale. The closing 0 is the correction
  // flag, which becomes 1 when the month had been reopened, as the account refund test shows.
  EXPECT_EQ(named(rows("SELECT id || '|' || kind || '|' || number || '|' || total_minor || '|' || currency || '|' ||"
                       " customer || '|' || original || '|' || reason || '|' || day || '|' || correction"
                       " FROM documents WHERE kind = 'credit_note'")),
            "#601|credit_note|DAV-DEMO1-2024-000001|-3000|DZD|#30|#501|Casse|" + kDayText + "|0");
  // Both lines are recorded with their own returned flag, including the one that moves no stock.
  EXPECT_EQ(named(rows("SELECT document || '|' || original || '|' || original_line || '|' || qty_milli || '|' ||"
                       " returned FROM credit_lines ORDER BY original_line")),
            "#601|#501|0|3000|1\n#601|#501|1|1000|0");
  // Back at the cost the sale took the goods out at; nothing for the line
  // credited without its goods.
  EXPECT_EQ(named(rows("SELECT id || '|' || product || '|' || warehouse || '|' || kind || '|' || qty_milli || '|' ||"
                       " source || '|' || line || '|' || cost_e4 || '|' || provisional FROM stock_movements"
                       " WHERE kind = 'customer_return'")),
            "#602|#1|#10|customer_return|3000|#601|0|1000000|0");
  // 195000 were left after the sale, and the 3000 returned make 198000. They come back at the cost
  // the product is already held at, so the average does not move.
  EXPECT_EQ(rows("SELECT qty_milli || '|' || cost_e4 || '|' || costed FROM valuation WHERE product = '" + text(1) +
                 "'"),
            "198000|1000000|1");
  // The refund is stored as a positive amount although the document's total is negative. A cash
  // refund also names the drawer's session, #60, because it lowers the cash expected there.
  EXPECT_EQ(named(rows("SELECT credit_note || '|' || method || '|' || amount_minor || '|' || currency || '|' ||"
                       " session || '|' || customer || '|' || day || '|' || from_cheque FROM refunds")),
            "#601|cash|3000|DZD|#60|#30|" + kDayText + "|0");
  // Float 10.00 + sale cash 60.00 - refund 30.00.
  EXPECT_EQ(cash::expected_cash(conn(), text(60)).value(), 4000);

  // The number after the last # counts the journal entries of one document. A second entry for the
  // same note would end in #2.
  EXPECT_EQ(named(rows("SELECT key FROM journal WHERE fact = 'document:" + text(601) + "'")),
            "fact:document:#601#1");
  // The outbox row is keyed by the command, 600, while the journal fact is keyed by the document,
  // 601.
  EXPECT_EQ(named(rows("SELECT id || '|' || lane || '|' || state FROM outbox WHERE id = 'command:" + text(600) + "'")),
            "command:#600|sales:DEMO1|pending");
  EXPECT_EQ(int_of(conn(), "SELECT digest FROM outbox WHERE id = 'command:" + text(600) + "'"),
            credit_note_digest(note));
  auto payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox WHERE id = 'command:" +
                                                           text(600) + "'"));
  // The journal part is only required to be present. It is then removed so that the rest can be
  // compared as one exact text.
  ASSERT_TRUE(payload.contains("journal"));
  payload.erase("journal");
  // The keys stand in alphabetical order because nlohmann::json keeps object keys sorted by
  // default. Quantities and amounts leave the books as decimal text: 3000 becomes "3" and -3000
  // becomes "-30.00".
  EXPECT_EQ(named(json_text(payload)),
            R"({"date":"2024-03-15","document":"#601","kind":"credit_note","lines":[)"
            R"({"original_line":0,"qty":"3","returned":true},{"original_line":1,"qty":"1","returned":false}],)"
            R"("number":"DAV-DEMO1-2024-000001","original":"#501","reason":"Casse","refund":"cash","site":"DEMO1",)"
            R"("total":{"amount":"-30.00","currency":"DZD"}})");
  // The digest is compared inside the query, so the last column is 1 when the receipt holds the
  // digest of this very note. Later replays are judged against that receipt.
  EXPECT_EQ(named(rows("SELECT command || '|' || number || '|' || (digest = " +
                       std::to_string(credit_note_digest(note)) + ") FROM command_receipts WHERE command = '" +
                       text(600) + "'")),
            "#600|DAV-DEMO1-2024-000001|1");
}

// A command that was already accepted must give the same answer when it is sent again, whatever
// has happened to the books since.
TEST_F(CreditNotes, ReplayAnswersFromTheReceiptAndOtherContentConflicts) {
  ASSERT_EQ(outcome(credit(main_note())), "DAV-DEMO1-2024-000001");
  // Neither a locked month nor a closed drawer stops a replay.
  lock_month(2024, 3, "locked");
  // With the month locked and the drawer closed, a new cash note would be refused. The replay
  // succeeds because the receipt is looked up before those checks.
  exec(conn(), "UPDATE cash_sessions SET closed_at_ms = 1, closed_by = 'x', counted_minor = 0, expected_minor = 0");
  // Taken after the two changes above, so a difference later on can come only from the calls under
  // test.
  const std::string before = dump();
  EXPECT_EQ(outcome(credit(main_note())), "DAV-DEMO1-2024-000001 (replayed)");
  EXPECT_EQ(dump(), before);

  struct Case {
    const char* name;
    std::function<void(CreditNoteRecord&)> change;
  };
  // Each change keeps command 600 and alters one field covered by the digest, for example a
  // quantity of 3001 instead of 3000. "Conflict" is expected rather than a locked period, so the
  // receipt comes first here too.
  const Case cases[] = {
      {"reason", [](CreditNoteRecord& n) { n.reason = "Casse!"; }},
      {"quantity", [](CreditNoteRecord& n) { n.lines[0].qty_milli += 1; }},
      {"returned flag", [](CreditNoteRecord& n) { n.lines[1].returned = true; }},
      {"refund", [](CreditNoteRecord& n) { n.refund = RefundMethod::none; }},
      {"warehouse", [](CreditNoteRecord& n) { n.warehouse = id_no(11); }},
  };
  for (const auto& c : cases) {
    // Every case starts again from the accepted note, so a conflict is due to that case's own
    // change.
    CreditNoteRecord changed = main_note();
    c.change(changed);
    EXPECT_EQ(outcome(credit(changed)), "Conflict") << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
}

TEST_F(CreditNotes, FirstFailingCheckDecidesAndNothingIsWritten) {
  // Each row breaks one more check, earlier in the write than the row before
  // it; the earliest broken check is the one reported.
  struct Case {
    const char* name;
    std::function<void()> break_books;
    // Receives the shared note and drawer by reference, so what one row breaks is still broken in
    // the rows after it.
    std::function<void(CreditNoteRecord&, std::optional<std::string>&)> break_note;
    const char* want;
  };
  using Drawer = std::optional<std::string>;
  auto nothing = [] {};
  auto same = [](CreditNoteRecord&, Drawer&) {};
  // Read from the bottom up, the rows give the order of the checks: quantities, original, total,
  // depot, lines, series year, period, drawer, cash and valuation. Limits are passed by one: 5001
  // against 5000 sold, 6001 against 6000 paid in cash, 10001 against a sale of 10000. With a float
  // of -4001 the drawer holds -4001 + 6000 = 1999, less than the 3000 to pay out. A new check
  // needs its row at the matching place.
  const Case cases[] = {
      {"returned product valued in euros",
       [&] { exec(conn(), "UPDATE valuation SET currency = 'EUR' WHERE product = '" + text(1) + "'"); }, same,
       "Total"},
      {"drawer holds less than the refund", [&] { exec(conn(), "UPDATE cash_sessions SET float_minor = -4001"); },
       same, "CashAmount"},
      {"cash beyond what the sale was paid in cash", nothing,
       [](CreditNoteRecord& n, Drawer&) { n.total.minor = -6001; }, "RefundOverPaid"},
      {"session in euros", [&] { exec(conn(), "UPDATE cash_sessions SET currency = 'EUR'"); }, same,
       "SessionCurrency"},
      {"drawer without an open session", nothing, [](CreditNoteRecord&, Drawer& d) { d = "COMPTOIR-2"; },
       "NoCashSession"},
      {"blank drawer", nothing, [](CreditNoteRecord&, Drawer& d) { d = " \t"; }, "CashAmount"},
      {"no drawer", nothing, [](CreditNoteRecord&, Drawer& d) { d.reset(); }, "NoCashSession"},
      {"locked month", [&] { lock_month(2024, 3, "locked"); }, same, "PeriodLocked"},
      {"credit-note series already in a later year",
       [&] { exec(conn(), "INSERT INTO series VALUES ('credit_note', 'DEMO1', 2099, 5)"); }, same, "YearBackwards"},
      {"more than sold", nothing, [](CreditNoteRecord& n, Drawer&) { n.lines[0].qty_milli = 5001; },
       "Credit(Exceeds(0))"},
      {"line not on the sale", nothing,
       [](CreditNoteRecord& n, Drawer&) { n.lines = prepend({credit_line(604, 7, 1000, true)}, n.lines); },
       "Credit(UnknownLine(7))"},
      {"line given twice", nothing,
       [](CreditNoteRecord& n, Drawer&) {
         n.lines = prepend({credit_line(605, 1, 1000, true), credit_line(606, 1, 1000, true)}, n.lines);
       },
       "Credit(DuplicateLine(1))"},
      {"reason with a trailing space", nothing, [](CreditNoteRecord& n, Drawer&) { n.reason = "Casse "; },
       "Credit(Reason)"},
      {"goods taken back into another depot", nothing,
       [](CreditNoteRecord& n, Drawer&) { n.warehouse = id_no(11); }, "Warehouse"},
      {"credit notes beyond the sale's total", nothing,
       [](CreditNoteRecord& n, Drawer&) { n.total.minor = -10001; }, "Total"},
      {"total in another currency", nothing, [](CreditNoteRecord& n, Drawer&) { n.total = {-3000, eur()}; },
       "Total"},
      {"total not negative", nothing, [](CreditNoteRecord& n, Drawer&) { n.total.minor = 0; }, "Total"},
      {"no such sale", nothing, [](CreditNoteRecord& n, Drawer&) { n.sale = id_no(999); }, "NoOriginal"},
      {"a line of no quantity", nothing, [](CreditNoteRecord& n, Drawer&) { n.lines[1].qty_milli = 0; },
       "Quantity"},
  };
  // Declared outside the loop on purpose: resetting them for each case would leave one fault at a
  // time and no longer test the order.
  CreditNoteRecord note = main_note();
  Drawer drawer = kCounterDrawer;
  for (const auto& c : cases) {
    c.break_books();
    c.break_note(note, drawer);
    // The dump follows break_books, so the damage done by the case itself does not count as
    // something the refused call wrote.
    const std::string before = dump();
    EXPECT_EQ(outcome(credit(note, drawer)), c.want) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
}

TEST_F(CreditNotes, WhatCannotBeCredited) {
  // A credit note, a purchase, and a sale whose goods never left through a
  // movement.
  exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency, customer, original, day) VALUES ('" +
                   text(700) + "', 'credit_note', 'DAV-X-1', -100, 'DZD', '" + text(30) + "', '" + text(501) +
                   "', " + kDayText + "), ('" + text(705) + "', 'purchase', 'ACH-X-1', 5000, 'DZD', NULL, NULL, " +
                   kDayText + "), ('" + text(710) + "', 'sale', 'DFA-X-1', 5000, 'DZD', NULL, NULL, " + kDayText +
                   ")");
  struct Case {
    const char* name;
    std::uint64_t original;
    // False empties the note's lines, to reach the check for a note that credits nothing.
    bool lines;
    const char* want;
  };
  const Case cases[] = {
      // Its negative total leaves nothing to credit: the value cap comes first.
      {"a credit note", 700, true, "Total"},
      {"a purchase", 705, true, "Credit(NotCreditable)"},
      {"a sale without movements", 710, true, "Credit(UnknownLine(0))"},
      {"no line at all", 501, false, "Credit(Empty)"},
  };
  for (const auto& c : cases) {
    // All cases reuse command 800. That works because a refusal leaves no receipt; otherwise the
    // second case would answer "Conflict".
    CreditNoteRecord note = note_of(800, -100, 1000, RefundMethod::none);
    note.sale = id_no(c.original);
    if (!c.lines) note.lines.clear();
    EXPECT_EQ(outcome(credit(note)), c.want) << c.name;
  }
  EXPECT_EQ(count_of("credit_lines"), 0);
}

// Caps hold over all credit notes of a sale together, not for each note alone. Every limit is
// first passed by the smallest step and then met exactly.
TEST_F(CreditNotes, CreditedQuantitiesValuesAndCashStayWithinTheSale) {
  // Line 0 sold 5: 3 credited without the goods leave 2.
  ASSERT_EQ(outcome(credit(note_of(600, -500, 3000, RefundMethod::none))), "DAV-DEMO1-2024-000001");
  // 3000 + 2001 is one thousandth over the 5000 sold, although no goods came back: credited
  // quantities count either way. Command 610 can be sent again on the next line since its refusal
  // left no receipt.
  EXPECT_EQ(outcome(credit(note_of(610, -500, 2001, RefundMethod::none))), "Credit(Exceeds(0))");
  EXPECT_EQ(outcome(credit(note_of(610, -500, 2000, RefundMethod::none))), "DAV-DEMO1-2024-000002");

  // Line 0 is now wholly credited.
  EXPECT_EQ(outcome(credit(note_of(620, -100, 1, RefundMethod::none))), "Credit(Exceeds(0))");

  // 100.00 sold, 10.00 credited: 90.00 left in value; 60.00 paid in cash.
  CreditNoteRecord cash_a = note_of(620, -2500, 1, RefundMethod::cash);
  // A quantity of 1, a thousandth of a unit, on another line keeps the quantity cap out of the
  // way, so that only value and cash decide.
  cash_a.lines[0].line = 1;
  EXPECT_EQ(outcome(credit(cash_a)), "DAV-DEMO1-2024-000003");
  // 2500 + 3501 = 6001 is one over the 6000 paid in cash, while the value credited would be 7001
  // of 10000. So the cash cap is what refuses it.
  CreditNoteRecord cash_b = note_of(630, -3501, 1, RefundMethod::cash);
  cash_b.lines[0].line = 2;
  EXPECT_EQ(outcome(credit(cash_b)), "RefundOverPaid");
  cash_b.total.minor = -3500;
  EXPECT_EQ(outcome(credit(cash_b)), "DAV-DEMO1-2024-000004");
  EXPECT_EQ(int_of(conn(), "SELECT SUM(amount_minor) FROM refunds WHERE method = 'cash'"), 6000);

  // 70.00 credited so far: 30.00 left, refunded on account (no cap on the payments).
  CreditNoteRecord last = note_of(640, -3001, 1, RefundMethod::account);
  last.lines[0].line = 1;
  EXPECT_EQ(outcome(credit(last)), "Total");
  last.total.minor = -3000;
  EXPECT_EQ(outcome(credit(last)), "DAV-DEMO1-2024-000005");
  EXPECT_EQ(int_of(conn(), "SELECT -SUM(total_minor) FROM documents WHERE kind = 'credit_note'"), 10000);
}

TEST_F(CreditNotes, AccountRefundGoesOnTheCustomersAccount) {
  // A reopened month accepts the note but marks it as a correction, both on the document and in
  // the outgoing payload.
  lock_month(2024, 3, "reopened");
  CreditNoteRecord note = note_of(600, -2000, 1000, RefundMethod::account);
  EXPECT_EQ(outcome(credit(note)), "DAV-DEMO1-2024-000001");
  // The session is null even though credit() passed the counter's drawer: a refund on account
  // takes no cash out of it.
  EXPECT_EQ(named(rows("SELECT credit_note || '|' || method || '|' || amount_minor || '|' || currency || '|' ||"
                       " COALESCE(session, 'null') || '|' || customer || '|' || from_cheque FROM refunds")),
            "#601|account|2000|DZD|null|#30|0");
  EXPECT_EQ(int_of(conn(), "SELECT correction FROM documents WHERE id = '" + text(601) + "'"), 1);
  auto payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox WHERE id = 'command:" +
                                                           text(600) + "'"));
  // A missing key would read as false and fail here. In an ordinary month the payload has no such
  // key at all.
  EXPECT_EQ(payload.value("correction", false), true);
  EXPECT_EQ(payload.value("refund", ""), "account");

  // A sale without customer, and a customer whose account is held in euros.
  post(sale_of(510, 10, 1000, {{1, 1000}}, {sale_pay(1000, payment::Cash{})}, std::nullopt));
  exec(conn(), "INSERT INTO partners (id, kind, name, terms, created_ms) VALUES ('" + text(31) +
                   "', 'customer', 'Autre', 'unlimited', 0)");
  // The opening balance in euros makes this customer's account a euro account, so a refund in
  // dinars cannot be added to it.
  exec(conn(), "INSERT INTO opening_balances (customer, day, amount_minor, currency, at_ms) VALUES ('" + text(31) +
                   "', 1, 500, 'EUR', 0)");
  post(sale_of(520, 10, 1000, {{1, 1000}}, {sale_pay(1000, payment::Cash{})}, 31));
  struct Case {
    const char* name;
    std::uint64_t sale;
    const char* want;
  };
  // The sales posted by commands 510 and 520 are documents 511 and 521.
  const Case cases[] = {
      {"sale without customer", 511, "CustomerRequired"},
      {"account held in another currency", 521, "MixedCurrency"},
  };
  for (const auto& c : cases) {
    CreditNoteRecord refused = note_of(800, -100, 1000, RefundMethod::account);
    refused.sale = id_no(c.sale);
    const std::string before = dump();
    EXPECT_EQ(outcome(credit(refused)), c.want) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
}

TEST_F(CreditNotes, ReturnedGoodsAreValuedAtTheSalesCostOrTheAverage) {
  // Line 1 left provisional (3 sold of 2 held); the average moved since.
  exec(conn(), "UPDATE valuation SET cost_e4 = 30000 WHERE product = '" + text(2) + "'");
  // One unit of each of the three sold lines comes back, and without a refund only stock and
  // valuation are of interest.
  CreditNoteRecord note = main_note();
  note.refund = RefundMethod::none;
  note.lines = {credit_line(602, 0, 1000, true), credit_line(603, 1, 1000, true), credit_line(604, 2, 1000, true)};
  note.total.minor = -1000;
  EXPECT_EQ(outcome(credit(note)), "DAV-DEMO1-2024-000001");

  // Firm cost: the sale's; provisional: the current average; never costed:
  // the movement keeps no cost and only the quantity moves.
  EXPECT_EQ(named(rows("SELECT product || '|' || line || '|' || COALESCE(cost_e4, 'null') || '|' ||"
                       " COALESCE(provisional, 'null') FROM stock_movements WHERE kind = 'customer_return'"
                       " ORDER BY line")),
            "#1|0|1000000|0\n#2|1|30000|0\n#3|2|null|null");
  // One returned unit is added to each product: 195000 becomes 196000, and the other two go from
  // -1000 to 0. The second keeps the 30000 set above, as its unit came back at that same average.
  EXPECT_EQ(named(rows("SELECT product || '|' || qty_milli || '|' || cost_e4 || '|' || costed FROM valuation"
                       " ORDER BY product")),
            "#1|196000|1000000|1\n#2|0|30000|1\n#3|0|0|0");
}

// Goods go back to the place they left from. Only when that van is retired may they come back to
// the counter's depot instead.
TEST_F(CreditNotes, GoodsOfARetiredVanComeBackToTheCounter) {
  post(sale_of(510, 21, 1000, {{1, 1000}}, {sale_pay(1000, payment::Cash{})}));
  post(sale_of(520, 20, 1000, {{1, 1000}}, {sale_pay(1000, payment::Cash{})}));
  // The van is retired after its sale was posted, so the sale itself left from an active
  // warehouse.
  exec(conn(), "UPDATE warehouses SET active = 0 WHERE id = '" + text(21) + "'");
  struct Case {
    const char* name;
    std::uint64_t sale;
    std::uint64_t warehouse;
    const char* want;
  };
  // The accepted case has to stay last. All rows share command 800, and once it has a receipt any
  // row after it would answer "Conflict".
  const Case cases[] = {
      {"into the retired van itself", 511, 21, "Warehouses(Unknown)"},
      {"into another retired van", 511, 22, "Warehouses(Unknown)"},
      {"from an active van into a depot", 521, 10, "Warehouse"},
      {"from the retired van into the counter's depot", 511, 10, "DAV-DEMO1-2024-000001"},
  };
  for (const auto& c : cases) {
    CreditNoteRecord note = note_of(800, -100, 1000, RefundMethod::none);
    note.sale = id_no(c.sale);
    note.warehouse = id_no(c.warehouse);
    // Without the flag the goods stay with the customer and there would be no movement to find
    // below.
    note.lines[0].returned = true;
    EXPECT_EQ(outcome(credit(note)), c.want) << c.name;
  }
  EXPECT_EQ(named(rows("SELECT warehouse FROM stock_movements WHERE kind = 'customer_return'")), "#10");
}

// A bounced cheque leaves the customer owing money, so even a note that asks for no refund puts
// its value on the account.
TEST_F(CreditNotes, WithoutRefundABouncedChequeIsGivenBackOnTheAccount) {
  post(sale_of(510, 10, 10000, {{1, 1000}},
               {sale_pay(6000, payment::Cash{}),
                sale_pay(4000, payment::Cheque{"CH-1", "BNA", kernel::day::Day{kReturnDay + 30}})}));
  // A cheque taken with a sale is keyed by the sale document and the payment's position counted
  // from 0. The cash is payment 0 and the cheque payment 1.
  const std::string key = "sale:" + text(511) + ":1";
  ASSERT_TRUE(cheques::move_cheque(*store, key, cheques::ChequeStatus::deposited, kernel::day::Day{kReturnDay}, "",
                                   "amina", 1));
  ASSERT_TRUE(cheques::move_cheque(*store, key, cheques::ChequeStatus::bounced, kernel::day::Day{kReturnDay},
                                   "sans provision", "amina", 2));

  // 25.00 of value against 40.00 bounced: the whole value, on the account.
  CreditNoteRecord note = note_of(600, -2500, 1000, RefundMethod::none);
  note.sale = id_no(511);
  EXPECT_EQ(outcome(credit(note)), "DAV-DEMO1-2024-000001");
  // The note asked for no refund, yet a row is written with the method "account" and from_cheque
  // set to 1, which marks it as caused by the cheque.
  EXPECT_EQ(named(rows("SELECT credit_note || '|' || method || '|' || amount_minor || '|' || customer || '|' ||"
                       " from_cheque FROM refunds")),
            "#601|account|2500|#30|1");
  // Journalled once with the refund, then again whole.
  EXPECT_EQ(named(rows("SELECT key FROM journal WHERE fact = 'document:" + text(601) + "' ORDER BY seq")),
            "fact:document:#601#1\nfact:document:#601#2");

  // Without a bounced cheque, nothing is refunded.
  EXPECT_EQ(outcome(credit(note_of(610, -100, 1000, RefundMethod::none))), "DAV-DEMO1-2024-000002");
  // The main sale has no bounced cheque, so the same kind of request leaves no refund row.
  EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM refunds WHERE credit_note = '" + text(611) + "'"), 0);
}

}  // namespace
}  // namespace hub::testing
