// A sale held to what the books hold, in the posting's own transaction: its
// stock lines to its priced and free lines, its prices to the books' price
// list and the pack, and its lines to the warehouse's stock.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hub/sale_posting.hpp"
#include "hub/stock.hpp"
#include "hub/transfers.hpp"
#include "tests/hub/sales_support.hpp"
#include "tests/hub/scheme.hpp"

namespace hub::testing {
namespace {

const kernel::day::Day kDay{day_of(2026, 1, 15)};

// Turns either outcome into one string, so a table can state "posted" or the error's debug text. A
// replayed receipt also reads as "posted"; tests that care check the replayed member.
std::string shown(const HubResult<PostingReceipt>& r) { return r ? "posted" : debug_text(r.error()); }

// Product 1 by the unit (50.00, 45.00 from 12) and the box of 12 (540.00,
// 510.00 from 10 boxes), a box free for every 10; product 2 by the unit at
// 350.00; both at the pack's 19 %, which also has a 9 % rate. In depot 10:
// 200 units of product 1, 3 of product 2.
class SaleBooks : public SalesBooks {
 protected:
  void SetUp() override {
    SalesBooks::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // inserts would run on books that were never set up.
    if (HasFatalFailure()) return;
    // Each entry is product, level, smallest count in thousandths and unit price in minor units:
    // {1, "C", 10000, 51000} means 510.00 a box from 10 boxes.
    for (const auto& [product, level, min, unit] :
         std::vector<std::tuple<int, std::string, int, int>>{
             {1, "U", 1000, 5000}, {1, "U", 12000, 4500}, {1, "C", 1000, 54000}, {1, "C", 10000, 51000},
             {2, "U", 1000, 35000}}) {
      exec(conn(), "INSERT INTO prices VALUES ('" + text(product) + "', '" + level + "', " + std::to_string(min) +
                       ", " + std::to_string(unit) + ", 'DZD')");
    }
    add_rule(100, 1, "C", 10000, 1000, kDay.number - 1);
    add_movement(900, 1, 10, "receipt", 200000);
    add_movement(901, 2, 10, "receipt", 3000);
  }

  // A cash sale from depot 10 of these lines, its stock lines, tax lines and
  // total worked out from them as the counter does (19 % or 9 % by code).
  SaleRecord sale_of(std::vector<counter_sale::PricedLine> priced, std::vector<counter_sale::FreeLine> free = {}) {
    // Each sale takes a block of 100 ids: the command n, the document n + 1 and the movements from
    // n + 2. Two sales built here therefore never share a command, which would make the second a
    // replay of the first.
    const std::uint64_t n = next_;
    next_ += 100;
    SaleRecord s{id_no(n), id_no(n + 1), "DEMO1", kDay, id_no(10), da(0), std::nullopt, {}, {}, SalePricing{}};
    // Thousandths of a base unit in one of each level. A level not listed, such as "P6", counts as
    // 1000, so that cases with unknown levels can still be built and left to the posting to
    // refuse.
    const std::map<std::string, std::int64_t> per = {{"U", 1000}, {"C", 12000}};
    // Adds a count to the product's single stock line, opening the line when the product is new.
    // Ten boxes and a free one give 120000 + 12000 = 132000 on one line, because the posting
    // refuses a product spread over two.
    const auto take = [&](const kernel::ids::ProductId& product, const std::string& level, kernel::Qty count) {
      const std::int64_t base = count.milli * (per.count(level) ? per.at(level) : 1000) / 1000;
      for (auto& line : s.lines) {
        if (line.product == product.bytes()) {
          line.qty_milli += base;
          return;
        }
      }
      s.lines.push_back({id_no(n + 2 + s.lines.size()), product.bytes(), base});
    };
    // Nets are summed by tax code before any rounding, since the pack taxes the total of each rate
    // and not each line.
    std::map<std::string, std::int64_t> bases;
    std::int64_t total = 0;
    for (const auto& line : priced) {
      take(line.product, line.level, line.count);
      bases[line.vat] += line.net.minor;
      total += line.net.minor;
    }
    for (const auto& line : free) take(line.product, line.level, line.count);
    for (const auto& [code, base] : bases) {
      const std::uint32_t bps = code == "TVA9" ? 900 : 1900;
      // Basis points with the half added before the division, so a half rounds up for the
      // non-negative bases used here: 5000 at 1900 gives 9505000 / 10000 = 950.
      const std::int64_t tax = (base * bps + 5000) / 10000;
      s.pricing->taxes.push_back(tax_line(code, bps, base, tax));
      total += tax;
    }
    // Moved only now, as the loops above still read both lists.
    s.pricing->priced = std::move(priced);
    s.pricing->free = std::move(free);
    s.total = da(total);
    s.payments = {{da(total), payment::Cash{}}};
    return s;
  }

