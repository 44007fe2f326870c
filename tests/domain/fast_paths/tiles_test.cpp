// The counter's tiles walked beside lists in the hub's order, against the
// tiles found through tables: snapshots in that order, with products never
// stocked or priced, a level without an entry, two barcodes of one level,
// and snapshots out of it (a product twice, stock given twice, an entry
// repeated, lists shuffled), where the walk must leave the answer to the
// tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "domain/counter_sale/answer.hpp"

namespace {

std::string id(int i) {
  char text[40];
  std::snprintf(text, sizeof text, "0190b000-0000-7000-8000-%012x", i);
  return text;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

std::string snapshot_text(std::mt19937& random) {
  std::vector<std::string> entries, products, on_hand;
  const int count = static_cast<int>(random() % 30);
  for (int i = 0; i < count; ++i) {
    const std::string p = id(i * 3 + static_cast<int>(random() % 3));
    for (const char* level : {"carton", "piece"}) {
      if (random() % 4 == 0) continue;
      entries.push_back(R"({"product":")" + p + R"(","level":")" + level + R"(","breaks":[{"min":"1","unit":")" +
                        std::to_string(random() % 900) + R"(.00"}]})");
    }
    std::vector<std::string> codes;
    for (const char* level : {"piece", "carton", "piece"}) {
      if (random() % 3 == 0) codes.push_back("[\"" + std::to_string(random() % 100000) + "\",\"" + level + "\"]");
    }
    products.push_back(R"({"id":")" + p +
                       R"(","packaging":{"levels":[{"code":"piece","per":"1"},{"code":"carton","per":"24"}],)"
                       R"("decimal":false},"vat":"N","barcodes":[)" + join(codes) + "]}");
    const char* const held[] = {"0", "-2", "0.000", "12", "0.5"};
    if (random() % 4 != 0) on_hand.push_back("[\"" + p + "\",\"" + held[random() % 5] + "\"]");
  }
  // Out of the hub's order now and then.
  const auto repeat = [&](std::vector<std::string>& list) {
    if (!list.empty()) list.insert(list.begin() + static_cast<long>(random() % list.size()), list[random() % list.size()]);
  };
  switch (random() % 6) {
    case 0: repeat(products); break;
    case 1: repeat(on_hand); break;
    case 2: repeat(entries); break;
    case 3: std::shuffle(on_hand.begin(), on_hand.end(), random); break;
    case 4: std::shuffle(entries.begin(), entries.end(), random); break;
    default: break;
  }
  return R"({"pack":{"country":"DZ","version":1,"currency":{"code":"DZD","exponent":2},)"
         R"("vat":[{"code":"N","bps":1900}],"tax_basis":"per_rate_total",)"
         R"("tax_rounding":"half_away_from_zero","line_rounding":"half_away_from_zero"},)"
         R"("prices":{"id":"0190a000-0000-7000-8000-0000000000f1","version":1,"entries":[)" +
         join(entries) + R"(]},"products":[)" + join(products) + R"(],"on_hand":[)" + join(on_hand) +
         R"(],"policy":"block"})";
}

}  // namespace

TEST(Tiles, WalkedAsFoundThroughTables) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    const std::string text = snapshot_text(random);
    const auto snapshot = wasm::read_snapshot(text);
    ASSERT_TRUE(snapshot) << "seed " << seed;
    EXPECT_EQ(wasm::tiles_json(*snapshot), wasm::detail::tiles_json_indexed(*snapshot)) << "seed " << seed;
  }
}
