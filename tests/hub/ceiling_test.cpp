// The books' ceilings held by the store's writers themselves: whatever path
// a posting comes by, an amount or a quantity past them is refused with the
// writer's own refusal and nothing is written, while the ceiling itself is
// taken.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "domain/kernel/ceiling.hpp"
#include "hub/cash.hpp"
#include "hub/catalogue.hpp"
#include "hub/expenses.hpp"
#include "hub/opening.hpp"
#include "hub/partners.hpp"
#include "hub/payables.hpp"
#include "hub/prices.hpp"
#include "hub/promotions.hpp"
#include "hub/purchases.hpp"
#include "hub/receivables.hpp"
#include "hub/sale_posting.hpp"
#include "hub/stock.hpp"
#include "hub/transfers.hpp"
#include "hub/vans.hpp"
#include "tests/hub/sales_support.hpp"
#include "tests/hub/scheme.hpp"

namespace hub::testing {
namespace {

// Drives one table of writers through the same two steps: a value just past the limit, then the
// limit itself. Each row holds both values, the expected refusal and a lambda that builds an
// otherwise acceptable record around the value and calls the writer. The rows share one store and
// run in table order, so what a row writes at its limit stays for those after it, and the row that
// counts a drawer needs the session opened by the row before. New ids for the records keep the
// calls apart.
constexpr std::int64_t kAmount = kernel::kAmountCeilingMinor;
constexpr std::int64_t kQty = kernel::kQtyCeilingMilli;
const kernel::day::Day kDay{day_of(2026, 1, 1)};

// Customer 30 and product 1 (U, C of 12) come with the sales books; product 4
// is decimal. Supplier 31, customers 32 and 33 without activity, and the
// ceiling's quantity of product 1 in depot 10.
class Ceiling : public SalesBooks {
 protected:
  void SetUp() override {
    SalesBooks::SetUp();
    // A fatal failure in the base set-up returns only from that function, so without this check
    // the seeding would go on with books that may not be ready.
    if (HasFatalFailure()) return;
    // There are two idle customers because each of the two opening balance rows sets one: 32 owes,
    // 33 is in credit.
    exec(conn(), "INSERT INTO partners (id, kind, name, terms, created_ms) VALUES ('" + text(31) +
                     "', 'supplier', 'Fournisseur', 'cash_only', 0), ('" + text(32) +
                     "', 'customer', 'Nour', 'unlimited', 0), ('" + text(33) + "', 'customer', 'Badr', 'unlimited', 0)");
    // Marked decimal so that the priced unit row can sell a thousandth of a kilo of it.
    exec(conn(), "INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES ('" + text(4) +
                     "', 'Sucre', 'سكر', 'TVA19', 1)");
    add_level(4, 0, "KG", 1000);
    // Gives depot 10 the stock that the transfer row moves out when it sends the full ceiling to
    // depot 11.
    add_movement(900, 1, 10, "receipt", kQty);
  }

  // Starts above the fixed numbers this fixture seeds, the highest being 900. It only grows, so
  // ids used in a refused call are not used again.
  std::uint64_t next_ = 1000;  // ids of the writes, one fresh run of them per call
  IdBytes fresh() { return id_no(next_++); }
  template <typename I>
  I fresh_id() {
    // The result is dereferenced unchecked, so the id type must accept the bytes that id_no makes.
    return *I::from_bytes(fresh());
  }

