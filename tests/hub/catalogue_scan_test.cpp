// The whole-catalogue reads (products with levels and barcodes, the price
// list) scan tables in stored order and order rows in memory; rows they do
// not take as usual go through the ordered reads. Either way the answer is
// the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hub/catalogue.hpp"
#include "hub/prices.hpp"
#include "hub/product_table.hpp"
#include "tests/hub/catalogue_support.hpp"

namespace hub {
namespace {

using catalogue::PriceBreak;
using catalogue::ProductRecord;
using kernel::money::Currency;
using kernel::money::Money;
using testing::id7;
using testing::pid;

const Currency kDzd = *Currency::make("DZD", 2);

// The first number is a quantity in thousandths and the second a price in minor units: brk(12000,
// 4500) means 45.00 each from 12 on.
PriceBreak brk(std::int64_t min_milli, std::int64_t unit_minor) {
  return PriceBreak{kernel::Qty{min_milli}, Money{unit_minor, kDzd}};
}

// Even numbers give a decimal product and odd ones do not, so products 2, 5 and 9 cover both
// values of the flag.
ProductRecord product(std::uint32_t n, std::vector<inventory::Level> levels,
                      std::vector<catalogue::ProductBarcode> barcodes) {
  return ProductRecord{pid(n), "Produit " + std::to_string(n), "منتج", "std", n % 2 == 0, std::move(levels),
                       std::move(barcodes)};
}

std::string text_of(const HubResult<pricing::PriceList>& list) {
  if (!list) return "error " + debug_text(list.error());
  std::string out = std::to_string(list->version) + ":";
  for (const auto& entry : list->entries) {
    out += " " + entry.product.to_string() + "/" + entry.level;
    for (const auto& b : entry.breaks) out += " " + b.min.to_string() + "@" + b.unit.to_decimal_string();
  }
  return out;
}

// The flat reads as the record reads give them: the table's products as
// records, the price rows in price_list's text.
HubResult<std::vector<ProductRecord>> table_records(Connection& conn) {
  auto table = catalogue::product_table(conn);
  if (!table) return tl::unexpected(table.error());
  // The table hands out its texts through text(), and each is copied into a string here, since the
  // records outlive the table, which ends with this function.
  std::vector<ProductRecord> out;
  for (std::size_t i = 0; i < table->size(); ++i) {
    const auto& p = (*table)[i];
    // EXPECT_EQ is allowed here, unlike ASSERT_EQ, because it does not return from the function; a
    // mismatch still fails the calling test.
    EXPECT_EQ(table->id_text(i), p.id.to_string());
    ProductRecord record{p.id, std::string(table->text(p.name_fr)), std::string(table->text(p.name_ar)),
                         std::string(table->text(p.vat)), p.decimal, {}, {}};
    for (const auto& level : table->levels_of(i)) {
      record.levels.push_back({std::string(table->text(level.code)), kernel::Qty{level.per_milli}});
    }
    for (const auto& b : table->barcodes_of(i)) {
      record.barcodes.push_back({std::string(table->text(b.code)), std::string(table->text(b.level))});
    }
    out.push_back(std::move(record));
  }
  return out;
}

std::string rows_text(Connection& conn) {
  auto table = catalogue::product_table(conn);
  if (!table) return "error " + debug_text(table.error());
  // The price rows hold no ids: a row's product is an index into this table and its level an index
  // into prices->levels. They can be read only together with the table they were made from.
  const auto prices = catalogue::price_rows(conn, *table, kDzd);
  if (!prices) return "error " + debug_text(prices.error());
  std::string out = std::to_string(prices->version) + ":";
  const auto& rows = prices->rows;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // A new heading starts when the product or the level differs from the row before; the test for
    // r == 0 comes first so that rows[r - 1] exists. Rows that were not grouped would repeat a
    // heading and so differ from the text of price_list.
    if (r == 0 || rows[r].product != rows[r - 1].product || rows[r].level != rows[r - 1].level) {
      out += " " + std::string(table->id_text(rows[r].product)) + "/" + prices->levels[rows[r].level];
    }
    out += " " + kernel::Qty{rows[r].min_milli}.to_string() + "@" + Money{rows[r].unit_minor, kDzd}.to_decimal_string();
  }
  return out;
}

// Sets up three products whose stored order differs from every order the reads must give, then
// checks that the record reads and the flat reads agree on them.
class CatalogueScans : public testing::BooksTest {
 protected:
  // price_list asks for the id of a list, but text_of does not print it, so its value plays no
  // part in the comparisons.
  const kernel::ids::PriceListId list_id = *kernel::ids::PriceListId::parse(id7(900));

