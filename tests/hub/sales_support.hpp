#pragma once
// Fixture of the promotion and sale posting tests: the stock books with
// packaging levels, a customer, a valued product and builders of sales.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "domain/counter_sale/cart.hpp"
#include "domain/pricing/quote.hpp"
#include "hub/sales.hpp"
#include "tests/hub/stock_moves_support.hpp"

namespace hub::testing {

inline kernel::ids::ProductId product_no(std::uint64_t n) { return *kernel::ids::ProductId::from_bytes(id_no(n)); }

inline counter_sale::PricedLine priced(std::uint64_t product, std::string level, std::int64_t count_milli,
                                       std::int64_t unit_minor, std::int64_t net_minor, std::string vat = "TVA19") {
  return counter_sale::PricedLine{product_no(product), std::move(level), kernel::Qty{count_milli},
                                  da(unit_minor), da(net_minor), std::move(vat)};
}

inline counter_sale::FreeLine free_line(std::uint64_t product, std::string level, std::int64_t count_milli) {
  return counter_sale::FreeLine{product_no(product), std::move(level), kernel::Qty{count_milli}};
}

inline pricing::RateTotal tax_line(std::string code, std::uint32_t bps, std::int64_t base_minor,
                                   std::int64_t tax_minor) {
  return pricing::RateTotal{std::move(code), bps, da(base_minor), da(tax_minor)};
}

// Product 1 sells by the unit U and the box C of 12; product 2 by the unit U;
// product 3 has no level. Customer 30.
class SalesBooks : public StockBooks {
 protected:
  void SetUp() override {
    StockBooks::SetUp();
    add_level(1, 0, "U", 1000);
    add_level(1, 1, "C", 12000);
    add_level(2, 0, "U", 1000);
    exec(conn(), "INSERT INTO partners (id, kind, name, terms, created_ms) VALUES ('" + text(30) +
                     "', 'customer', 'Client', 'unlimited', 0)");
  }

  void add_level(std::uint64_t product, int position, const std::string& code, std::int64_t per_milli) {
    exec(conn(), "INSERT INTO product_levels (product, position, code, per_milli) VALUES ('" + text(product) + "', " +
                     std::to_string(position) + ", '" + code + "', " + std::to_string(per_milli) + ")");
  }
  // An active or inactive rule stored as the promotions screen leaves it.
  void add_rule(std::uint64_t id, std::uint64_t product, const std::string& level, std::int64_t buy_milli,
                std::int64_t free_milli, std::int32_t from_day, const std::string& until_day = "NULL",
                bool active = true) {
    exec(conn(), "INSERT INTO promotions (id, product, level, buy_milli, free_milli, from_day, until_day, active,"
                 " created_ms) VALUES ('" +
                     text(id) + "', '" + text(product) + "', '" + level + "', " + std::to_string(buy_milli) + ", " +
                     std::to_string(free_milli) + ", " + std::to_string(from_day) + ", " + until_day + ", " +
                     (active ? "1" : "0") + ", 0)");
  }
};

}  // namespace hub::testing
