/*
 * Exercises PriceList::validate and PriceList::resolve with tables of rows. Each validation row
 * takes a fresh copy of one sound two-entry list, applies its own change and names the error
 * expected, or none. Resolution runs against the unchanged list and is compared by unit price,
 * tier and error. The final test resolves on a list that was never validated, which shows that a
 * break order fault is caught while pricing and stays confined to its own entry.
 */
#include "domain/pricing/price_list.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/domain/pricing/pricing_fixture.hpp"

using kernel::Qty;
using pricing::PriceList;
using pricing::PriceListError;
using pricing::ResolveError;
using namespace pricing_fixture;

namespace {

// The parse result is dereferenced without a check, so this text has to stay a well-formed id.
const auto kListId = *kernel::ids::PriceListId::parse("018f3a5c-7b2e-7c4d-8e9f-aaaaaaaaaaaa");

// Product 1 in pieces: 120.00 from 1 unit, 110.00 from 10 units.
PriceList list() {
  // Quantities are thousandths and prices are minor units, so Qty{1000} is one unit and da(12000)
  // is 120.00. The tests reach entries and breaks by index: entry 0 is "pc" with two breaks, entry
  // 1 is "carton" with one. Reordering them changes what the rows below test.
  return PriceList{{{product(1), "pc", {{Qty{1000}, da(12000)}, {Qty{10000}, da(11000)}}},
                    {product(1), "carton", {{Qty{1000}, da(130000)}}}},
                   kListId,
                   3,
                   dzd()};
}

}  // namespace

TEST(PriceList, Validate) {
  struct Row {
    const char* name;
    std::function<void(PriceList&)> change;
    std::optional<PriceListError> error;
  };
  const auto eur = *kernel::money::Currency::make("EUR", 2);
  // Validation compares level codes ignoring case, so "PC" beside "pc" for one product is a
  // repeat, although resolve matches the level exactly. A first minimum of one thousandth is
  // enough, while 0 is refused.
  const Row rows[] = {
      {"sound", [](PriceList&) {}, std::nullopt},
      {"no entries", [](PriceList& l) { l.entries.clear(); }, std::nullopt},
      {"version 0", [](PriceList& l) { l.version = 0; }, PriceListError::version},
      {"bad level code", [](PriceList& l) { l.entries[1].level = "car ton"; }, PriceListError::level_code},
      {"same product and level ignoring case", [](PriceList& l) { l.entries[1].level = "PC"; },
       PriceListError::repeated_entry},
      {"same level, other product", [](PriceList& l) { l.entries[1] = l.entries[0]; l.entries[1].product = product(2); },
       std::nullopt},
      {"no break", [](PriceList& l) { l.entries[1].breaks.clear(); }, PriceListError::no_break},
      {"first min 0", [](PriceList& l) { l.entries[0].breaks[0].min = Qty{0}; }, PriceListError::breaks_order},
      {"first min 1 thousandth", [](PriceList& l) { l.entries[0].breaks[0].min = Qty{1}; }, std::nullopt},
      {"equal mins", [](PriceList& l) { l.entries[0].breaks[1].min = Qty{1000}; }, PriceListError::breaks_order},
      {"negative unit", [](PriceList& l) { l.entries[0].breaks[1].unit = da(-1); }, PriceListError::negative_unit},
      {"zero unit", [](PriceList& l) { l.entries[0].breaks[1].unit = da(0); }, std::nullopt},
      {"other currency", [eur](PriceList& l) { l.entries[0].breaks[1].unit = {5, eur}; },
       PriceListError::unit_currency},
      // Per break: currency is checked before the sign.
      {"currency before sign", [eur](PriceList& l) { l.entries[0].breaks[1].unit = {-5, eur}; },
       PriceListError::unit_currency},
      {"break order before a later currency",
       [eur](PriceList& l) {
         // The second break now has minimum 10000 after 20000 and a foreign currency as well. The
         // order error is the one reported.
         l.entries[0].breaks[0].min = Qty{20000};
         l.entries[0].breaks[1].unit = {5, eur};
       },
       PriceListError::breaks_order},
  };
  for (const auto& r : rows) {
    // A new list per row keeps one row's change from leaking into the next.
    PriceList l = list();
    r.change(l);
    const auto v = l.validate();
    // An expected may be asked for error() just when it holds no value, hence the test of v first.
    EXPECT_EQ(v ? std::nullopt : std::optional(v.error()), r.error) << r.name;
  }
}

TEST(PriceList, ResolveBreakBoundaries) {
  struct Row {
    const char* level;
    std::int64_t count;
    std::optional<std::int64_t> unit;
    // Index of the matched break, compared on success alone; failing rows put 0 here.
    std::size_t tier;
    std::optional<ResolveError> error;
  };
  // Break minimums are inclusive: 9999 is one thousandth short of ten units and still costs
  // 120.00, while 10000 gets 110.00. A count of 500 is positive but under the first minimum, which
  // is a different error from a zero or negative count.
  const Row rows[] = {
      {"pc", 9999, 12000, 0, std::nullopt},
      {"pc", 10000, 11000, 1, std::nullopt},
      {"pc", 1000, 12000, 0, std::nullopt},
      {"pc", 500, std::nullopt, 0, ResolveError::below_first_break},
      {"pc", 0, std::nullopt, 0, ResolveError::count},
      {"pc", -1000, std::nullopt, 0, ResolveError::count},
      {"PC", 1000, std::nullopt, 0, ResolveError::no_entry},
      {"carton", 5000, 130000, 0, std::nullopt},
  };
  const PriceList l = list();
  for (const auto& r : rows) {
    const auto got = l.resolve(product(1), r.level, Qty{r.count});
    EXPECT_EQ(got ? std::optional(got->unit.minor) : std::nullopt, r.unit) << r.level << " " << r.count;
    EXPECT_EQ(got ? std::nullopt : std::optional(got.error()), r.error) << r.level << " " << r.count;
    if (got) {
      EXPECT_EQ(got->tier, r.tier);
      // The first letter of the level selects the entry to compare with: 'p' means entry 0,
      // otherwise entry 1. A new level in the rows needs this mapping extended.
      EXPECT_EQ(got->tier_min, l.entries[r.level[0] == 'p' ? 0 : 1].breaks[r.tier].min);
    }
  }
  EXPECT_EQ(l.resolve(product(2), "pc", Qty{1000}).error(), ResolveError::no_entry);
}

TEST(PriceList, ResolveChecksBreakOrderOnUnvalidatedList) {
  PriceList l = list();
  // Both "pc" breaks now start at 1000, so no single tier is right for a count of 5000.
  l.entries[0].breaks[1].min = Qty{1000};
  EXPECT_EQ(l.resolve(product(1), "pc", Qty{5000}).error(), ResolveError::breaks_order);
  EXPECT_EQ(l.resolve(product(1), "carton", Qty{5000})->unit, da(130000));  // other entries still resolve
}