  // Products saved out of id order, levels whose codes do not sort by
  // position, prices saved level by level out of code order, a product
  // without prices or barcodes.
  void SetUp() override {
    BooksTest::SetUp();
    const kernel::Qty one{1000};
    // The ids are saved as 9, 2, 5. Product 9 has its levels at positions U, P6, C while their
    // text order is C, P6, U, so reading by position and reading by code give different results.
    const std::vector<ProductRecord> products = {
        product(9, {{"U", one}, {"P6", kernel::Qty{6000}}, {"C", kernel::Qty{24000}}}, {{"611", "U"}, {"624", "C"}}),
        product(2, {{"KG", one}}, {}),
        product(5, {{"U", one}, {"B", kernel::Qty{4000}}}, {{"655", "B"}, {"650", "U"}}),
    };
    for (const auto& p : products) {
      auto saved = catalogue::save_product_only(store(), p);
      ASSERT_TRUE(saved) << debug_text(saved.error());
    }
    ASSERT_TRUE(catalogue::save_prices(store(), pid(9), "U", {brk(1000, 5000), brk(12000, 4500)}, kDzd));
    ASSERT_TRUE(catalogue::save_prices(store(), pid(9), "C", {brk(1000, 100000)}, kDzd));
    ASSERT_TRUE(catalogue::save_prices(store(), pid(5), "U", {brk(1000, 300)}, kDzd));
    ASSERT_TRUE(catalogue::save_prices(store(), pid(5), "B", {brk(2000, 160)}, kDzd));
    // Rows of a product stored after those of the next ones.
    ASSERT_TRUE(catalogue::save_prices(store(), pid(9), "P6", {brk(1000, 27000), brk(5000, 26000)}, kDzd));
    // Saving product 2 again adds a barcode after those of product 5 were stored. The product
    // itself keeps its second place in the catalogue, which the first test relies on.
    ASSERT_TRUE(catalogue::save_product_only(store(), product(2, {{"KG", one}}, {{"699", "KG"}})));
  }
};

TEST_F(CatalogueScans, StoredOrderAndOddRowsOfNoProductChangeNothing) {
  const auto products = catalogue::all_products(conn());
  ASSERT_TRUE(products) << debug_text(products.error());
  ASSERT_EQ(products->size(), 3u);
  EXPECT_EQ((*products)[0].id, pid(9));  // catalogue (rowid) order
  ASSERT_EQ((*products)[0].levels.size(), 3u);
  // Within a product the levels come by position, so C is last here although it is first in the
  // price list.
  EXPECT_EQ((*products)[0].levels[2].code, "C");
  ASSERT_EQ((*products)[2].barcodes.size(), 2u);
  // The barcodes come as they were stored, 655 before 650, and are not sorted by code.
  EXPECT_EQ((*products)[2].barcodes[0].code, "655");
  ASSERT_EQ((*products)[1].barcodes.size(), 1u);
  EXPECT_EQ((*products)[1].barcodes[0].code, "699");
  const auto table = table_records(conn());
  ASSERT_TRUE(table) << debug_text(table.error());
  EXPECT_EQ(*table, *products);
  const std::string prices = text_of(catalogue::price_list(conn(), list_id, kDzd));
  EXPECT_EQ(rows_text(conn()), prices);
  // Products follow catalogue order and levels follow their codes. Product 2 has no prices and so
  // no entry at all, although it is among the products.
  EXPECT_EQ(prices, "10: " + id7(9) + "/C 1@1000.00 " + id7(9) + "/P6 1@270.00 5@260.00 " + id7(9) +
                        "/U 1@50.00 12@45.00 " + id7(5) + "/B 2@1.60 " + id7(5) + "/U 1@3.00");

  const std::string p9 = "'" + id7(9) + "'";
  const std::string p5 = "'" + id7(5) + "'";
  struct Case {
    const char* name;
    std::string sql;
  };
  // Each case changes what is stored but must not change a single answer. The second puts wrong
  // types and a foreign currency on products that are not in the catalogue, so those rows must be
  // passed over before their values are checked. In the third the product has one level, so its
  // unusable position has nothing to order.
  const Case cases[] = {
      {"levels stored against their positions",
       "DELETE FROM product_levels WHERE product = " + p9 +
           "; INSERT INTO product_levels (product, position, code, per_milli) VALUES (" + p9 + ", 2, 'C', 24000), (" +
           p9 + ", 1, 'P6', 6000), (" + p9 + ", 0, 'U', 1000)"},
      {"odd levels, barcodes and prices of products the catalogue lacks",
       "INSERT INTO product_levels (product, position, code, per_milli) VALUES ('" + id7(77) +
           "', 'x', X'00', 'mille'), (X'0102', 0, 'U', 1000);"
           "INSERT INTO barcodes (code, product, level) VALUES (X'FF', '" + id7(77) + "', 1), ('698', X'0102', 'U');"
           "INSERT INTO prices (product, level, min_milli, unit_minor, currency) VALUES ('" + id7(77) +
           "', 'U', 'x', 1, 'EUR'), (X'0102', 'U', 1000, 1, 'DZD')"},
      {"a level position stored as text on a product without other levels",
       "UPDATE product_levels SET position = 'zero' WHERE product = '" + id7(2) + "'"},
  };
  // This has to be set before the loop: SQLite ignores a change of foreign_keys inside a
  // transaction, and the SAVEPOINT below opens one.
  run("PRAGMA foreign_keys = OFF");  // rows of products the books never held
  for (const auto& c : cases) {
    run("SAVEPOINT c; " + c.sql);
    auto read = catalogue::all_products(conn());
    ASSERT_TRUE(read) << c.name << ": " << debug_text(read.error());
    EXPECT_EQ(*read, *products) << c.name;
    EXPECT_EQ(text_of(catalogue::price_list(conn(), list_id, kDzd)), prices) << c.name;
    std::vector<std::string> ids;
    for (const auto& p : *read) ids.push_back(p.id.to_string());
    // With the product order handed in, price_list must give the same text as when it finds the
    // order itself.
    EXPECT_EQ(text_of(catalogue::price_list(conn(), list_id, kDzd, ids)), prices) << c.name << ", order given";
    auto flat = table_records(conn());
    ASSERT_TRUE(flat) << c.name << ": " << debug_text(flat.error());
    EXPECT_EQ(*flat, *products) << c.name << ", flat";
    EXPECT_EQ(rows_text(conn()), prices) << c.name << ", flat";
    run("ROLLBACK TO c; RELEASE c");
  }
  run("PRAGMA foreign_keys = ON");

  // Levels of equal position come in code order.
  run("UPDATE product_levels SET position = 0 WHERE product = " + p5);
  // Product 5 was saved as U then B. With both at position 0 the code decides, which puts B first.
  auto read = catalogue::all_products(conn());
  ASSERT_TRUE(read) << debug_text(read.error());
  EXPECT_EQ((*read)[2].levels[0].code, "B");
  EXPECT_EQ((*read)[2].levels[1].code, "U");
  // A failed read becomes an empty list, which cannot equal the three products, so the error still
  // fails the test.
  EXPECT_EQ(table_records(conn()).value_or(std::vector<ProductRecord>{}), *read);
}

// Many level codes across the catalogue, saved and priced out of text
// order: each product's entries still come by code as text ("L10" before
// "L2", capitals before small letters), as the ordered read gives them.
TEST_F(CatalogueScans, ManyLevelCodesComeInTextOrder) {
  const std::vector<std::vector<std::string>> codes = {{"U", "L2", "L10", "a", "L1", "B"},
                                                       {"P12", "P6", "Z", "L3", "C", "bb"}};
  for (std::uint32_t p = 0; p < codes.size(); ++p) {
    std::vector<inventory::Level> levels;
    for (std::size_t i = 0; i < codes[p].size(); ++i) {
      // The sizes rise with the position, 1000 for the first level up to 6000 for the sixth, so
      // position order is the order written above and differs from text order.
      levels.push_back({codes[p][i], kernel::Qty{static_cast<std::int64_t>(1000 * (i + 1))}});
    }
    // Numbers 11 and 12 are not used by the fixture, whose products stay in the catalogue beside
    // these.
    ASSERT_TRUE(catalogue::save_product_only(store(), product(11 + p, levels, {})));
  }
  // Priced from the last product's last level to the first, two breaks on
  // every other level.
  for (std::uint32_t p = codes.size(); p-- > 0;) {
    // Counts down safely with an unsigned index: the test looks at i before lowering it, so the
    // body runs for 5 down to 0 and the loop stops there.
    for (std::size_t i = codes[p].size(); i-- > 0;) {
      std::vector<PriceBreak> breaks = {brk(1000, 100 + static_cast<std::int64_t>(i))};
      if (i % 2 == 0) breaks.push_back(brk(5000, 90));
      ASSERT_TRUE(catalogue::save_prices(store(), pid(11 + p), codes[p][i], breaks, kDzd));
    }
  }
  const auto list = catalogue::price_list(conn(), list_id, kDzd);
  ASSERT_TRUE(list) << debug_text(list.error());
  for (std::uint32_t p = 0; p < codes.size(); ++p) {
    // std::sort compares the strings byte by byte, which is the order wanted here: the first
    // product gives B, L1, L10, L2, U, a.
    std::vector<std::string> sorted = codes[p];
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> seen;
    for (const auto& entry : list->entries) {
      if (entry.product != pid(11 + p)) continue;
      seen.push_back(entry.level);
      // Finds where the level stood when it was saved, since that position decided its breaks:
      // even positions got two, odd ones got one. This ties each entry's breaks to the right
      // level, not just the order of the codes.
      const std::size_t i = std::find(codes[p].begin(), codes[p].end(), entry.level) - codes[p].begin();
      EXPECT_EQ(entry.breaks.size(), i % 2 == 0 ? 2u : 1u) << entry.level;
    }
    // Comparing the whole lists also catches a level that is missing or comes twice.
    EXPECT_EQ(seen, sorted) << "product " << p;
  }
  EXPECT_EQ(rows_text(conn()), text_of(list));
}

// Prices stored product by product in catalogue order, each product's
// levels out of code order (as an import writes them): each product's rows
// are put in code order on their own.
TEST_F(CatalogueScans, EachProductsLevelsComeInCodeOrderWhenProductsComeInOrder) {
  // Plain SQL does not touch the version, which the fixture leaves at 10. The five saves below
  // raise it by one each, hence the 15 in the expected text.
  run("DELETE FROM prices");
  ASSERT_TRUE(catalogue::save_prices(store(), pid(9), "U", {brk(1000, 5000)}, kDzd));
  ASSERT_TRUE(catalogue::save_prices(store(), pid(9), "P6", {brk(1000, 27000), brk(5000, 26000)}, kDzd));
  ASSERT_TRUE(catalogue::save_prices(store(), pid(9), "C", {brk(1000, 100000)}, kDzd));
  ASSERT_TRUE(catalogue::save_prices(store(), pid(5), "U", {brk(1000, 300)}, kDzd));
  ASSERT_TRUE(catalogue::save_prices(store(), pid(5), "B", {brk(2000, 160)}, kDzd));
  const std::string expected = "15: " + id7(9) + "/C 1@1000.00 " + id7(9) + "/P6 1@270.00 5@260.00 " + id7(9) +
                               "/U 1@50.00 " + id7(5) + "/B 2@1.60 " + id7(5) + "/U 1@3.00";
  EXPECT_EQ(text_of(catalogue::price_list(conn(), list_id, kDzd)), expected);
  EXPECT_EQ(rows_text(conn()), expected);
}

// Here the odd rows belong to products in the catalogue, so the reads must fail, and the flat
// reads must give the same error text as the record reads.
TEST_F(CatalogueScans, OddRowsOfTheCatalogueFailAsTheOrderedReadsWordIt) {
  const std::string p9 = "'" + id7(9) + "'";
  struct Case {
    const char* name;
    std::string sql;
    std::string products;  // the failure of all_products, or "" when it reads
    std::string prices;    // the failure of price_list, or "" when it reads
  };
  // A fault in names, flags or barcodes stops only the product reads, and one in the breaks only
  // the price reads; "" marks the side that must still succeed. X'C3' opens a two-byte UTF-8
  // character that never ends, and X'55' is the letter U with only its type wrong.
  const Case cases[] = {
      {"a name that is not UTF-8", "UPDATE products SET name_ar = CAST(X'C3' AS TEXT) WHERE id = " + p9,
       debug_text(HubError::sqlite("Invalid UTF-8 text at index: 1")), ""},
      {"a flag stored as text", "UPDATE products SET decimal = 'no' WHERE id = " + p9,
       debug_text(HubError::sqlite("Invalid column type Text at index: 3, name: decimal")), ""},
      {"a barcode level stored as bytes", "UPDATE barcodes SET level = X'55' WHERE code = '611'",
       debug_text(HubError::sqlite("Invalid column type Blob at index: 1, name: level")), ""},
      {"a break minimum stored as text", "UPDATE prices SET min_milli = 'mille' WHERE product = " + p9 + " AND level = 'C'",
       "", debug_text(HubError::sqlite("Invalid column type Text at index: 2, name: min_milli"))},
      {"a break in another currency", "UPDATE prices SET currency = 'EUR' WHERE level = 'B'", "",
       debug_text(HubError(HubErrorKind::MixedCurrency))},
  };
  for (const auto& c : cases) {
    run("SAVEPOINT c; " + c.sql);
    auto read = catalogue::all_products(conn());
    EXPECT_EQ(read ? std::string() : debug_text(read.error()), c.products) << c.name;
    auto list = catalogue::price_list(conn(), list_id, kDzd);
    EXPECT_EQ(list ? std::string() : debug_text(list.error()), c.prices) << c.name;
    auto table = catalogue::product_table(conn());
    EXPECT_EQ(table ? std::string() : debug_text(table.error()), c.products) << c.name << ", flat";
    // The flat price rows need a product table, so they are checked only in the cases where the
    // table could be read.
    if (table) {
      auto rows = catalogue::price_rows(conn(), *table, kDzd);
      EXPECT_EQ(rows ? std::string() : debug_text(rows.error()), c.prices) << c.name << ", flat";
    }
    run("ROLLBACK TO c; RELEASE c");
  }
}

}  // namespace
}  // namespace hub