  // A sale from depot 10 of `qty_milli` of product 2, paid its total in
  // cash, with no drawer.
  SaleRecord sale(std::int64_t total, std::int64_t qty_milli, std::optional<SalePricing> pricing = std::nullopt) {
    // The total is also the amount of the single cash payment, so the two agree whatever value a
    // row passes.
    return SaleRecord{fresh(), fresh(), "DEMO1", kDay, id_no(10), da(total), std::nullopt,
                      {{fresh(), id_no(2), qty_milli}}, {{da(total), payment::Cash{}}}, std::move(pricing)};
  }
  PurchaseRecord purchase(std::int64_t total, std::int64_t unit, std::int64_t qty_milli, std::int64_t per_milli) {
    // Braces evaluate from left to right, so the invoice text is built after two ids are taken:
    // starting from 1000 it reads "FA 1002", and differs on each call. Total, unit price, quantity
    // and level size are separate, which lets a row push one and keep the others small. The value
    // row buys 1000 units at (v + 999) / 1000 each: for v = 1001 that is 2 each, 2000 in all, so
    // rounding never brings a value back under v.
    return PurchaseRecord{fresh(), fresh(), id_no(31), "FA " + std::to_string(next_), "DEMO1", id_no(10), kDay.number,
                          da(total), {{fresh(), id_no(1), da(unit), qty_milli, per_milli}}, {}};
  }
  catalogue::ProductRecord product(std::int64_t per_milli) {
    // Decimal on purpose: a whole product refuses a fractional level size with the same Packaging
    // error, which would hide whether the ceiling was what stopped it.
    return catalogue::ProductRecord{fresh_id<kernel::ids::ProductId>(), "Jus", "عصير", "TVA19", true,
                                    {{"U", kernel::Qty{1000}}, {"PAL", kernel::Qty{per_milli}}}, {}};
  }
};

using Outcome = std::optional<HubError>;  // the refusal, or none when written

template <typename T>
Outcome outcome(const HubResult<T>& result) {
  // Drops whatever the writer returns on success, so that writers with different result types fit
  // the one signature of the table.
  return result ? Outcome() : Outcome(result.error());
}

TEST_F(Ceiling, EveryWriterRefusesPastItAndTakesIt) {
  Store& books = *store;
  std::optional<cash::SessionId> opened;  // the session the float row opened at the ceiling
  const auto staff = *staff::StaffId::parse(text(61));

  struct Row {
    const char* what;
    std::int64_t at;    // the ceiling, as the field counts it
    std::int64_t past;  // the smallest value the field may hold above it
    // The lambdas capture the fixture and local variables, which a plain function pointer could
    // not hold.
    std::function<Outcome(std::int64_t)> write;
    HubError refused;
  };
  // Each lambda runs twice, first with the value past the ceiling and then with the ceiling, and
  // builds its record anew each time.
  const Row rows[] = {
      {"a customer receipt", kAmount, kAmount + 1,
       [&](std::int64_t v) {
         const receivables::CustomerReceiptRecord r{account_method::Transfer{"VIR 1"}, fresh(), fresh(), id_no(30),
                                                    da(v), kDay};
         return outcome(receivables::receive_payment(books, r, std::nullopt));
       },
       HubError(HubErrorKind::Payments)},
      {"a supplier payment", kAmount, kAmount + 1,
       [&](std::int64_t v) {
         const payables::SupplierPaymentRecord r{account_method::Transfer{"VIR 2"}, fresh(), fresh(), id_no(31), da(v),
                                                 kDay};
         return outcome(payables::pay_supplier(books, r, std::nullopt));
       },
       HubError(HubErrorKind::Payments)},
      {"an expense", kAmount, kAmount + 1,
       [&](std::int64_t v) {
         const expenses::ExpenseRecord r{fresh_id<expenses::ExpenseId>(), kDay, 0, "rent", "Loyer", da(v),
                                         account_method::Transfer{"VIR 3"}, ""};
         return outcome(expenses::record(books, r, std::nullopt));
       },
       HubError::expense(ExpenseError::Amount)},
      {"an opening balance owed", kAmount, kAmount + 1,
       [&](std::int64_t v) {
         const opening::OpeningBalanceInput r{"", *partners::PartnerId::parse(text(32)), da(v), 0, kDay};
         return outcome(opening::set_customer_opening(books, r));
       },
       HubError(HubErrorKind::Opening)},
      {"an opening balance in credit", kAmount, kAmount + 1,
       [&](std::int64_t v) {
         // The negative sign makes this a credit, so the ceiling binds the size of the balance on
         // both sides of zero.
         const opening::OpeningBalanceInput r{"", *partners::PartnerId::parse(text(33)), da(-v), 0, kDay};
         return outcome(opening::set_customer_opening(books, r));
       },
       HubError(HubErrorKind::Opening)},
      {"a credit limit", kAmount, kAmount + 1,
       [&](std::int64_t v) {
         const partners::PartnerRecord r{partners::Limit{da(v)}, id_text(fresh()), "Amel", "", "", "", "", "", "",
                                         partners::PartnerKind::customer, true};
         return outcome(partners::set_terms(books, r, 0));
       },
       HubError::partner(PartnerError::Terms)},
      {"a drawer's opening float", kAmount, kAmount + 1,
       [&](std::int64_t v) {
         const auto session = fresh_id<cash::SessionId>();
         auto done = cash::open_session(books, session, "COMPTOIR-2", staff, da(v), 0);
         // Kept only on success, so the refused first call leaves it empty. The next row
         // dereferences it to close the drawer, which is why that row must stay after this one.
         if (done) opened = session;
         return outcome(done);
       },
       HubError(HubErrorKind::CashAmount)},
      {"a drawer's counted cash", kAmount, kAmount + 1,
       [&](std::int64_t v) { return outcome(cash::close_session(books, *opened, staff, da(v), 0)); },
       HubError(HubErrorKind::CashAmount)},
      {"a sale's total and payment", kAmount, kAmount + 1,
       [&](std::int64_t v) { return outcome(post_sale(books, default_scheme(), sale(v, 1000), std::nullopt)); },
       HubError(HubErrorKind::Payments)},
      {"a sale's line", kQty, kQty + 1,
       [&](std::int64_t v) { return outcome(post_sale(books, default_scheme(), sale(100, v), std::nullopt)); },
       HubError(HubErrorKind::Quantity)},
      {"a sale's priced unit", kAmount, kAmount + 1,
       [&](std::int64_t v) {
         // A thousandth of a kilo of the loose product: the net and the total
         // stay far below it.
         const std::int64_t net = v / 1000;
         // One thousandth of a unit at price v is worth v / 1000, cut to whole minor units: a
         // price of 5000 gives 5. The same net goes into the line, the tax line and the sale's
         // total, so they agree and the unit price is the one figure near the ceiling.
         SalePricing p{{priced(4, "KG", 1, v, net)}, {}, {tax_line("TVA19", 0, net, 0)}};
         SaleRecord s = sale(net, 1, std::move(p));
         // The helper sells product 2, but the pricing above is for product 4, so the line is
         // switched to match it.
         s.lines[0].product = id_no(4);
         return outcome(post_sale(books, default_scheme(), s, std::nullopt));
       },
       HubError(HubErrorKind::Pricing)},
      {"a purchase's total", kAmount, kAmount + 1,
       [&](std::int64_t v) { return outcome(record_purchase(books, purchase(v, 100, 1000, 1000))); },
       HubError(HubErrorKind::Total)},
      {"a purchase's unit price", kAmount, kAmount + 1,
       [&](std::int64_t v) { return outcome(record_purchase(books, purchase(100, v, 1, 1000))); },
       HubError(HubErrorKind::Total)},
      {"a purchase line's value", kAmount, kAmount + 1,
       [&](std::int64_t v) {
         // A thousand units at a thousandth of it each, rounded up.
         return outcome(record_purchase(books, purchase(100, (v + 999) / 1000, 1000 * 1000, 1000)));
       },
       HubError(HubErrorKind::Quantity)},
      {"a purchase line's quantity", kQty, kQty + 1,
       [&](std::int64_t v) { return outcome(record_purchase(books, purchase(100, 0, v, 1000))); },
       HubError(HubErrorKind::Quantity)},
      {"a purchase line's level size", kQty, kQty + 1,
       [&](std::int64_t v) { return outcome(record_purchase(books, purchase(100, 1, kQty, v))); },
       HubError(HubErrorKind::Quantity)},
      {"an opening stock line", kQty, kQty + 1,
       [&](std::int64_t v) { return outcome(record_stock_movement(books, fresh(), id_no(3), id_no(10), v, fresh())); },
       HubError(HubErrorKind::Quantity)},
      {"a transfer", kQty, kQty + 1,
       [&](std::int64_t v) {
         const warehouses::TransferRecord r{{{id_no(1), v}}, "", "", fresh(), id_no(10), id_no(11), 0, kDay.number};
         return outcome(warehouses::transfer(books, r));
       },
       HubError::warehouses(WarehousesError::Lines)},
      {"a van count", kQty, kQty + 1,
       [&](std::int64_t v) {
         const vans::VanCountRecord r{{{id_no(3), v}}, {0}, "", "", fresh(), id_no(20), 0, kDay.number};
         return outcome(vans::count(books, r));
       },
       HubError::warehouses(WarehousesError::Lines)},
      {"a promotion", kQty, kQty + 1000,
       [&](std::int64_t v) {
         // This row steps past by 1000 where the others step by 1: a promotion's quantity is in
         // whole units, and one thousandth more would not be a quantity it may hold.
         const promotions::PromotionRow r{fresh_id<promotions::PromotionId>(), product_no(1), "U", v, 1000,
                                          kDay.number, std::nullopt, false};
         return outcome(promotions::save(books, r, 0));
       },
       HubError::promotions(PromotionsError::Qty)},
      {"a packaging level", kQty, kQty + 1,
       [&](std::int64_t v) { return outcome(catalogue::save_product_only(books, product(v))); },
       HubError::catalogue(CatalogueError::Packaging)},
      {"a price break's minimum", kQty, kQty + 1,
       [&](std::int64_t v) {
         // Minimums must rise, so a valid break at 1000 comes first and v second; the ceiling is
         // then the only rule v can break.
         return outcome(catalogue::save_prices(books, product_no(4), "KG",
                                               {{kernel::Qty{1000}, da(200)}, {kernel::Qty{v}, da(100)}}, dzd()));
       },
       HubError::catalogue(CatalogueError::Prices)},
      {"a price break's unit price", kAmount, kAmount + 1,
       [&](std::int64_t v) {
         return outcome(catalogue::save_prices(books, product_no(4), "KG", {{kernel::Qty{1000}, da(v)}}, dzd()));
       },
       HubError::catalogue(CatalogueError::Prices)},
      {"a stock minimum", kQty, kQty + 1,
       [&](std::int64_t v) {
         // The flag set to true is what makes the save look at v as a minimum. The product is new
         // on each call and has no breaks or links.
         return outcome(catalogue::save_product(books, product(2000), {}, dzd(), true, v, std::nullopt));
       },
       HubError(HubErrorKind::Quantity)},
  };
  for (const auto& row : rows) {
    // Taken for each row, since the rows before it have written their ceiling values.
    const std::string before = dump();
    // The refused value goes first because it must change nothing, so the second call meets the
    // same books. Several writes, such as closing the drawer, could not be followed by another try
    // once they succeed.
    const Outcome past = row.write(row.past);
    // Reports and moves on rather than ending the test, so the other rows still run. The rest of
    // this row is skipped because there is no error to compare and the books have already changed.
    if (!past) {
      ADD_FAILURE() << row.what << " took a value past the ceiling";
      continue;
    }
    EXPECT_EQ(*past, row.refused) << row.what;
    EXPECT_EQ(dump(), before) << row.what << " wrote something";
    const Outcome at = row.write(row.at);
    // The message is evaluated only when the check fails, so the error is dereferenced only when
    // there is one.
    EXPECT_FALSE(at) << row.what << " refused the ceiling itself: " << *at;
  }
}

}  // namespace
}  // namespace hub::testing