  HubResult<PostingReceipt> post(const SaleRecord& sale, SaleChecks checks) {
    return post_sale(*store, default_scheme(), sale, std::nullopt, checks);
  }
  // The pack is passed by address and belongs to the fixture, so the checks must not outlive it.
  // The second member is the stock policy; leaving it empty turns the stock check off.
  SaleChecks priced_again() const { return SaleChecks{&pack_, std::nullopt}; }
  SaleChecks held_to_stock() const { return SaleChecks{&pack_, inventory::Policy::approve}; }
  // In thousandths, like the movements: 1000 is one unit.
  std::int64_t held(std::uint64_t product, std::uint64_t warehouse) {
    return on_hand(*store, id_no(product), id_no(warehouse)).value();
  }

  const pricing::CountryPack pack_{1,
                                   "XX",
                                   dzd(),
                                   {{"TVA19", 1900}, {"TVA9", 900}},
                                   pricing::TaxBasis::per_rate_total,
                                   kernel::money::Rounding::half_away_from_zero,
                                   kernel::money::Rounding::half_away_from_zero};
  std::uint64_t next_ = 1000;
};

struct Case {
  const char* name;
  SaleRecord sale;
  const char* want;
};

// Posts the cases in order on the same books, so a case that posts changes what the later ones
// find. The dump is taken again before each case, and a refused sale must leave it exactly as it
// was.
void expect_each(const std::vector<Case>& cases, const std::function<HubResult<PostingReceipt>(const SaleRecord&)>& post,
                 const std::function<std::string()>& dump) {
  for (const Case& c : cases) {
    const std::string before = dump();
    EXPECT_EQ(shown(post(c.sale)), c.want) << c.name;
    if (std::string(c.want) != "posted") {
      EXPECT_EQ(dump(), before) << c.name << " wrote something";
    }
  }
}

TEST_F(SaleBooks, PricesAreTheListsAndTaxesThePacksRounding) {
  const auto u = [](std::int64_t count, std::int64_t unit) { return priced(1, "U", count, unit, count * unit / 1000); };
  const auto box = [](std::int64_t count, std::int64_t unit) {
    return priced(1, "C", count, unit, count * unit / 1000);
  };
  // The right tax on 5000 is 950. The total and the payment are lowered along with the tax, so the
  // figures still agree with one another and only the rate check can refuse the sale.
  SaleRecord short_tax = sale_of({u(1000, 5000)});
  short_tax.pricing->taxes[0].tax = da(100);
  short_tax.total = da(5100);
  short_tax.payments = {{da(5100), payment::Cash{}}};
  // The net is 4000 where one unit at 5000 makes 5000.
  SaleRecord discounted = sale_of({priced(1, "U", 1000, 5000, 4000)});
  SaleRecord other_rate = sale_of({priced(1, "U", 1000, 5000, 5000, "TVA9")});
  const std::vector<Case> cases = {
      {"a unit below the list", sale_of({u(1000, 1000)}), "Pricing"},
      {"one box at the ten-box break", sale_of({box(1000, 51000)}), "Pricing"},
      {"a tax that is not base x rate", short_tax, "Pricing"},
      {"a net below unit x count", discounted, "Pricing"},
      {"another rate of the pack than the product's", other_rate, "Pricing"},
      {"a level the product lacks", sale_of({priced(1, "P6", 1000, 5000, 5000)}), "Pricing"},
      {"a product the catalogue lacks", sale_of({priced(9, "U", 1000, 5000, 5000)}), "Pricing"},
      {"the list's prices", sale_of({u(2000, 5000), priced(2, "U", 1000, 35000, 35000)}), "posted"},
      {"twelve units at their break", sale_of({u(12000, 4500)}), "posted"},
      {"ten boxes at theirs with the free one", sale_of({box(10000, 51000)}, {free_line(1, "C", 1000)}), "posted"},
  };
  expect_each(cases, [&](const SaleRecord& s) { return post(s, priced_again()); }, [&] { return dump(); });
  // Without the pack the figures are only held to one another.
  EXPECT_EQ(shown(post(sale_of({u(1000, 1000)}), SaleChecks{})), "posted");
}

TEST_F(SaleBooks, StockLinesAreThePricedAndFreeLinesInBaseUnits) {
  // A box is 12 units, so the stock line should read 12000; the priced line and the money stay
  // right.
  SaleRecord one_unit_for_a_box = sale_of({priced(1, "C", 1000, 54000, 54000)});
  one_unit_for_a_box.lines[0].qty_milli = 1000;
  SaleRecord a_thousandth = sale_of({priced(2, "U", 1000, 35000, 35000)});
  a_thousandth.lines[0].qty_milli = 1;
  // The line worked out is 132000 for eleven boxes; 120000 covers only the ten that are paid for.
  SaleRecord free_box_left_out = sale_of({priced(1, "C", 10000, 51000, 510000)}, {free_line(1, "C", 1000)});
  free_box_left_out.lines[0].qty_milli = 120000;
  // 9000 and 1000 still add up to the ten units priced, so it is the split over two lines that is
  // refused, not the quantity.
  SaleRecord two_lines = sale_of({priced(1, "U", 10000, 5000, 50000)});
  two_lines.lines[0].qty_milli = 9000;
  two_lines.lines.push_back({id_no(999), id_no(1), 1000});
  const std::vector<Case> cases = {
      {"a box taking one unit", one_unit_for_a_box, "Pricing"},
      {"a thousandth of a product sold whole", a_thousandth, "Pricing"},
      {"half a box", sale_of({priced(1, "C", 500, 54000, 27000)}), "Pricing"},
      {"a fraction of a whole unit", sale_of({priced(2, "U", 1500, 35000, 52500)}), "Pricing"},
      {"the free box left out", free_box_left_out, "Pricing"},
      {"one product on two stock lines", two_lines, "Pricing"},
      {"a level the product lacks", sale_of({priced(1, "X", 1000, 100, 100)}), "Pricing"},
      {"a box and units of one product", sale_of({priced(1, "C", 1000, 54000, 54000), priced(1, "U", 2000, 5000, 10000)}),
       "posted"},
  };
  // Held whatever the caller asks besides.
  expect_each(cases, [&](const SaleRecord& s) { return post(s, SaleChecks{}); }, [&] { return dump(); });
  // Only the last case posted: one box and two units, 12000 + 2000.
  EXPECT_EQ(held(1, 10), 200000 - 14000);
}

TEST_F(SaleBooks, LinesTheStockNoLongerCoversAreRefusedWithWhatTheBooksHold) {
  const std::string p1 = text(1);
  const std::string p2 = text(2);
  const auto water = [](std::int64_t count) { return priced(2, "U", count, 35000, count * 35000 / 1000); };
  const std::string before = dump();
  auto refused = post(sale_of({water(4000)}), held_to_stock());
  EXPECT_EQ(shown(refused), "Warehouses(NotEnough)");
  ASSERT_FALSE(refused);
  // The message gives the product and what is held in whole units, not the shortage or
  // thousandths.
  EXPECT_EQ(refused.error().message(), p2 + "=3");
  EXPECT_EQ(dump(), before);

  // Every short product is named, in the order of the lines.
  refused = post(sale_of({priced(1, "C", 20000, 51000, 1020000), water(4000)}, {free_line(1, "C", 2000)}),
                 held_to_stock());
  ASSERT_FALSE(refused);
  // Twenty boxes and two free ones take 264 units against 200 held, so free goods count towards
  // the shortage as well.
  EXPECT_EQ(refused.error().message(), p1 + "=200;" + p2 + "=3");

  // The last units go; a sale sent again afterwards is answered from its
  // receipt, never held to the stock it left.
  const SaleRecord last = sale_of({water(3000)});
  EXPECT_EQ(shown(post(last, held_to_stock())), "posted");
  EXPECT_EQ(held(2, 10), 0);
  auto again = post(last, held_to_stock());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->replayed);
  refused = post(sale_of({water(1000)}), held_to_stock());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), p2 + "=0");
  // Without the stock check the on-hand may go below zero.
  EXPECT_EQ(shown(post(sale_of({water(1000)}), priced_again())), "posted");
  EXPECT_EQ(held(2, 10), -1000);
}

