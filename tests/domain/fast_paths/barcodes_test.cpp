// A snapshot's barcode look-up, chained by code, against a scan of every
// product's barcodes in id order: codes shared by products, a code twice in
// one product, codes that differ in one character, codes nobody has.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "domain/counter_sale/session.hpp"

namespace {

using counter_sale::ProductId;
using counter_sale::Snapshot;

// Up to three codes per product come from only 60 possible texts, c0 to c59, so with up to 119
// products many codes are shared, and one product can list the same code twice, under one level or
// both.
std::string snapshot_text(std::mt19937& random, int count) {
  std::string products;
  for (int i = 0; i < count; ++i) {
    char id[40];
    // Listed in no particular id order.
    std::snprintf(id, sizeof id, "0190b000-0000-7000-8000-%012x", static_cast<unsigned>(random() % 100000));
    std::string codes;
    // Zero to three barcodes; zero leaves the product with an empty barcode list.
    for (int n = static_cast<int>(random() % 4); n > 0; --n) {
      codes += (codes.empty() ? "" : ",") + ("[\"c" + std::to_string(random() % 60) + "\",\"" +
                                             (random() % 2 ? "piece" : "carton") + "\"]");
    }
    products += (i ? "," : "") + (R"({"id":")" + std::string(id) +
                                  R"(","packaging":{"levels":[{"code":"piece","per":"1"},{"code":"carton","per":"24"}],)"
                                  R"("decimal":false},"vat":"N","barcodes":[)" + codes + "]}");
  }
  return R"({"pack":{"country":"DZ","version":1,"currency":{"code":"DZD","exponent":2},)"
         R"("vat":[{"code":"N","bps":1900}],"tax_basis":"per_rate_total",)"
         R"("tax_rounding":"half_away_from_zero","line_rounding":"half_away_from_zero"},)"
         R"("prices":{"id":"0190a000-0000-7000-8000-0000000000f1","version":1,"entries":[]},"products":[)" +
         products + R"(],"on_hand":[],"policy":"block"})";
}

// The order of the result counts, because the test compares whole vectors: pairs follow the
// iteration order of products(), then each product's own listing order. A code listed twice in one
// product gives two pairs, so the look-up must keep repeats too.
std::vector<std::pair<ProductId, std::string>> scanned(const Snapshot& snapshot, const std::string& code) {
  std::vector<std::pair<ProductId, std::string>> out;
  for (const auto& [id, product] : snapshot.products()) {
    for (const auto& [text, level] : product.barcodes) {
      if (text == code) out.emplace_back(id, level);
    }
  }
  return out;
}

}  // namespace

TEST(Barcodes, ChainedAsScanned) {
  for (unsigned seed = 1; seed <= 50; ++seed) {
    std::mt19937 random(seed);
    // The count, 0 to 119, is drawn before the body of snapshot_text starts drawing, so a seed
    // reproduces the whole snapshot.
    auto session = wasm::Session::make(snapshot_text(random, static_cast<int>(random() % 120)));
    ASSERT_TRUE(session) << session.error() << " seed " << seed;
    // Codes c60 to c63 are never handed out, so their look-ups must come back empty.
    for (int c = 0; c < 64; ++c) {
      for (const std::string& code : {"c" + std::to_string(c), "c" + std::to_string(c) + " ", std::string()}) {
        EXPECT_EQ(session->snapshot().barcode(code), scanned(session->snapshot(), code)) << "seed " << seed << " " << code;
      }
    }
  }
}
