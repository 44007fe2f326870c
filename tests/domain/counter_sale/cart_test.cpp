/*
 * Sends events to a Cart against a priced snapshot and checks what the cart holds afterwards.
 * Cart::apply either changes the cart or returns an error and leaves it as it was, and many tests
 * compare against a copy taken beforehand. view and checkout then work out prices, free goods and
 * stock from the lines and the same snapshot. Counts are held in thousandths, so one piece is 1000
 * milli. The last test replays thousands of random events to check the same rules in mixed order.
 */
#include "domain/counter_sale/cart.hpp"

#include <gtest/gtest.h>

#include <random>

#include "fixture.hpp"

using namespace counter_sale;
namespace fx = counter_fixture;

namespace {

// The parse result is dereferenced unchecked here and in q, so both need text that parses. Zero
// and negative counts do parse; it is the cart that refuses them.
ProductId pid(const char* text) { return *ProductId::parse(text); }
Qty q(const char* text) { return *Qty::parse(text); }

// The level goes through as given, which lets a test pass one in the wrong case.
Event add(const char* product, const char* level, const char* count) {
  return event::Add{pid(product), level, q(count)};
}

// An event that is accepted after all changes the cart and fails the test here; the kind returned
// then is a filler, because a success has no error to read.
CartErrorKind error_of(Cart& cart, const Snapshot& s, const Event& e) {
  auto r = cart.apply(s, e);
  EXPECT_FALSE(r.has_value());
  return r ? CartErrorKind::empty : r.error().kind;
}

struct CartTest : ::testing::Test {
  // Declared before snap, which refers into it: members are set up in this order. GoogleTest
  // builds a new fixture for each test, so every cart starts empty.
  wasm::Session session = fx::session();
  const Snapshot& snap = session.snapshot();
  Cart cart;

  void ok(const Event& e) {
    // ASSERT returns from this helper only. The test itself goes on after a failure, so a later
    // index into lines() may then be out of range.
    auto r = cart.apply(snap, e);
    ASSERT_TRUE(r.has_value()) << "error kind " << int(r.error().kind);
  }
};

}  // namespace

TEST_F(CartTest, ScanAddsOneUnitAndFindsBarcodesExactly) {
  ok(event::Scan{"111"});
  ok(event::Scan{"111"});
  // The second scan raises the count of the first line to 2000 and adds no line.
  ASSERT_EQ(cart.lines().size(), 1u);
  EXPECT_EQ(cart.lines()[0].count.milli, 2000);
  EXPECT_EQ(cart.lines()[0].level, "piece");
  ok(event::Scan{"112"});
  EXPECT_EQ(cart.lines()[1].level, "carton");

  // One copy serves the three refusals below: a code shared by two products, a mere prefix of
  // known codes, and a known code with a trailing blank.
  const Cart before = cart;
  EXPECT_EQ(error_of(cart, snap, event::Scan{"333"}), CartErrorKind::ambiguous_barcode);
  EXPECT_EQ(error_of(cart, snap, event::Scan{"11"}), CartErrorKind::unknown_barcode);
  EXPECT_EQ(error_of(cart, snap, event::Scan{"111 "}), CartErrorKind::unknown_barcode);
  EXPECT_EQ(cart, before);

  const auto pairs = snap.barcode("333");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, pid(fx::kMint));  // id order
  EXPECT_EQ(pairs[1].first, pid(fx::kTwin));
}

