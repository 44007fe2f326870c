/*
 * Builds snapshot text of any size. One loop fills three JSON lists, so each product gets a price,
 * a packaging entry and a stock pair under the same id from product_id, and the lists are joined
 * into one object with a single VAT rate.
 */
#include "fixture.hpp"

#include <cstdio>

namespace counter_fixture {

std::string product_id(int i) {
  char buf[40];
  // The id is 36 characters, so it fits with its terminator. The number is lower-case hex: product
  // 10 ends in 00000000000a.
  std::snprintf(buf, sizeof buf, "0190b000-0000-7000-8000-%012x", i);
  return buf;
}

std::string many_products(int n) {
  std::string prices, products, on_hand;
  for (int i = 0; i < n; ++i) {
    const std::string id = product_id(i);
    const char* sep = i ? "," : "";
    prices += sep + std::string(R"({"product":")") + id + R"(","level":"u","breaks":[{"min":"1","unit":"1.00"}]})";
    products += sep + std::string(R"({"id":")") + id +
                R"(","packaging":{"levels":[{"code":"u","per":"1"}],"decimal":false},"vat":"N","barcodes":[["b)" +
                std::to_string(i) + R"(","u"]]})";
    on_hand += sep + std::string("[\"") + id + "\",\"1000\"]";
  }
  return R"({"pack":{"country":"DZ","version":1,"currency":{"code":"DZD","exponent":2},"vat":[{"code":"N","bps":1900}],)"
         R"("tax_basis":"per_rate_total","tax_rounding":"half_away_from_zero","line_rounding":"half_away_from_zero"},)"
         R"("prices":{"id":"0190a000-0000-7000-8000-0000000000f1","version":1,"entries":[)" +
         prices + R"(]},"products":[)" + products + R"(],"on_hand":[)" + on_hand + R"(],"policy":"allow"})";
}

}  // namespace counter_fixture
