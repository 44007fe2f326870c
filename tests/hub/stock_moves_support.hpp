#pragma once
// Fixture of the purchase, transfer, van count and lot tests: fresh books
// with a few products, depots and vans, and short ways to read them back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "domain/kernel/day.hpp"
#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "hub/rows_json.hpp"
#include "hub/store.hpp"
#include "hub/values.hpp"
#include "tests/hub/support.hpp"

namespace hub::testing {

// A version-7 id whose last group is `n`: ids of one test read apart.
inline IdBytes id_no(std::uint64_t n) {
  char text[37];
  std::snprintf(text, sizeof text, "0190f5c2-7b1e-7a3c-8d4e-%012llx", static_cast<unsigned long long>(n));
  return kernel::Id<void>::parse(text)->bytes();
}

inline std::int32_t day_of(std::uint32_t y, std::uint8_t m, std::uint8_t d) {
  return kernel::day::Day::from_ymd(y, m, d)->number;
}

inline kernel::money::Currency dzd() { return *kernel::money::Currency::make("DZD", 2); }
inline kernel::money::Currency eur() { return *kernel::money::Currency::make("EUR", 2); }
inline kernel::money::Money da(std::int64_t minor) { return kernel::money::Money{minor, dzd()}; }

class StockBooks : public FreshBooks {
 protected:
  // Products 1 to 3; depots 10 and 11; vans 20 and 21; retired van 22; retired depot 12.
  void SetUp() override {
    FreshBooks::SetUp();
    if (HasFatalFailure()) return;
    for (int p : {1, 2, 3}) add_product(p);
    add_warehouse(10, "depot", true);
    add_warehouse(11, "depot", true);
    add_warehouse(12, "depot", false);
    add_warehouse(20, "van", true);
    add_warehouse(21, "van", true);
    add_warehouse(22, "van", false);
  }

  static std::string text(std::uint64_t n) { return id_text(id_no(n)); }

  void add_product(std::uint64_t n) {
    exec(conn(), "INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES ('" + text(n) +
                     "', 'P', 'P', 'TVA19', 0)");
  }
  void add_warehouse(std::uint64_t n, const std::string& kind, bool active) {
    exec(conn(), "INSERT INTO warehouses (id, name, active, created_ms, kind) VALUES ('" + text(n) + "', 'W" +
                     std::to_string(n) + "', " + (active ? "1" : "0") + ", 0, '" + kind + "')");
  }
  // A plain movement row, as another writer of the books leaves it.
  void add_movement(std::uint64_t id, std::uint64_t product, std::uint64_t warehouse, const std::string& kind,
                    std::int64_t qty_milli, std::uint64_t source = 900) {
    exec(conn(), "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES ('" +
                     text(id) + "', '" + text(product) + "', '" + text(warehouse) + "', '" + kind + "', " +
                     std::to_string(qty_milli) + ", '" + text(source) + "', 0)");
  }
  void lock_month(std::int32_t year, int month, const std::string& state) {
    exec(conn(), "INSERT INTO periods VALUES (" + std::to_string(year) + ", " + std::to_string(month) + ", '" +
                     state + "')");
  }
  std::int64_t count_of(const std::string& table) { return int_of(conn(), "SELECT count(*) FROM " + table); }
  std::string dump() { return content_dump(conn()); }

};

}  // namespace hub::testing