// A code of digits is a number: a scanner sends an EAN-13 starting with 0 as
// its 12 digits (UPC-A) or its 13, and a code typed into a number column lost
// its 0s. A scan finds the product under either form, the exact code first.
TEST(CartScan, DigitCodesWithOrWithoutTheirZeros) {
  std::string text = counter_fixture::snapshot_text();
  // Replaces the first match only. The text must be present: otherwise find gives npos and replace
  // throws out_of_range.
  const auto put = [&text](const std::string& from, const std::string& to) { text.replace(text.find(from), from.size(), to); };
  put(R"(["111","piece"])", R"(["612345678907","piece"])");   // an EAN-13 that lost its 0
  put(R"(["112","carton"])", R"(["123457","carton"])");       // an EAN-8 that lost two
  put(R"(["330","piece"])", R"(["0012345678905","piece"])");  // an EAN-13 kept whole
  auto session = wasm::Session::make(text);
  ASSERT_TRUE(session) << session.error();
  struct Case {
    const char* scanned;
    // With no product, the level field picks the expected error instead: "ambiguous" or anything
    // else for unknown.
    const char* product;  // none: refused
    const char* level;
  };
  const auto unknown = [](const char* scanned) { return Case{scanned, nullptr, "unknown"}; };
  // 0012345678905 is stored with its zeros, yet 12345678905 finds it, so zeros are ignored on both
  // sides. 0333 leads to 333, which two products share. A different leading digit, a changed last
  // digit, zeros alone or a trailing blank find nothing.
  const Case cases[] = {
      {"612345678907", fx::kWater, "piece"},
      {"0612345678907", fx::kWater, "piece"},
      {"00612345678907", fx::kWater, "piece"},
      {"00123457", fx::kWater, "carton"},
      {"012345678905", fx::kSugar, "piece"},
      {"12345678905", fx::kSugar, "piece"},
      {"0333", nullptr, "ambiguous"},
      unknown("1612345678907"),
      unknown("0612345678900"),
      unknown("000612345678907"),  // past a GTIN's 14 digits
      unknown("0000"),
      unknown("0612345678907 "),
  };
  for (const auto& c : cases) {
    // A new cart for each row, so exactly one line is expected whatever was scanned before.
    Cart cart;
    const auto done = cart.apply(session->snapshot(), event::Scan{c.scanned});
    if (c.product == nullptr) {
      ASSERT_FALSE(done) << c.scanned;
      // Wrapped in a string_view because == on two char pointers would compare addresses, not
      // text.
      EXPECT_EQ(done.error().kind, std::string_view(c.level) == "ambiguous" ? CartErrorKind::ambiguous_barcode
                                                                            : CartErrorKind::unknown_barcode)
          << c.scanned;
      continue;
    }
    ASSERT_TRUE(done) << c.scanned << ": error " << int(done.error().kind);
    ASSERT_EQ(cart.lines().size(), 1u) << c.scanned;
    EXPECT_EQ(cart.lines()[0].product, pid(c.product)) << c.scanned;
    EXPECT_EQ(cart.lines()[0].level, c.level) << c.scanned;
  }
}

