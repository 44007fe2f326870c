/*
 * Checks the rules a sale record must meet before it is posted, and the writing of its free lines.
 * The two table tests need no store: each row takes a fresh valid record, changes one aspect and
 * compares the answer of check_sale_payments or check_priced_lines with a short name. The
 * SaleFreeBooks tests open a store in a temporary directory, because insert_sale_free relies on
 * the table's own constraints. The builders at the top supply the records, so their amounts must
 * stay coherent for the rows to test what they name.
 */
#include "hub/sales.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "hub/values.hpp"
#include "tests/hub/support.hpp"

namespace {

using hub::IdBytes;
using hub::SalePayment;
using hub::SaleRecord;
using hub::testing::exec;
using hub::testing::TempDir;
using hub::testing::text_of;
using kernel::Qty;
using kernel::day::Day;
using kernel::ids::ProductId;
using kernel::money::Currency;
using kernel::money::Money;

// Used to build amounts whose sum would leave 64 bits, which is undefined behaviour for signed
// integers in C++.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kSaleDay = 20000;

ProductId product(unsigned n) {
  // The id text has 36 characters plus the terminating zero, so 40 is enough. The number fills the
  // last twelve hex digits, padded with zeros.
  char text[40];
  std::snprintf(text, sizeof text, "0190f5c2-7b1e-7a3c-8d4e-%012x", n);
  return ProductId::parse(text).value();
}
// Shares its numbering with product(), so id(0xa1) holds the same bytes as kA. The other fields
// use different numbers to stay distinct.
IdBytes id(unsigned n) { return product(n).bytes(); }

const ProductId kA = product(0xa1);
const ProductId kB = product(0xa2);

// The exponent 2 is part of the currency: the tables below expect DZD with exponent 3 to be
// refused like a foreign currency.
Currency dzd() { return *Currency::make("DZD", 2); }
Money da(std::int64_t minor) { return Money{minor, dzd()}; }

SalePayment cash(std::int64_t minor) { return {da(minor), payment::Cash{}}; }
SalePayment on_account(std::int64_t minor) { return {da(minor), payment::OnAccount{}}; }
SalePayment cheque(std::int64_t minor, std::string number, std::string bank, std::int32_t due) {
  return {da(minor), payment::Cheque{std::move(number), std::move(bank), Day{due}}};
}
SalePayment traite(std::int64_t minor, std::string number, std::string bank, std::int32_t due) {
  return {da(minor), hub::Traite{std::move(number), std::move(bank), Day{due}}};
}

// A sale of 1,000.00 with one line of product A and no payment yet.
SaleRecord sale(std::int64_t total = 100000) {
  // The payments are left empty, so as it stands this record fails the payment check unless the
  // total is 0. Rows that expect "ok" must add payments or set that total.
  return SaleRecord{id(0xc1), id(0xd1), "DEMO1", Day{kSaleDay}, id(0xb1), da(total), id(0xe1),
                    {{id(0xf1), kA.bytes(), 3000}}, {}, std::nullopt};
}

std::string shown(const hub::HubResult<void>& r) { return r ? "ok" : hub::debug_text(r.error()); }

TEST(SalePayments, Table) {
  struct Row {
    const char* name;
    std::function<void(SaleRecord&)> change;
    const char* expected;
  };
  // Both the sum and each line count. 100001 and -1 add up to the exact total and are still
  // refused for the negative line. The row with the blank bank includes a no-break space, which
  // counts as blank too.
  const Row cases[] = {
      {"cash and on account with a customer", [](SaleRecord& s) { s.payments = {cash(60000), on_account(40000)}; },
       "ok"},
      {"on account without a customer",
       [](SaleRecord& s) {
         s.payments = {cash(60000), on_account(40000)};
         s.customer.reset();
       },
       "CustomerRequired"},
      {"two on-account lines", [](SaleRecord& s) { s.payments = {cash(60000), on_account(20000), on_account(20000)}; },
       "Payments"},
      {"two on-account lines and no customer",
       [](SaleRecord& s) {
         // The payments cover the total, so the only faults are the doubled on-account line and
         // the missing customer. The answer shows that the doubled line is reported first.
         s.payments = {on_account(50000), on_account(50000)};
         s.customer.reset();
       },
       "Payments"},
      {"short by one minor unit", [](SaleRecord& s) { s.payments = {cash(99999)}; }, "Payments"},
      {"short and on account without a customer",
       [](SaleRecord& s) {
         // One unit short and without a customer: the wrong sum is reported, so CustomerRequired
         // appears only when the payments are otherwise right.
         s.payments = {on_account(99999)};
         s.customer.reset();
       },
       "Payments"},
      {"a zero cash line beside exact payments", [](SaleRecord& s) { s.payments = {cash(100000), cash(0)}; },
       "Payments"},
      {"a negative line making up the sum", [](SaleRecord& s) { s.payments = {cash(100001), cash(-1)}; }, "Payments"},
      {"a payment in another currency",
       [](SaleRecord& s) { s.payments = {{Money{100000, *Currency::make("EUR", 2)}, payment::Cash{}}}; }, "Payments"},
      {"a payment in another exponent",
       [](SaleRecord& s) { s.payments = {{Money{100000, *Currency::make("DZD", 3)}, payment::Cash{}}}; }, "Payments"},
      {"no payment for a total of 0",
       [](SaleRecord& s) {
         // Replaces the whole record and then drops the customer, since a sale with nothing to pay
         // needs neither a payment nor a customer.
         s = sale(0);
         s.customer.reset();
       },
       "ok"},
      {"no payment for a total above 0", [](SaleRecord&) {}, "Payments"},
      {"cheque due on the sale day", [](SaleRecord& s) { s.payments = {cheque(100000, "123", "BNA", kSaleDay)}; },
       "ok"},
      {"cheque due the day before", [](SaleRecord& s) { s.payments = {cheque(100000, "123", "BNA", kSaleDay - 1)}; },
       "Payments"},
      {"cheque with a blank bank", [](SaleRecord& s) { s.payments = {cheque(100000, "123", " \t\u00a0", kSaleDay)}; },
       "Payments"},
      {"cheque with a blank number", [](SaleRecord& s) { s.payments = {cheque(100000, "", "BNA", kSaleDay)}; },
       "Payments"},
      {"traite due later", [](SaleRecord& s) { s.payments = {traite(100000, "T-9", "CPA", kSaleDay + 60)}; }, "ok"},
      {"traite due the day before", [](SaleRecord& s) { s.payments = {traite(100000, "T-9", "CPA", kSaleDay - 1)}; },
       "Payments"},
      {"traite with a blank bank", [](SaleRecord& s) { s.payments = {traite(100000, "T-9", "  ", kSaleDay)}; },
       "Payments"},
      {"transfer and card with empty references",
       [](SaleRecord& s) {
         // References of transfers and cards are optional, unlike the number and bank of a cheque
         // or traite.
         s.payments = {{da(50000), payment::Transfer{""}}, {da(50000), payment::Card{kernel::card::CardNetwork::cib, ""}}};
       },
       "ok"},
  };
  for (const auto& c : cases) {
    auto s = sale();
    c.change(s);
    EXPECT_EQ(shown(hub::check_sale_payments(s)), c.expected) << c.name;
  }
}

// The priced detail of the sale: products A and B at level "U" under VAT
// code "T19": nets 300 and 200, one tax line of base 500 and tax 95, total 595.
SaleRecord priced_sale() {
  // 595 is the nets 300 + 200 plus the tax of 95, which is 19 % of 500. The second sold line is
  // needed as well, because sold and priced products must match.
  auto s = sale(595);
  s.lines.push_back({id(0xf2), kB.bytes(), 1000});
  hub::SalePricing p;
  p.priced = {{kA, "U", Qty{3000}, da(100), da(300), "T19"}, {kB, "U", Qty{1000}, da(200), da(200), "T19"}};
  p.taxes = {{"T19", 1900, da(500), da(95)}};
  s.pricing = p;
  return s;
}

TEST(PricedLines, Table) {
  struct Row {
    const char* name;
    std::function<void(SaleRecord&)> change;
    const char* expected;
  };
  // The written return type makes these helpers hand out references. Left to deduction they would
  // return copies, and the changes made by the rows would be lost.
  const auto priced = [](SaleRecord& s) -> std::vector<counter_sale::PricedLine>& { return s.pricing->priced; };
  const auto taxes = [](SaleRecord& s) -> std::vector<pricing::RateTotal>& { return s.pricing->taxes; };
  // Products are matched as sets, not line by line: two priced lines of product A pass against a
  // single sold line of A. In the same way the tax codes must be those of the priced lines, each
  // once.
  const Row cases[] = {
      {"coherent", [](SaleRecord&) {}, "ok"},
      {"two lines of one product and level", [&](SaleRecord& s) { priced(s)[1].product = kA; s.lines.pop_back(); },
       "ok"},
      {"no pricing: nothing is checked",
       [](SaleRecord& s) {
         // The taxes are cleared first because reset() destroys the pricing that holds them.
         s.pricing->taxes.clear();
         s.pricing.reset();
       },
       "ok"},
      {"no priced line", [&](SaleRecord& s) { priced(s).clear(); }, "Pricing"},
      {"no tax line", [&](SaleRecord& s) { taxes(s).clear(); }, "Pricing"},
      {"a second tax line of the same code",
       [&](SaleRecord& s) { taxes(s).push_back({"T19", 1900, da(0), da(0)}); }, "Pricing"},
      {"a tax line no priced line uses", [&](SaleRecord& s) { taxes(s).push_back({"T09", 900, da(0), da(0)}); },
       "Pricing"},
      {"a priced product that was not sold", [&](SaleRecord& s) { priced(s)[1].product = product(0xa9); },
       "Pricing"},
      {"a sold product without priced line", [](SaleRecord& s) { s.lines.push_back({id(0xf3), id(0xa9), 1000}); },
       "Pricing"},
      {"a VAT code with a leading blank", [&](SaleRecord& s) { priced(s)[0].vat = " T19"; }, "Pricing"},
      {"a blank level", [&](SaleRecord& s) { priced(s)[0].level = " "; }, "Pricing"},
      {"a count of 0", [&](SaleRecord& s) { priced(s)[0].count = Qty{0}; }, "Pricing"},
      {"a negative unit", [&](SaleRecord& s) { priced(s)[0].unit = da(-1); }, "Pricing"},
      {"a net in another currency",
       [&](SaleRecord& s) { priced(s)[0].net = Money{300, *Currency::make("EUR", 2)}; }, "Pricing"},
      {"a tax amount in another exponent",
       [&](SaleRecord& s) { taxes(s)[0].tax = Money{95, *Currency::make("DZD", 3)}; }, "Pricing"},
      {"a base that is not the sum of its nets", [&](SaleRecord& s) { taxes(s)[0].base = da(499); }, "Pricing"},
      {"a total one below nets and taxes", [](SaleRecord& s) { s.total = da(594); }, "Pricing"},
      // Nets and taxes past the books' ceiling are refused before their sums
      // could leave 64 bits.
      {"nets of one code beyond 64 bits",
       [&](SaleRecord& s) {
         // Both nets fall under T19, so its base would have to be kMax + 1.
         priced(s)[0].net = da(kMax);
         priced(s)[1].net = da(1);
       },
       "Pricing"},
      {"an incoherent line is answered before any sum",
       [&](SaleRecord& s) {
         priced(s)[0].net = da(kMax);
         priced(s)[1].net = da(1);
         s.lines.push_back({id(0xf3), id(0xa9), 1000});
       },
       "Pricing"},
      {"taxes beyond 64 bits",
       [&](SaleRecord& s) {
         // The second line moves to its own code, which makes the bases 300 and 200 correct. Only
         // the two taxes, kMax and 1, go too far together.
         priced(s)[1].vat = "T09";
         taxes(s) = {{"T19", 1900, da(300), da(kMax)}, {"T09", 900, da(200), da(1)}};
       },
       "Pricing"},
      {"nets and taxes together beyond 64 bits",
       [&](SaleRecord& s) {
         // The nets add up to exactly kMax, since the other line is 200, and the base agrees with
         // them. The single unit of tax is what would pass the limit.
         priced(s)[0].net = da(kMax - 200);
         taxes(s)[0] = {"T19", 1900, da(kMax), da(1)};
       },
       "Pricing"},
  };
  for (const auto& c : cases) {
    auto s = priced_sale();
    c.change(s);
    EXPECT_EQ(shown(hub::check_priced_lines(s)), c.expected) << c.name;
  }
}

class SaleFreeBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = hub::open_store(dir_.file("hub.sqlite"));
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
    // The document carries the same id that sale() puts in its record, so the free lines written
    // by the tests belong to an existing document.
    exec(store_->connection(), "INSERT INTO documents (id, kind, number, total_minor, currency, day) VALUES ('" +
                                   hub::id_text(id(0xd1)) + "', 'sale', 'DFA-1', 595, 'DZD', 20000)");
  }
  std::string free_rows() {
    // The inner query fixes the order by n before the rows are joined. group_concat gives NULL
    // when there are no rows, and COALESCE turns that into an empty text for the comparison.
    return text_of(store_->connection(),
                   "SELECT COALESCE(group_concat(document || ' ' || n || ' ' || product || ' ' || level || ' ' ||"
                   " count_milli, ';'), '') FROM (SELECT * FROM sale_free ORDER BY n)");
  }
  // Members are destroyed in reverse order, so the store goes before the directory that holds its
  // file. Keep this order of declaration.
  TempDir dir_;
  std::optional<hub::Store> store_;
};

