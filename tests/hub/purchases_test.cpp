// Purchases: field checks, the replay digest, the posting and its refusals.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hub/outbox.hpp"
#include "hub/purchases.hpp"
#include "tests/hub/stock_moves_support.hpp"

namespace hub {
namespace {

using testing::da;
using testing::day_of;
using testing::id_no;
using testing::int_of;
using testing::text_of;

// The valid invoice that the tests start from and then alter. Quantities are base thousandths,
// while a price is for one level of `per_milli` base thousandths, so 24000 at 12000 per carton is
// two cartons. The lines come to 510.00 + 37.50 = 547.50 and the total is 1500.00: posting accepts
// the stated total without requiring it to equal the lines.
PurchaseRecord invoice() {
  return PurchaseRecord{
      id_no(100),
      id_no(101),
      id_no(50),
      "FA 2024/12",
      "ALG",
      id_no(10),
      day_of(2025, 3, 10),
      da(150000),
      {
          {id_no(102), id_no(1), da(25500), 24000, 12000},  // two cartons of 12 at 255.00
          {id_no(103), id_no(2), da(1250), 3000, 1000},     // three pieces at 12.50
      },
      {
          {"ab-7 ", id_no(50), id_no(1), "CT"},  // kept
          {"zz", id_no(51), id_no(1), "CT"},     // another supplier's
          {"q", id_no(50), id_no(3), "PC"},      // a product on no line
          {"  ", id_no(50), id_no(1), "CT"},     // no code
      },
  };
}

class Purchases : public testing::StockBooks {
 protected:
  std::string t(std::uint64_t n) { return text(n); }
};

TEST_F(Purchases, FieldChecksFirstFailureWins) {
  struct Case {
    const char* label;
    std::function<void(PurchaseRecord&)> change;
    HubErrorKind want;
  };
  // The checks run in the order lines present, quantities, money, supplier number, and the cases
  // with two faults show which answer wins. A negative price, or one in another currency than the
  // total, is reported as Total. The supplier number needs more than spaces and punctuation, as
  // nothing would be left of it in its normal form.
  const Case cases[] = {
      {"no line, zero total", [](PurchaseRecord& p) { p.lines.clear(), p.total.minor = 0; }, HubErrorKind::Empty},
      {"zero quantity", [](PurchaseRecord& p) { p.lines[1].qty_milli = 0; }, HubErrorKind::Quantity},
      {"level size zero, zero total", [](PurchaseRecord& p) { p.lines[0].per_milli = 0, p.total.minor = 0; },
       HubErrorKind::Quantity},
      {"zero total", [](PurchaseRecord& p) { p.total.minor = 0; }, HubErrorKind::Total},
      {"negative price", [](PurchaseRecord& p) { p.lines[1].unit_price.minor = -1; }, HubErrorKind::Total},
      {"price in euros", [](PurchaseRecord& p) { p.lines[1].unit_price.currency = testing::eur(); },
       HubErrorKind::Total},
      {"bad number and total", [](PurchaseRecord& p) { p.supplier_number = " /-. ", p.total.minor = -5; },
       HubErrorKind::Total},
      {"number of punctuation", [](PurchaseRecord& p) { p.supplier_number = " /-. "; }, HubErrorKind::SupplierNumber},
  };
  // Taken once around the whole table, the dump shows a write left behind by any of the refusals.
  const std::string before = dump();
  for (const auto& c : cases) {
    PurchaseRecord p = invoice();
    c.change(p);
    auto posted = record_purchase(*store, p);
    ASSERT_FALSE(posted) << c.label;
    EXPECT_EQ(posted.error().kind(), c.want) << c.label << ": " << posted.error();
  }
  EXPECT_EQ(dump(), before);
}

TEST_F(Purchases, CanonicalTextKeepsOnlyLearnedCodesThatCount) {
  const PurchaseRecord p = invoice();
  // Free text carries its length, as in "10:FA 2024/12", so a separator inside it cannot be
  // mistaken for the end of a field. A line adds "/12000" after its price when the level is not a
  // single unit; the second line, at 1000, has no such part. The learned code goes in as typed,
  // five characters with the trailing space, not in its stored form.
  const std::string want = "purchase|" + t(100) + "|" + t(101) + "|" + t(50) + "|10:FA 2024/12|ALG|" +
                           std::to_string(day_of(2025, 3, 10)) + "|" + t(10) + "|150000|DZD|" + t(102) + ":" + t(1) +
                           ":24000:25500/12000|" + t(103) + ":" + t(2) + ":3000:1250|learn:5:ab-7 :" + t(1) + ":2:CT";
  EXPECT_EQ(purchase_text(p), want);
  EXPECT_EQ(purchase_digest(p), fnv1a64(want));
  // Only the first learned code is left. The three dropped are the ones posting would not keep, so
  // a resend without them still counts as the same command.
  PurchaseRecord fewer = p;
  fewer.learn.erase(fewer.learn.begin() + 1, fewer.learn.end());
  EXPECT_EQ(purchase_digest(fewer), purchase_digest(p)) << "codes that are not kept change nothing";
}

TEST_F(Purchases, PostsDocumentStockCostsCodesAndOutbox) {
  auto posted = record_purchase(*store, invoice());
  ASSERT_TRUE(posted) << posted.error();
  // The document's number joins the supplier's id and the invoice number as typed. The supplier id
  // in it keeps equal invoice numbers from two suppliers apart.
  const std::string number = t(50) + ":FA 2024/12";
  EXPECT_EQ(*posted, (PostingReceipt{number, false}));

  // The `supplier_number` column holds the normal form instead, with the space and the slash both
  // turned into dashes.
  EXPECT_EQ(text_of(conn(), "SELECT id || kind || number || total_minor || currency || day || supplier ||"
                            " supplier_number || correction FROM documents"),
            t(101) + "purchase" + number + "150000DZD" + std::to_string(day_of(2025, 3, 10)) + t(50) +
                "FA-2024-12" + "0");
  // Costs are per base unit, in ten-thousandths of a centime: 25500 for 12 units is 2125 centimes
  // each, stored as 21250000. The inner query orders by line so that the joined text does not
  // depend on the order the rows were stored in.
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(id || ' ' || product || ' ' || warehouse || ' ' || kind || ' ' ||"
                            " qty_milli || ' ' || source || ' ' || line || ' ' || cost_e4 || ' ' || provisional, ';')"
                            " FROM (SELECT * FROM stock_movements ORDER BY line)"),
            t(102) + " " + t(1) + " " + t(10) + " receipt 24000 " + t(101) + " 0 21250000 0;" + t(103) + " " + t(2) +
                " " + t(10) + " receipt 3000 " + t(101) + " 1 12500000 0");
  // With no earlier stock, each product's valuation is simply the quantity and cost of its own
  // line.
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(product || ' ' || qty_milli || ' ' || cost_e4 || ' ' || currency ||"
                            " exponent || ' ' || costed, ';') FROM (SELECT * FROM valuation ORDER BY product)"),
            t(1) + " 24000 21250000 DZD2 1;" + t(2) + " 3000 12500000 DZD2 1");
  // One of the four codes is stored, trimmed and in upper case.
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(supplier || code || product || level) FROM supplier_codes"),
            t(50) + "AB-7" + t(1) + "CT");
  EXPECT_EQ(text_of(conn(), "SELECT number FROM command_receipts WHERE command = '" + t(100) + "'"), number);
  // The command's receipt and its outbox row hold the same digest, the one later compared when the
  // command is sent again.
  EXPECT_EQ(int_of(conn(), "SELECT digest FROM command_receipts"), purchase_digest(invoice()));
  EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM journal WHERE key = 'fact:document:" + t(101) + "#1'"), 1);

  // The outbox row is named after the command, while its lane comes from the site.
  EXPECT_EQ(text_of(conn(), "SELECT lane FROM outbox WHERE id = 'command:" + t(100) + "'"), "purchases:ALG");
  EXPECT_EQ(int_of(conn(), "SELECT digest FROM outbox"), purchase_digest(invoice()));
  auto payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox"));
  ASSERT_TRUE(payload.contains("journal"));
  // Only the presence of the journal part is checked here; it is taken out so that the rest can be
  // compared as one exact text.
  payload.erase("journal");
  // The payload uses decimal strings in whole units, so 24000 becomes "24" and 25500 becomes
  // "255.00". It carries the learned code in its stored form but the supplier number as typed.
  // There is no "correction" key for a posting in an open month.
  EXPECT_EQ(json_text(payload),
            R"({"date":"2025-03-10","document":")" + t(101) +
                R"(","kind":"purchase","learned":[{"code":"AB-7","level":"CT","product":")" + t(1) +
                R"("}],"lines":[{"per":"12","product":")" + t(1) +
                R"(","qty":"24","unit_price":{"amount":"255.00","currency":"DZD"}},{"per":"1","product":")" + t(2) +
                R"(","qty":"3","unit_price":{"amount":"12.50","currency":"DZD"}}],"site":"ALG","supplier":")" +
                t(50) + R"(","supplier_number":"FA 2024/12","total":{"amount":"1500.00","currency":"DZD"},)" +
                R"("warehouse":")" + t(10) + R"("})");
}