// A product's lines each within the books' ceiling, together past it: the
// line that takes it past is refused as it is typed.
TEST_F(CartTest, AProductsLinesTogetherPastTheCeiling) {
  // A carton is 12 pieces. 5000000 cartons are 60000000 pieces, which with the 60000000 here make
  // 120000000 and are refused; 3000000 cartons bring the sum to 96000000 and pass.
  ok(add(fx::kWater, "piece", "60000000"));
  const Cart before = cart;
  auto r = cart.apply(snap, add(fx::kWater, "carton", "5000000"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, CartErrorKind::ceiling);
  EXPECT_EQ(cart, before);
  ok(add(fx::kWater, "carton", "3000000"));
}

TEST_F(CartTest, EventErrors) {
  // Two lines, so index 2 in the cases below is the first one past the end.
  ok(add(fx::kWater, "piece", "2"));
  ok(add(fx::kSugar, "piece", "1"));
  struct Case {
    const char* name;
    Event event;
    CartErrorKind kind;
  };
  // percent counts hundredths of a percent: 10001 is 100.01%, while percent(10) is a valid 0.1%,
  // leaving the index as the fault. The last carton case is the smallest count over 100000000
  // pieces: 8333334 * 12 = 100000008, while 8333333 * 12 = 99999996.
  const Case cases[] = {
      {"add zero", add(fx::kWater, "piece", "0"), CartErrorKind::count},
      {"add negative", add(fx::kWater, "piece", "-1"), CartErrorKind::count},
      {"add unknown product", add("0190a000-0000-7000-8000-0000000000ff", "piece", "1"), CartErrorKind::unknown_product},
      {"add level in other case", add(fx::kWater, "Piece", "1"), CartErrorKind::unknown_product},
      {"add fraction of a whole-count product", add(fx::kWater, "piece", "0.5"), CartErrorKind::count},
      {"add unpriced", add(fx::kUnpriced, "piece", "1"), CartErrorKind::price},
      {"add below first break", add(fx::kFlour, "kg", "0.25"), CartErrorKind::price},
      {"set_count to zero", event::SetCount{0, Qty{0}}, CartErrorKind::count},
      {"set_count past the end", event::SetCount{2, q("1")}, CartErrorKind::no_line},
      {"remove past the end", event::Remove{2}, CartErrorKind::no_line},
      {"next_level past the end", event::NextLevel{2}, CartErrorKind::no_line},
      {"set_discount past the end", event::SetDiscount{2, pricing::Discount::percent(10)}, CartErrorKind::no_line},
      {"percent discount over 100%", event::SetDiscount{0, pricing::Discount::percent(10001)}, CartErrorKind::quote},
      {"amount discount above gross",
       event::SetDiscount{0, pricing::Discount::amount_off(*Money::parse("100.01", snap.pack().currency))},
       CartErrorKind::quote},
      {"resume nothing held", event::Resume{0}, CartErrorKind::no_held},
      {"count overflow", event::SetCount{0, Qty{INT64_MAX}}, CartErrorKind::count},
      {"a count past what the books post", event::SetCount{0, q("100000001")}, CartErrorKind::ceiling},
      {"cartons whose units pass what the books post", add(fx::kWater, "carton", "8333334"), CartErrorKind::ceiling},
  };
  const Cart before = cart;
  for (const Case& c : cases) {
    auto r = cart.apply(snap, c.event);
    // Stops at the first event that is accepted, because the cart would then differ for the cases
    // after it.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_EQ(cart, before) << c.name;
  }
  // The kind is the coarse answer. A price error also carries the reason the price was not found,
  // and a quote error the fault in the discount.
  auto r = cart.apply(snap, add(fx::kFlour, "kg", "0.25"));
  EXPECT_EQ(r.error().price, pricing::ResolveError::below_first_break);
  r = cart.apply(snap, event::SetDiscount{0, pricing::Discount::percent(10001)});
  EXPECT_EQ(r.error().quote.code, pricing::QuoteFault::discount);
}

TEST_F(CartTest, LineLimitCountsDistinctLinesOnly) {
  // Indexes 0 to 200: the first 200 products fill the cart and the last is one too many.
  wasm::Session big = *wasm::Session::make(fx::many_products(201));
  Cart c;
  for (int i = 0; i < 200; ++i) {
    // The temporary string behind c_str lives until the end of the full expression, long enough
    // for pid to parse it.
    ASSERT_TRUE(c.apply(big.snapshot(), event::Add{pid(fx::product_id(i).c_str()), "u", q("1")})) << i;
  }
  auto r = c.apply(big.snapshot(), event::Add{pid(fx::product_id(200).c_str()), "u", q("1")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CartErrorKind::full);
  EXPECT_TRUE(c.apply(big.snapshot(), event::Scan{"b7"}));
  EXPECT_EQ(c.lines()[7].count.milli, 2000);
  EXPECT_EQ(c.lines().size(), 200u);
}

TEST_F(CartTest, HoldAndResume) {
  const auto customer = *CustomerId::parse(fx::kCustomer);
  // An empty cart holds nothing, it only loses its customer.
  ok(event::SetCustomer{customer});
  ok(event::Hold{});
  EXPECT_TRUE(cart.held().empty());
  EXPECT_FALSE(cart.customer());

  // The counts 1 to 20 tell the held carts apart, and only the first has a customer.
  for (int i = 1; i <= 20; ++i) {
    ok(add(fx::kSugar, "piece", std::to_string(i).c_str()));
    if (i == 1) ok(event::SetCustomer{customer});
    ok(event::Hold{});
  }
  ASSERT_EQ(cart.held().size(), 20u);
  EXPECT_EQ(cart.held()[0].customer, customer);
  ok(add(fx::kWater, "piece", "1"));
  // The refused hold leaves the water cart current, ready for the swap below.
  EXPECT_EQ(error_of(cart, snap, event::Hold{}), CartErrorKind::too_many_held);

  // Resuming 0 with a non-empty cart: the current cart goes to the end.
  ok(event::Resume{0});
  // A full list does not prevent the swap: cart 0 leaves before the current one joins, so the size
  // stays 20. The cart with count 2 moves up to index 0.
  ASSERT_EQ(cart.held().size(), 20u);
  EXPECT_EQ(cart.lines()[0].count.milli, 1000);
  EXPECT_EQ(cart.customer(), customer);
  EXPECT_EQ(cart.held().back().lines[0].product, pid(fx::kWater));
  EXPECT_EQ(cart.held()[0].lines[0].count.milli, 2000);

  // Resuming from an empty cart drops it; clear keeps the held carts.
  ok(event::Clear{});
  EXPECT_FALSE(cart.customer());
  // Index 19 is the last one, where the water cart went. The current cart is empty, so nothing
  // takes its place and 19 remain.
  ok(event::Resume{19});
  EXPECT_EQ(cart.held().size(), 19u);
  EXPECT_EQ(cart.lines()[0].product, pid(fx::kWater));
}

TEST_F(CartTest, NextLevelWrapsAndMerges) {
  ok(add(fx::kWater, "piece", "2"));
  // Water's levels go round piece, pack6, carton and back to piece, so three steps return to the
  // start.
  ok(event::NextLevel{0});
  EXPECT_EQ(cart.lines()[0].level, "pack6");
  EXPECT_EQ(cart.lines()[0].count.milli, 2000);  // same number, not converted
  ok(event::NextLevel{0});
  ok(event::NextLevel{0});
  EXPECT_EQ(cart.lines()[0].level, "piece");

  // piece x2 moved next to an existing pack6 x1: merge into one line of 3.
  ok(add(fx::kSugar, "piece", "1"));
  ok(add(fx::kWater, "pack6", "1"));
  ok(event::NextLevel{0});
  ASSERT_EQ(cart.lines().size(), 2u);
  EXPECT_EQ(cart.lines()[0].level, "pack6");
  EXPECT_EQ(cart.lines()[0].count.milli, 3000);
  EXPECT_EQ(cart.lines()[1].product, pid(fx::kSugar));

  // The moved line keeps its place, one earlier when the removed line stood before it.
  ok(event::Clear{});
  ok(add(fx::kWater, "pack6", "1"));
  ok(add(fx::kSugar, "piece", "1"));
  ok(add(fx::kWater, "piece", "2"));
  // The piece line moves to pack6 and absorbs the one at index 0. That removal shifts the sugar to
  // 0 and the merged line from 2 to 1, with a count of 2 + 1.
  ok(event::NextLevel{2});
  ASSERT_EQ(cart.lines().size(), 2u);
  EXPECT_EQ(cart.lines()[0].product, pid(fx::kSugar));
  EXPECT_EQ(cart.lines()[1].count.milli, 3000);

  // Different discounts do not merge.
  ok(event::Clear{});
  ok(add(fx::kWater, "pack6", "1"));
  ok(event::SetDiscount{0, pricing::Discount::percent(500)});
  ok(add(fx::kWater, "piece", "2"));
  const Cart before = cart;
  EXPECT_EQ(error_of(cart, snap, event::NextLevel{1}), CartErrorKind::discount_conflict);
  EXPECT_EQ(cart, before);
}

TEST(CartStock, ShortfallsFollowThePolicy) {
  // On hand 10 water pieces; 6 pieces then one pack of 6.
  struct Case {
    const char* policy;
    inventory::Verdict verdict;
    bool needs_approval, blocked;
  } const cases[] = {
      {"block", inventory::Verdict::refused, false, true},
      {"approve", inventory::Verdict::needs_approval, true, false},
      {"allow", inventory::Verdict::proceed, false, false},
  };
  for (const Case& c : cases) {
    auto s = fx::session(c.policy);
    Cart cart;
    ASSERT_TRUE(cart.apply(s.snapshot(), add(fx::kWater, "piece", "6")));
    ASSERT_TRUE(cart.apply(s.snapshot(), add(fx::kWater, "pack6", "1")));
    auto v = cart.view(s.snapshot());
    ASSERT_TRUE(v) << c.policy;
    // Lines draw on the stock in cart order: the first 6 of the 10 pieces are covered, which
    // leaves 4 for the pack of 6, short by 2.
    EXPECT_FALSE(v->lines[0].stock) << c.policy;
    ASSERT_TRUE(v->lines[1].stock) << c.policy;
    EXPECT_EQ(v->lines[1].stock->short_qty.milli, 2000);
    EXPECT_EQ(v->lines[1].stock->verdict, c.verdict) << c.policy;
    EXPECT_EQ(v->needs_approval, c.needs_approval) << c.policy;
    EXPECT_EQ(v->blocked, c.blocked) << c.policy;
  }
  // Absent from on_hand counts as 0: the whole count is short.
  auto s = fx::session("allow");
  Cart cart;
  ASSERT_TRUE(cart.apply(s.snapshot(), add(fx::kTwin, "piece", "3")));
  auto v = cart.view(s.snapshot());
  ASSERT_TRUE(v && v->lines[0].stock);
  // Even under "allow" the shortfall is reported; the policy changes the verdict, not the amount.
  EXPECT_EQ(v->lines[0].stock->short_qty.milli, 3000);
  EXPECT_EQ(v->lines[0].stock->verdict, inventory::Verdict::proceed);
}

TEST(CartFree, WholeMultiplesOfTheRuleLevelOnly) {
  auto s = fx::session("allow");
  struct Case {
    const char* pieces;
    const char* boxes;
    std::int64_t free_milli;  // 0: no free line
  } const cases[] = {{"25", nullptr, 2000}, {"9", nullptr, 0}, {"9", "3", 0}, {"10", "1", 1000}, {"20", nullptr, 2000}};
  for (const Case& c : cases) {
    Cart cart;
    ASSERT_TRUE(cart.apply(s.snapshot(), add(fx::kSugar, "piece", c.pieces)));
    if (c.boxes) {
      ASSERT_TRUE(cart.apply(s.snapshot(), add(fx::kSugar, "box", c.boxes)));
    }
    auto v = cart.view(s.snapshot());
    ASSERT_TRUE(v);
    if (c.free_milli == 0) {
      EXPECT_TRUE(v->free.empty()) << c.pieces;
    } else {
      ASSERT_EQ(v->free.size(), 1u) << c.pieces;
      EXPECT_EQ(v->free[0].count.milli, c.free_milli) << c.pieces;
      EXPECT_EQ(v->free[0].level, "piece");
    }
  }
}

TEST(CartFree, FreeGoodsTakeStockButShowNoShortfall) {
  // 1000 sugar on hand, all of it sold: the 100 free pieces are short.
  auto s = fx::session("block");
  Cart cart;
  ASSERT_TRUE(cart.apply(s.snapshot(), add(fx::kSugar, "piece", "1000")));
  auto v = cart.view(s.snapshot());
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->lines[0].stock);
  // The cart is blocked although its only line shows no shortfall, so a caller must look at this
  // flag and not just at the lines.
  EXPECT_TRUE(v->blocked);
  EXPECT_EQ(v->free[0].count.milli, 100000);
  // Approval is passed as true and the checkout is still refused: it cannot override the "block"
  // policy.
  auto co = cart.checkout(s.snapshot(), true);
  ASSERT_FALSE(co);
  EXPECT_EQ(co.error().kind, CartErrorKind::blocked);
}

TEST(CartCheckout, StockListSumsSoldAndFreeByProduct) {
  auto s = fx::session("allow");
  Cart cart;
  ASSERT_TRUE(cart.apply(s.snapshot(), add(fx::kSugar, "piece", "12")));
  ASSERT_TRUE(cart.apply(s.snapshot(), add(fx::kWater, "carton", "1")));
  ASSERT_TRUE(cart.apply(s.snapshot(), add(fx::kSugar, "box", "2")));
  ASSERT_TRUE(cart.apply(s.snapshot(), add(fx::kFlour, "kg", "1.5")));
  const Cart before = cart;
  auto c = cart.checkout(s.snapshot(), false);
  ASSERT_TRUE(c);
  EXPECT_EQ(cart, before);
  // Four lines but three products: the box line is added to the sugar entry. Products stand in the
  // order they first came into the cart.
  ASSERT_EQ(c->stock.size(), 3u);
  EXPECT_EQ(c->stock[0].first, pid(fx::kSugar));
  EXPECT_EQ(c->stock[0].second.milli, 12000 + 20000 + 1000);  // pieces, boxes, one free piece
  EXPECT_EQ(c->stock[1].second.milli, 12000);
  EXPECT_EQ(c->stock[2].second.milli, 1500);
  // One entry per cart line; the free piece appears in the stock sums but not here.
  ASSERT_EQ(c->priced.size(), 4u);
  EXPECT_EQ(c->priced[3].vat, "R");
  EXPECT_EQ(c->priced[3].net.to_decimal_string(), "120.00");

  Cart empty;
  // An empty cart is refused with its own error, approved or not.
  for (bool approved : {false, true}) {
    auto e = empty.checkout(s.snapshot(), approved);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind, CartErrorKind::empty);
  }
}