TEST_F(SaleFreeBooks, FreeLinesAreWrittenInOrder) {
  auto s = priced_sale();
  // Level CRT appears in no priced line and is still written: the insert stores the free lines as
  // given and numbers them from 0.
  s.pricing->free = {{kA, "CRT", Qty{1000}}, {kB, "U", Qty{2500}}};
  ASSERT_EQ(shown(hub::insert_sale_free(*store_, s)), "ok");
  const std::string doc = hub::id_text(id(0xd1));
  EXPECT_EQ(free_rows(), doc + " 0 " + hub::id_text(kA.bytes()) + " CRT 1000;" + doc + " 1 " +
                             hub::id_text(kB.bytes()) + " U 2500");
  // A second insert for the same document is refused as a conflict rather than adding the lines
  // twice.
  EXPECT_EQ(shown(hub::insert_sale_free(*store_, s)), "Conflict");
}

TEST_F(SaleFreeBooks, NothingIsWrittenWithoutPricing) {
  auto s = sale();
  ASSERT_EQ(shown(hub::insert_sale_free(*store_, s)), "ok");
  s = priced_sale();
  // An empty list of free lines is a success that writes nothing, just like a sale without
  // pricing.
  ASSERT_EQ(shown(hub::insert_sale_free(*store_, s)), "ok") << "pricing without free lines";
  EXPECT_EQ(free_rows(), "");
}

TEST_F(SaleFreeBooks, ACountNotAboveZeroBreaksTheTableCheck) {
  auto s = priced_sale();
  // insert_sale_free does not test the count itself. The zero reaches the database, whose CHECK
  // constraint refuses it, and the error comes back with the kind Sqlite.
  s.pricing->free = {{kA, "U", Qty{0}}};
  auto written = hub::insert_sale_free(*store_, s);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), hub::HubErrorKind::Sqlite);
  EXPECT_NE(written.error().message().find("CHECK"), std::string::npos) << written.error().message();
}

}  // namespace
