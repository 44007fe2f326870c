#pragma once
// Fixture of the credit note and delivery tests: the sales books with costed
// stock, an open drawer and sales posted through the sale posting.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hub/sale_posting.hpp"
#include "tests/hub/sales_support.hpp"
#include "tests/hub/scheme.hpp"

namespace hub::testing {

inline const std::int32_t kReturnDay = day_of(2024, 3, 15);
inline const std::optional<std::string> kCounterDrawer = "COMPTOIR-1";

inline SalePayment sale_pay(std::int64_t minor, SalePaymentMethod method) {
  return SalePayment{da(minor), std::move(method)};
}

// Products 1 and 2 costed in depot 10 (200 units at 1.00 DZD, 2 units at
// 2.50 DZD), product 3 never costed; drawer COMPTOIR-1 open (session 60) with
// a float of 10.00 DZD.
class ReturnBooks : public SalesBooks {
 protected:
  void SetUp() override {
    SalesBooks::SetUp();
    add_movement(900, 1, 10, "receipt", 200000);
    add_movement(901, 2, 10, "receipt", 2000);
    exec(conn(), "INSERT INTO valuation VALUES ('" + text(1) + "', 200000, 1000000, 'DZD', 2, 1), ('" + text(2) +
                     "', 2000, 25000, 'DZD', 2, 1)");
    exec(conn(), "INSERT INTO cash_sessions (id, drawer, opened_by, opened_at_ms, float_minor, currency) VALUES ('" +
                     text(60) + "', 'COMPTOIR-1', '" + text(61) + "', 0, 1000, 'DZD')");
  }

  // A sale of command n (document n + 1, line movements n + 2 ...) from
  // `warehouse`, without priced detail.
  SaleRecord sale_of(std::uint64_t n, std::uint64_t warehouse, std::int64_t total,
                     const std::vector<std::pair<std::uint64_t, std::int64_t>>& lines,
                     std::vector<SalePayment> payments, std::optional<std::uint64_t> customer = 30) {
    SaleRecord sale{id_no(n), id_no(n + 1), "DEMO1", kernel::day::Day{kReturnDay}, id_no(warehouse), da(total),
                    std::nullopt, {}, std::move(payments), std::nullopt};
    if (customer) sale.customer = id_no(*customer);
    std::uint64_t movement = n + 2;
    for (const auto& [product, qty] : lines) sale.lines.push_back({id_no(movement++), id_no(product), qty});
    return sale;
  }
  void post(const SaleRecord& sale) {
    auto posted = post_sale(*store, default_scheme(), sale, kCounterDrawer);
    ASSERT_TRUE(posted) << posted.error();
  }
  // Sale 501 (command 500) to customer 30 from depot 10: 5 units of product 1
  // (line 0), 3 of product 2 (line 1, more than held) and 1 of product 3
  // (line 2); 100.00 DZD, 60.00 in cash and 40.00 on account.
  void post_main_sale() {
    post(sale_of(500, 10, 10000, {{1, 5000}, {2, 3000}, {3, 1000}},
                 {sale_pay(6000, payment::Cash{}), sale_pay(4000, payment::OnAccount{})}));
  }

  std::string rows(const std::string& sql) {
    std::string out;
    auto stmt = store->prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    while (stmt && stmt->step().value_or(false)) {
      if (!out.empty()) out += "\n";
      out += stmt->column_text(0);
    }
    return out;
  }
  // The id texts of the test (1 to 999) written as "#n", so expectations read.
  std::string named(std::string out) {
    const std::string prefix = text(0).substr(0, 24);
    for (auto at = out.find(prefix); at != std::string::npos; at = out.find(prefix)) {
      const std::string id = out.substr(at, 36);
      out.replace(at, 36, "#" + std::to_string(std::stoull(id.substr(24), nullptr, 16)));
    }
    return out;
  }
};

}  // namespace hub::testing