TEST(CartPrices, IndexAnswersAsTheListDoes) {
  auto s = fx::session();
  const auto& snap = s.snapshot();
  struct Case {
    const char* product;
    const char* level;
    const char* count;
  } const cases[] = {
      {fx::kWater, "piece", "1"},   {fx::kWater, "piece", "9.999"}, {fx::kWater, "piece", "10"},
      {fx::kWater, "piece", "500"}, {fx::kWater, "piece", "0"},     {fx::kWater, "PIECE", "1"},
      {fx::kWater, "carton", "2"},  {fx::kFlour, "kg", "0.499"},    {fx::kUnpriced, "piece", "1"},
  };
  for (const Case& c : cases) {
    auto a = snap.resolve(pid(c.product), c.level, q(c.count));
    auto b = snap.prices().resolve(pid(c.product), c.level, q(c.count));
    // Must stop on a mismatch: the branch below checks a alone before it reads values or errors
    // from both.
    ASSERT_EQ(a.has_value(), b.has_value()) << c.level << " " << c.count;
    if (a) {
      EXPECT_EQ(a->unit, b->unit);
      EXPECT_EQ(a->tier, b->tier);
      EXPECT_EQ(a->tier_min, b->tier_min);
    } else {
      EXPECT_EQ(a.error(), b.error()) << c.level << " " << c.count;
    }
  }
}