// A command id stands for one exact content. Sent again unchanged, it answers the first number
// with the replay flag set and writes nothing; sent with any of the differences below, it is a
// conflict.
TEST_F(Purchases, ReplayAnswersTheFirstNumberAndAnyChangeConflicts) {
  ASSERT_TRUE(record_purchase(*store, invoice()));
  const std::string after_first = dump();
  auto again = record_purchase(*store, invoice());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, (PostingReceipt{t(50) + ":FA 2024/12", true}));
  EXPECT_EQ(dump(), after_first);

  struct Case {
    const char* label;
    std::function<void(PurchaseRecord&)> change;
  };
  // Each case alters a fresh copy under the same command id. The learned code "AB-7" would be
  // stored exactly as "ab-7 " is, yet it conflicts, because the digest is taken over the code as
  // typed.
  const Case cases[] = {
      {"document id", [](PurchaseRecord& p) { p.document = id_no(201); }},
      {"supplier", [](PurchaseRecord& p) { p.supplier = id_no(51); }},
      {"one character of the number", [](PurchaseRecord& p) { p.supplier_number = "FA 2024/13"; }},
      {"site", [](PurchaseRecord& p) { p.site = "ORN"; }},
      {"day", [](PurchaseRecord& p) { p.day += 1; }},
      {"warehouse", [](PurchaseRecord& p) { p.warehouse = id_no(11); }},
      {"total", [](PurchaseRecord& p) { p.total.minor += 1; }},
      {"total currency", [](PurchaseRecord& p) {
         // The lines must change currency along with the total. Otherwise the field checks would
         // refuse the mix as Total before the digest is compared.
         p.total.currency = testing::eur();
         for (auto& l : p.lines) l.unit_price.currency = testing::eur();
       }},
      {"line id", [](PurchaseRecord& p) { p.lines[1].id = id_no(203); }},
      {"line quantity", [](PurchaseRecord& p) { p.lines[1].qty_milli += 1; }},
      {"line price", [](PurchaseRecord& p) { p.lines[0].unit_price.minor += 1; }},
      {"level size", [](PurchaseRecord& p) { p.lines[0].per_milli = 6000; }},
      {"a line less", [](PurchaseRecord& p) { p.lines.pop_back(); }},
      {"learned code", [](PurchaseRecord& p) { p.learn[0].code = "AB-7"; }},
      {"learned level", [](PurchaseRecord& p) { p.learn[0].level = "PC"; }},
  };
  for (const auto& c : cases) {
    PurchaseRecord p = invoice();
    c.change(p);
    auto posted = record_purchase(*store, p);
    ASSERT_FALSE(posted) << c.label;
    EXPECT_EQ(posted.error(), HubError::conflict()) << c.label;
  }
  EXPECT_EQ(dump(), after_first);
}