// The last unit moved and sold: whichever goes first, the other is refused
// and the depot never reads below zero.
TEST_F(SaleBooks, TheLastUnitIsMovedOrSoldNeverBoth) {
  // Moves one unit of product 2 from depot 11 to depot 20 under the given id.
  const auto move_it = [&](std::uint64_t id) {
    const warehouses::TransferRecord t{{{id_no(2), 1000}}, "", "", id_no(id), id_no(11), id_no(20), 0, kDay.number};
    return warehouses::transfer(*store, t);
  };
  const auto one_unit = [&] { return sale_of({priced(2, "U", 1000, 35000, 35000)}); };
  add_movement(902, 2, 11, "receipt", 1000);
  // sale_of writes depot 10, so the warehouse is changed to the one the transfer draws from.
  SaleRecord from_11 = one_unit();
  from_11.warehouse = id_no(11);
  ASSERT_TRUE(move_it(800));
  auto sold = post(from_11, held_to_stock());
  ASSERT_FALSE(sold);
  EXPECT_EQ(sold.error().message(), text(2) + "=0");
  EXPECT_EQ(held(2, 11), 0);
  EXPECT_EQ(held(2, 20), 1000);

  // The second round needs a new unit in depot 11, as the transfer took the first one, and now the
  // sale goes ahead of the transfer.
  add_movement(903, 2, 11, "receipt", 1000);
  from_11 = one_unit();
  from_11.warehouse = id_no(11);
  ASSERT_EQ(shown(post(from_11, held_to_stock())), "posted");
  // A different id from the first round, so this is a new transfer and not the earlier one sent
  // again.
  auto moved = move_it(801);
  ASSERT_FALSE(moved);
  EXPECT_EQ(debug_text(moved.error()), "Warehouses(NotEnough)");
  EXPECT_EQ(held(2, 11), 0);
  // Still the unit from the first round; the refused transfer added nothing.
  EXPECT_EQ(held(2, 20), 1000);
}

}  // namespace
}  // namespace hub::testing