// Random events over the basic snapshot: a refused event must leave lines,
// customer and held carts exactly as they were.
TEST(CartRandom, RefusedEventsChangeNothing) {
  const unsigned seed = 20240611;
  std::mt19937 rng(seed);
  // The last id is not in the snapshot, so adding it is refused.
  const char* products[] = {fx::kWater, fx::kFlour, fx::kSugar, fx::kMint, fx::kTwin, fx::kUnpriced,
                            "0190a000-0000-7000-8000-0000000000ff"};
  const char* levels[] = {"piece", "pack6", "carton", "kg", "box", "u"};
  // The largest count is 9223372036854775000 in thousandths, just under the int64 maximum of
  // 9223372036854775807, so adding to it would overflow.
  const char* counts[] = {"1", "2", "0.5", "0", "-1", "12", "0.25", "1000", "9223372036854775"};
  const char* codes[] = {"111", "112", "222", "330", "333", "666", "999"};
  for (const char* policy : {"block", "approve", "allow"}) {
    auto s = fx::session(policy);
    Cart cart;
    int refused = 0;
    for (int step = 0; step < 3000; ++step) {
      // Takes the array by reference, as std::size needs its length and a pointer has none.
      auto pick = [&](auto& arr) { return arr[rng() % std::size(arr)]; };
      // Often past the end of the lines or the held carts, which yields refusals as well as hits.
      const std::size_t idx = rng() % 6;
      Event e = event::Clear{};
      switch (rng() % 12) {
        case 0:
        case 1: e = event::Scan{pick(codes)}; break;
        case 2:
        // C++ leaves the order of these three picks to the compiler, so the same seed can give
        // other events under another one.
        case 3: e = add(pick(products), pick(levels), pick(counts)); break;
        case 4: e = event::SetCount{idx, q(pick(counts))}; break;
        case 5: e = event::NextLevel{idx}; break;
        // Draws 0 to 119.99%, so about one percent discount in six is over 100% and must be
        // refused.
        case 6: e = event::SetDiscount{idx, rng() % 2 ? pricing::Discount::percent(rng() % 12000)
                                                       : pricing::Discount::none()}; break;
        case 7: e = event::Remove{idx}; break;
        case 8: e = event::SetCustomer{rng() % 2 ? std::optional(*CustomerId::parse(fx::kCustomer)) : std::nullopt}; break;
        case 9: e = event::Hold{}; break;
        case 10: e = event::Resume{idx}; break;
        // Reached for 11 only. A clear comes once in 8 of those, about one step in 96, which gives
        // the cart time to fill up.
        default: if (rng() % 8 == 0) e = event::Clear{}; else e = event::Scan{"111"}; break;
      }
      const Cart before = cart;
      auto r = cart.apply(s.snapshot(), e);
      if (!r) {
        ++refused;
        ASSERT_EQ(cart, before) << "seed " << seed << " policy " << policy << " step " << step;
      } else {
        // Whatever apply accepts, view must be able to price, so no accepted event may leave a
        // line without a valid quote.
        ASSERT_TRUE(cart.view(s.snapshot())) << "seed " << seed << " step " << step;
      }
      ASSERT_LE(cart.lines().size(), kMaxLines);
      ASSERT_LE(cart.held().size(), kMaxHeld);
    }
    // Keeps the test from passing idly: with few refusals the comparison above would hardly ever
    // run.
    EXPECT_GT(refused, 100) << policy;
  }
}