TEST_F(Purchases, OneNumberPerSupplierInItsNormalForm) {
  PurchaseRecord first = invoice();
  first.supplier_number = "fa/12";
  ASSERT_TRUE(record_purchase(*store, first));

  PurchaseRecord same = invoice();
  // New ids for the command, the document and both lines make this a separate purchase and not a
  // replay, so the only thing it shares with the first is the invoice number.
  same.command = id_no(110), same.document = id_no(111), same.lines[0].id = id_no(112), same.lines[1].id = id_no(113);
  // "fa/12" and "FA 12" have one normal form, since case and the kind of separator do not count.
  same.supplier_number = "FA 12";
  const std::string before = dump();
  auto refused = record_purchase(*store, same);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), HubErrorKind::DuplicateInvoice);
  EXPECT_EQ(dump(), before);

  // The same command id can be used again because the refusal left no receipt behind. Under
  // another supplier the number is free, and it is answered as typed.
  same.supplier = id_no(51);
  auto other_supplier = record_purchase(*store, same);
  ASSERT_TRUE(other_supplier) << other_supplier.error();
  EXPECT_EQ(other_supplier->number, t(51) + ":FA 12");
}

TEST_F(Purchases, SupplierAccountKeepsOneCurrency) {
  PurchaseRecord euros = invoice();
  euros.total.currency = testing::eur();
  for (auto& line : euros.lines) line.unit_price.currency = testing::eur();
  // Dropping the second line leaves products 1 and 2 without a valuation. The dinar purchase
  // below, which buys both, can then be refused only because of the supplier's account.
  euros.lines.pop_back();
  euros.lines[0].product = id_no(3);  // no valuation yet, so only the account decides
  euros.learn.clear();
  ASSERT_TRUE(record_purchase(*store, euros)) << "a first purchase in any currency";

  PurchaseRecord dinars = invoice();
  dinars.command = id_no(110), dinars.document = id_no(111), dinars.lines[0].id = id_no(112),
  dinars.lines[1].id = id_no(113), dinars.supplier_number = "FA 99";
  auto refused = record_purchase(*store, dinars);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), HubErrorKind::MixedCurrency);
}

