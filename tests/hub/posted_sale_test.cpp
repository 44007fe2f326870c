// A sale posted by the real posting, read back by every sales report: the
// reads and the writer agree on how each figure is stored.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hub/history.hpp"
#include "hub/reports.hpp"
#include "hub/sale_posting.hpp"
#include "hub/vat.hpp"
#include "tests/hub/sales_support.hpp"
#include "tests/hub/scheme.hpp"

namespace hub::testing {
namespace {

using trade_docs::DocKind;

// The day falls in March 2024, the month the VAT summary is asked for below.
const std::int32_t kDay = day_of(2024, 3, 15);

using hub::testing::default_scheme;

SalePayment pay(std::int64_t minor, SalePaymentMethod method) { return SalePayment{da(minor), std::move(method)}; }

class PostedSale : public SalesBooks {
 protected:
  void SetUp() override {
    SalesBooks::SetUp();
    // The receipts bring in 200 units of product 1 and 5 of product 2, in thousandths, enough for
    // the 120 and 3 units sold. The valuation rows inserted next carry the same two quantities, so
    // movements and valuation agree before the sale.
    add_movement(900, 1, 10, "receipt", 200000);
    add_movement(901, 2, 10, "receipt", 5000);
    exec(conn(), "INSERT INTO valuation VALUES ('" + text(1) + "', 200000, 1000000, 'DZD', 2, 1), ('" + text(2) +
                     "', 5000, 25000, 'DZD', 2, 1)");
  }
};

// Ten boxes of product 1 and three units of product 2 to customer 30,
// 14,458.50 DZD with VAT at 19 %, paid six ways.
TEST_F(PostedSale, EveryReportReadsWhatThePostingWrote) {
  const SaleRecord sale{id_no(500),
                        id_no(501),
                        "DEMO1",
                        kernel::day::Day{kDay},
                        id_no(10),
                        da(1445850),
                        id_no(30),
                        {{id_no(502), id_no(1), 120000}, {id_no(503), id_no(2), 3000}},
                        {pay(445850, payment::Cash{}),
                         pay(300000, payment::Cheque{"CH-1", "BNA", kernel::day::Day{kDay + 3}}),
                         pay(200000, Traite{"TR-9", "CPA", kernel::day::Day{kDay + 60}}),
                         pay(100000, payment::Card{kernel::card::CardNetwork::edahabia, "REF1"}),
                         pay(100000, payment::Transfer{"VIR 7"}),
                         pay(300000, payment::OnAccount{})},
                        SalePricing{{priced(1, "C", 10000, 120000, 1200000), priced(2, "U", 3000, 5000, 15000)},
                                    {},
                                    {tax_line("TVA19", 1900, 1215000, 230850)}}};
  // The reads below need the stored sale, and the expected rows use the number it was given, so a
  // refused posting ends the test here.
  auto posted = post_sale(*store, default_scheme(), sale, std::nullopt);
  ASSERT_TRUE(posted) << posted.error();
  const std::string document = text(501), customer = text(30);

  auto list = history::documents(*store, kernel::day::Day{kDay}, kernel::day::Day{kDay}, 501);
  ASSERT_TRUE(list) << list.error();
  // The method names follow the order of the payments, and the traite, third in the sale, is
  // listed as a second "cheque".
  const std::vector<history::DocumentRow> rows{{document, posted->number, kernel::day::Day{kDay}, customer, 1445850,
                                                "DZD", 0, {"cash", "cheque", "cheque", "card", "transfer", "on_account"}}};
  EXPECT_EQ(*list, rows);

  // Sold lines are counted from 0 and come back in base thousandths, not in the boxes they were
  // priced in.
  const std::vector<history::SoldLine> sold{{0, product_no(1), 120000}, {1, product_no(2), 3000}};
  EXPECT_EQ(history::sale_lines(*store, document).value(), sold);

  auto detail = history::sale_detail(*store, document);
  ASSERT_TRUE(detail && detail->has_value());
  EXPECT_EQ((*detail)->lines.size(), 2u);
  EXPECT_EQ((*detail)->taxes, (std::vector<history::DetailTax>{{"TVA19", 1900, 1215000, 230850}}));
  ASSERT_EQ((*detail)->payments.size(), 6u);
  EXPECT_EQ((*detail)->payments[1], (history::DetailPayment{"cheque", 300000, "CH-1"}));

  EXPECT_EQ(customer_of_document(*store, id_no(501)).value(), std::optional<std::string>(customer));
  // Only the part put on account is charged. The cheque is for 300000 too, so counting it as well
  // would give 600000.
  EXPECT_EQ(history::customer_position(*store, customer).value(),
            (std::vector<history::PositionLine>{{document, 300000, 0}}));
  EXPECT_EQ(history::document_day(*store, customer).value(), std::optional<kernel::day::Day>(kernel::day::Day{kDay}));

  auto summary = sales_summary(*store, kernel::day::Day{kDay}, 7);
  ASSERT_TRUE(summary) << summary.error();
  // The four figures by method add up to the sales: 445850 + 500000 + 200000 + 300000 = 1445850.
  EXPECT_EQ(summary->sales, 1445850);
  EXPECT_EQ(summary->cash, 445850);
  EXPECT_EQ(summary->cheques, 500000);    // the traite with the cheque
  EXPECT_EQ(summary->transfers, 200000);  // the card with the transfer
  EXPECT_EQ(summary->on_account, 300000);
  // Asked over 7 days, the summary lists the cheque due on day 3 and leaves out the traite due on
  // day 60.
  const std::vector<ChequeDue> due{
      {posted->number, 1, "CH-1", "BNA", kernel::day::Day{kDay + 3}, 300000, false, false}};
  EXPECT_EQ(summary->cheques_due, due);
  // Moving the start to the traite's due day, with a span of 1, finds it alone: the starting day
  // itself counts.
  auto later = sales_summary(*store, kernel::day::Day{kDay + 60}, 1);
  ASSERT_TRUE(later) << later.error();
  ASSERT_EQ(later->cheques_due.size(), 1u);
  EXPECT_TRUE(later->cheques_due[0].traite);

  auto month = vat::month_summary(*store, 2024, 3);
  ASSERT_TRUE(month) << month.error();
  EXPECT_EQ(month->rates, (std::vector<vat::VatRateRow>{{"TVA19", 1900, 1215000, 230850}}));
  EXPECT_EQ(month->priced_sales, 1u);
  EXPECT_EQ(month->unpriced_sales, 0u);

  const std::vector<reports::TopSeller> top{{product_no(1), 120000}, {product_no(2), 3000}};
  EXPECT_EQ(reports::top_sellers(*store, kernel::day::Day{kDay}, kernel::day::Day{kDay}, 10).value(), top);
}

}  // namespace
}  // namespace hub::testing
