// The stock screen: on-hand, cost, value, minimum and warning flags per product.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "hub/reports.hpp"
#include "tests/hub/catalogue_support.hpp"

namespace hub {
namespace {

using testing::id7;

// Declared at namespace scope as a constant so that the captureless seed lambdas in Refusals can
// use it; a local variable read by value there could need a capture, and a capturing lambda does
// not convert to a plain function pointer.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Quantities are in thousandths of a unit and costs in ten-thousandths of a minor currency unit,
// so the value is their product divided by 10'000'000. For 1000 at 12'345'000 that is 1234.5,
// which rounds to 1235, and the negative quantity gives -1235, away from zero rather than upward.
TEST(ValueAtCost, RoundsHalfAwayFromZeroIn128Bits) {
  struct Case {
    const char* name;
    std::int64_t qty_milli;
    std::int64_t cost_e4;
    std::optional<std::int64_t> value;  // none: Overflow
  };
  // The two kMax rows bracket the limit. At cost 10'000'000 the division gives kMax back although
  // the product needs more than 64 bits; at 10'000'001 the quotient itself no longer fits and must
  // be refused, not wrapped.
  const Case cases[] = {
      {"one unit, cost ending in exactly half", 1000, 12'345'000, 1235},
      {"one unit, just below half", 1000, 12'344'999, 1234},
      {"minus one unit, half", -1000, 12'345'000, -1235},
      {"thousandths", 1, 10'000'000, 1},
      {"product beyond 64 bits, value within", kMax, 10'000'000, kMax},
      {"value beyond 64 bits", kMax, 10'000'001, std::nullopt},
      {"zero", 0, 99, 0},
  };
  for (const auto& c : cases) {
    auto v = value_at_cost(c.qty_milli, c.cost_e4);
    if (!c.value) {
      ASSERT_FALSE(v) << c.name;
      EXPECT_EQ(v.error(), HubError(HubErrorKind::Overflow)) << c.name;
    } else {
      ASSERT_TRUE(v) << c.name;
      EXPECT_EQ(*v, *c.value) << c.name;
    }
  }
}

class StockScreen : public testing::BooksTest {
 public:  // the seeding helpers are called from tables of cases
  void product(std::uint32_t n) {
    run("INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES ('" + id7(n) + "', 'P" + std::to_string(n) +
        "', 'م', 'N', 0)");
  }
  // The counter is static, so movement ids stay distinct across the tests of one process and
  // across rolled back cases. Nothing here touches the valuation, which lets a test make on-hand
  // and valued quantities disagree.
  void moved(std::uint32_t n, std::int64_t qty_milli, const std::string& warehouse = "w1") {
    static int seq = 0;
    run("INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES ('m" +
        std::to_string(++seq) + "', '" + id7(n) + "', '" + warehouse + "', 'count', " + std::to_string(qty_milli) +
        ", 's', 0)");
  }
  void valued(std::uint32_t n, std::int64_t qty_milli, std::int64_t cost_e4, bool costed = true,
              const std::string& currency = "DZD", int exponent = 2) {
    run("INSERT INTO valuation (product, qty_milli, cost_e4, currency, exponent, costed) VALUES ('" + id7(n) + "', " +
        std::to_string(qty_milli) + ", " + std::to_string(cost_e4) + ", '" + currency + "', " +
        std::to_string(exponent) + ", " + (costed ? "1" : "0") + ")");
  }
};

TEST_F(StockScreen, RowsAndFlags) {
  product(5);  // catalogue order: by insertion, not by id
  product(1);
  product(2);
  product(3);
  product(4);
  // 5: never moved. 1: 12 units in two warehouses at 1.50, minimum 12.
  moved(1, 10'000);
  moved(1, 2'000, "van");
  valued(1, 12'000, 1'500'000);
  run("INSERT INTO stock_minimums (product, min_milli) VALUES ('" + id7(1) + "', 12000), ('" + id7(3) + "', 1000)");
  // 2: negative stock, known cost. 3: costed, valuation lagging. 4: valuation not costed.
  moved(2, -3'000);
  // The valuation says 0 while the movements sum to -3000, so this row is both negative and
  // mismatched. Its unit cost of 100 is still shown, but a negative stock gets no value.
  valued(2, 0, 1'000'000);
  moved(3, 2'500);
  // The value comes from the on-hand 2500, not the valued 2000, and from the unrounded cost: 2500
  // × 12'345'000 / 10'000'000 is 3086.25, hence 3086. Using the rounded unit cost of 1235 would
  // give 3087.5 instead.
  valued(3, 2'000, 12'345'000);
  moved(4, 1'000);
  valued(4, 1'000, 7'000'000, false);

  auto screen = stock_valuation(store());
  ASSERT_TRUE(screen) << screen.error();
  using R = StockValuationRow;
  const auto p = [](std::uint32_t n) { return *kernel::ids::ProductId::parse(id7(n)); };
  // The four closing flags are negative, provisional, mismatch and low. Product 1 is low with
  // exactly its minimum on hand, so the limit is inclusive; products 5 and 4 are provisional, one
  // having no valuation row and the other an uncosted one.
  EXPECT_EQ(screen->rows,
            (std::vector<R>{
                {p(5), "P5", "م", 0, std::nullopt, std::nullopt, std::nullopt, false, true, false, false},
                {p(1), "P1", "م", 12'000, 150, 1800, 12'000, false, false, false, true},
                {p(2), "P2", "م", -3'000, 100, std::nullopt, std::nullopt, true, false, true, false},
                {p(3), "P3", "م", 2'500, 1235, 3086, 1'000, false, false, true, false},
                {p(4), "P4", "م", 1'000, std::nullopt, std::nullopt, std::nullopt, false, true, false, false},
            }));
  EXPECT_EQ(screen->total_value, 1800 + 3086);
  EXPECT_EQ(screen->currency, std::optional<std::string>("DZD"));
}

// The currency is taken from valuations, so stock without one is still listed but leaves the total
// at zero and the currency unset.
TEST_F(StockScreen, NothingCostedHasNoCurrency) {
  product(1);
  moved(1, 4'000);
  auto screen = stock_valuation(store()).value();
  EXPECT_EQ(screen.total_value, 0);
  EXPECT_EQ(screen.currency, std::nullopt);
  EXPECT_TRUE(stock_valuation(store()).value().rows.size() == 1);
}

TEST_F(StockScreen, Refusals) {
  struct Case {
    const char* name;
    void (*seed)(StockScreen&);
    HubError error;
  };
  const Case cases[] = {
      {"second currency", [](StockScreen& t) { t.valued(1, 0, 1); t.valued(2, 0, 1, true, "EUR"); },
       HubError(HubErrorKind::MixedCurrency)},
      {"same code, other exponent", [](StockScreen& t) { t.valued(1, 0, 1); t.valued(2, 0, 1, true, "DZD", 3); },
       HubError(HubErrorKind::MixedCurrency)},
      {"stored code not a currency", [](StockScreen& t) { t.valued(1, 0, 1, true, "dzd"); }, HubError(HubErrorKind::Corrupt)},
      {"stored exponent 4", [](StockScreen& t) { t.valued(1, 0, 1, true, "DZD", 4); }, HubError(HubErrorKind::Corrupt)},
      {"stored exponent 300", [](StockScreen& t) { t.valued(1, 0, 1, true, "DZD", 300); }, HubError(HubErrorKind::Corrupt)},
      {"total beyond 64 bits",
       [](StockScreen& t) { t.moved(1, kMax); t.valued(1, kMax, 10'000'000); t.moved(2, kMax); t.valued(2, kMax, 10'000'000); },
       HubError(HubErrorKind::Overflow)},
      {"value beyond 64 bits", [](StockScreen& t) { t.moved(1, kMax); t.valued(1, kMax, 10'000'001); },
       HubError(HubErrorKind::Overflow)},
  };
  for (const auto& c : cases) {
    // Each case seeds the same products 1 and 2, so its rows must be gone before the next one
    // starts.
    run("SAVEPOINT c");
    product(1);
    product(2);
    c.seed(*this);
    auto screen = stock_valuation(store());
    // A non-fatal check lets a failing case still reach the rollback below; the guard after it
    // keeps error() from being read on a success.
    EXPECT_FALSE(screen) << c.name;
    if (!screen) {
      EXPECT_EQ(screen.error(), c.error) << c.name;
    }
    // ROLLBACK TO undoes the rows but leaves the savepoint open, so RELEASE is needed to end it.
    run("ROLLBACK TO c; RELEASE c");
  }
}

}  // namespace

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of StockValuationRow, outside the unnamed one.
void PrintTo(const StockValuationRow& r, std::ostream* out) {
  const auto opt = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
  *out << r.name_fr << " on_hand=" << r.on_hand << " unit=" << opt(r.unit_cost) << " value=" << opt(r.value)
       << " min=" << opt(r.minimum) << " neg=" << r.negative << " prov=" << r.provisional << " mis=" << r.mismatch
       << " low=" << r.low;
}

}  // namespace hub