TEST_F(Purchases, ProductValuedInAnotherCurrencyRollsEverythingBack) {
  // Product 2 is on the second line, so the clash appears after the first line has been handled.
  // The row is inserted before the dump, which therefore has to come back with it unchanged.
  testing::exec(conn(), "INSERT INTO valuation VALUES ('" + t(2) + "', 1000, 5, 'EUR', 2, 1)");
  const std::string before = dump();
  auto refused = record_purchase(*store, invoice());
  ASSERT_FALSE(refused);
  // A clash with a product's valuation answers Total, unlike a clash with the supplier's account,
  // which answers MixedCurrency.
  EXPECT_EQ(refused.error().kind(), HubErrorKind::Total);
  EXPECT_EQ(dump(), before) << "the first line's movement and valuation are rolled back";
}

TEST_F(Purchases, LockedAndReopenedMonths) {
  // The lock covers March 2025, the month of the invoice's own day.
  lock_month(2025, 3, "locked");
  const std::string before = dump();
  auto refused = record_purchase(*store, invoice());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), HubErrorKind::PeriodLocked);
  EXPECT_EQ(dump(), before);

  // A reopened month accepts the very command refused above, but marks it as a correction both on
  // the document and in the outbox payload.
  testing::exec(conn(), "UPDATE periods SET state = 'reopened'");
  ASSERT_TRUE(record_purchase(*store, invoice()));
  EXPECT_EQ(int_of(conn(), "SELECT correction FROM documents"), 1);
  auto payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox"));
  EXPECT_EQ(payload.value("correction", false), true);
}

TEST_F(Purchases, FreeGoodsAverageInAtZero) {
  PurchaseRecord first = invoice();
  first.learn.clear();
  ASSERT_TRUE(record_purchase(*store, first));
  PurchaseRecord free_goods = invoice();
  free_goods.command = id_no(110), free_goods.document = id_no(111), free_goods.lines[0].id = id_no(112),
  free_goods.lines[1].id = id_no(113), free_goods.supplier_number = "FA 13", free_goods.learn.clear();
  // A price of zero is accepted where a negative one is refused. The invoice total stays at
  // 150000, since a total of zero would be refused.
  free_goods.lines[0].unit_price.minor = 0;
  ASSERT_TRUE(record_purchase(*store, free_goods));
  // 24 units at 21.25 and 24 units at 0 average to 10.625 per unit.
  EXPECT_EQ(int_of(conn(), "SELECT cost_e4 FROM valuation WHERE product = '" + t(1) + "'"), 10'625'000);
  // The movement keeps the cost of its own line, zero, and not the new average, which only the
  // valuation holds.
  EXPECT_EQ(int_of(conn(), "SELECT cost_e4 FROM stock_movements WHERE id = '" + t(112) + "'"), 0);
}

}  // namespace
}  // namespace hub
