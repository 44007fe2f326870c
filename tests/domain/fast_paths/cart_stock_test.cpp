// The stock step of a cart's view and checkout, which finds each product's
// quantity already taken by id, against the same step done with a plain
// scan of everything taken so far: carts of up to 200 lines that name the
// same products at several levels, with free goods, short stock and
// products never stocked, under each policy.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "domain/counter_sale/session.hpp"

namespace {

using namespace counter_sale;

// Product i's id: the ids of odd and even products differ only in their
// head, and the even ones in one byte of it, as ids made close together do.
std::string product_id(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "0190b%03x-0000-7000-8000-%012x", i, i % 2 == 0 ? 0x2a : i);
  return text;
}

// `count` products with levels "piece" (1) and "pack" (6), both priced; some
// never stocked; a free piece for every 3 pieces of every seventh product.
std::string snapshot_text(std::mt19937& random, int count, const char* policy) {
  std::string entries, products, on_hand, free;
  for (int i = 0; i < count; ++i) {
    const std::string id = product_id(i);
    const char* sep = i ? "," : "";
    entries += sep + (R"({"product":")" + id + R"(","level":"piece","breaks":[{"min":"1","unit":"10.00"}]},)") +
               R"({"product":")" + id + R"(","level":"pack","breaks":[{"min":"1","unit":"55.00"}]})";
    products += sep + (R"({"id":")" + id +
                       R"(","packaging":{"levels":[{"code":"piece","per":"1"},{"code":"pack","per":"6"}],)"
                       R"("decimal":false},"vat":"N","barcodes":[]})");
    if (random() % 5 != 0) {
      on_hand += (on_hand.empty() ? "" : ",") + ("[\"" + id + "\",\"" + std::to_string(random() % 40) + "\"]");
    }
    if (i % 7 == 0) {
      free += (free.empty() ? "" : ",") + (R"({"product":")" + id + R"(","level":"piece","buy":"3","free":"1"})");
    }
  }
  return R"({"pack":{"country":"DZ","version":1,"currency":{"code":"DZD","exponent":2},)"
         R"("vat":[{"code":"N","bps":1900}],"tax_basis":"per_rate_total",)"
         R"("tax_rounding":"half_away_from_zero","line_rounding":"half_away_from_zero"},)"
         R"("prices":{"id":"0190a000-0000-7000-8000-0000000000f1","version":1,"entries":[)" +
         entries + R"(]},"products":[)" + products + R"(],"on_hand":[)" + on_hand + R"(],"policy":")" + policy +
         R"(","free":[)" + free + "]}";
}

struct Expected {
  std::vector<std::optional<StockShort>> lines;
  std::vector<std::pair<ProductId, Qty>> taken;  // by first use
  bool needs_approval = false;
  bool blocked = false;
};

// Each outgoing quantity of the view, lines then free goods, checked against
// what the ones before it left, found by scanning.
Expected plain_stock(const Snapshot& snapshot, const View& view) {
  Expected out;
  const auto take = [&](const ProductId& product, const std::string& level, Qty count) {
    const Qty base = *snapshot.product(product)->packaging.to_base(level, count);
    std::size_t at = 0;
    while (at < out.taken.size() && !(out.taken[at].first == product)) ++at;
    if (at == out.taken.size()) out.taken.emplace_back(product, Qty{0});
    const auto held = snapshot.on_hand().find(product);
    const Qty left{(held == snapshot.on_hand().end() ? 0 : held->second.milli) - out.taken[at].second.milli};
    const auto checked = *inventory::check_outgoing(snapshot.policy(), left, Qty{0}, base, false);
    out.taken[at].second.milli += base.milli;
    out.needs_approval = out.needs_approval || checked.verdict == inventory::Verdict::needs_approval;
    out.blocked = out.blocked || checked.verdict == inventory::Verdict::refused;
    return checked.short_qty.milli == 0 ? std::optional<StockShort>()
                                        : std::optional<StockShort>(StockShort{checked.short_qty, checked.verdict});
  };
  for (const LineView& l : view.lines) out.lines.push_back(take(l.product, l.level, l.count));
  for (const FreeLine& f : view.free) take(f.product, f.level, f.count);
  return out;
}

}  // namespace

TEST(CartStock, TakenByIdAsByScan) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    const char* policy = seed % 3 == 0 ? "block" : seed % 3 == 1 ? "approve" : "allow";
    const int products = 1 + static_cast<int>(random() % 150);
    auto session = wasm::Session::make(snapshot_text(random, products, policy));
    ASSERT_TRUE(session) << session.error() << " seed " << seed;
    const Snapshot& snapshot = session->snapshot();
    Cart cart;
    const std::size_t lines = 1 + random() % kMaxLines;
    for (std::size_t n = 0; n < 4 * kMaxLines && cart.lines().size() < lines; ++n) {
      const event::Add add{*ProductId::parse(product_id(static_cast<int>(random() % products))),
                           random() % 3 == 0 ? "pack" : "piece", Qty{1000 * (1 + static_cast<std::int64_t>(random() % 9))}};
      ASSERT_TRUE(cart.apply(snapshot, Event{add})) << "seed " << seed;
    }
    const auto view = cart.view(snapshot);
    ASSERT_TRUE(view) << "seed " << seed;
    const Expected expected = plain_stock(snapshot, *view);
    ASSERT_EQ(view->lines.size(), expected.lines.size()) << "seed " << seed;
    for (std::size_t i = 0; i < expected.lines.size(); ++i) {
      const auto& got = view->lines[i].stock;
      ASSERT_EQ(got.has_value(), expected.lines[i].has_value()) << "seed " << seed << " line " << i;
      if (got) {
        EXPECT_EQ(got->short_qty, expected.lines[i]->short_qty) << "seed " << seed << " line " << i;
        EXPECT_EQ(got->verdict, expected.lines[i]->verdict) << "seed " << seed << " line " << i;
      }
    }
    EXPECT_EQ(view->needs_approval, expected.needs_approval) << "seed " << seed;
    EXPECT_EQ(view->blocked, expected.blocked) << "seed " << seed;
    if (view->blocked) continue;
    const auto checkout = cart.checkout(snapshot, true);
    ASSERT_TRUE(checkout) << "seed " << seed;
    EXPECT_EQ(checkout->stock, expected.taken) << "seed " << seed;
  }
}
