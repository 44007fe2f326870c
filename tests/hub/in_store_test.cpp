// In-store barcodes of packaging levels and the counter behind them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "domain/print/ean13.hpp"
#include "hub/catalogue.hpp"
#include "hub/in_store_barcodes.hpp"
#include "tests/hub/catalogue_support.hpp"

namespace hub {
namespace {

using testing::id7;

// Each test starts with one product sold by two levels, KG and SAC, neither with a barcode. The
// counter is read and written as raw text in settings, past the catalogue code, so a test can
// plant values that code would not store itself.
class InStore : public testing::BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    run("INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES ('" + product + "', 'Olives', 'زيتون', 'N', 1);"
        "INSERT INTO product_levels (product, position, code, per_milli) VALUES ('" + product + "', 0, 'KG', 1000),"
        " ('" + product + "', 1, 'SAC', 5000);");
  }
  std::string setting() { return testing::text_of(conn(), "SELECT value FROM settings WHERE key = 'in_store_barcode_next'"); }
  std::int64_t version() { return catalogue::version(conn()).value(); }
  // An upsert, because a test may call this before the setting row exists or again after it does.
  // The value is pasted into the SQL, so it must hold no quote.
  void set_counter(const std::string& value) {
    run("INSERT INTO settings (key, value) VALUES ('in_store_barcode_next', '" + value +
        "') ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  }

  const std::string product = id7(1);
};

TEST_F(InStore, FirstCodeEverStartsAtOne) {
  // Number 1 becomes 2, then 00000000001, then the check digit: 2×1 + 1×3 = 5, and 10 - 5 gives 5.
  // The setting holds the next number to try, hence "2" afterwards.
  EXPECT_EQ(catalogue::assign_barcode(store(), product, "SAC").value(), "2000000000015");
  EXPECT_EQ(setting(), "2");
  EXPECT_EQ(version(), 1);
  EXPECT_EQ(testing::text_of(conn(), "SELECT product || ' ' || level FROM barcodes"), product + " SAC");
  EXPECT_EQ(catalogue::assign_barcode(store(), product, "KG").value(), "2000000000022");
  EXPECT_EQ(setting(), "3");
}

TEST_F(InStore, LevelWithBarcodesKeepsItsFirst) {
  run("INSERT INTO barcodes (code, product, level) VALUES ('613-B', '" + product + "', 'KG'), ('613-A', '" + product +
      "', 'KG')");
  const auto before = dump();
  // 613-B was inserted first although 613-A sorts before it, so the level's first barcode goes by
  // insertion.
  EXPECT_EQ(catalogue::assign_barcode(store(), product, "KG").value(), "613-B");
  EXPECT_EQ(dump(), before);
}

TEST_F(InStore, TakenCodesAreSkipped) {
  set_counter("40");
  run("INSERT INTO barcodes (code, product, level) VALUES ('" + *print::ean13::in_store(40) + "', '" + product +
      "', 'KG'), ('" + *print::ean13::in_store(41) + "', '" + product + "', 'KG')");
  // SAC has no barcode of its own, so a number must be drawn: 40 and 41 belong to KG, 42 is free,
  // and the counter moves past it to 43.
  EXPECT_EQ(catalogue::assign_barcode(store(), product, "SAC").value(), *print::ean13::in_store(42));
  EXPECT_EQ(setting(), "43");
}

TEST_F(InStore, CounterTexts) {
  struct Case {
    const char* name;
    std::string stored;
    std::optional<std::uint64_t> used;  // none: Overflow
  };
  // Text that does not parse counts as 1, while 0 and anything above eleven digits parse but are
  // refused.
  const Case cases[] = {
      {"plus sign", "+7", 7},
      {"letters", "7a", 1},
      {"minus sign", "-7", 1},
      {"empty", "", 1},
      {"lone plus", "+", 1},
      {"beyond 64 bits", "18446744073709551616", 1},
      {"zero", "0", std::nullopt},
      {"last number", "99999999999", 99'999'999'999},
      {"past the last number", "100000000000", std::nullopt},
  };
  for (const auto& c : cases) {
    // Without this KG would keep the code of the previous case, and number 1, which several cases
    // expect, would still be taken.
    run("DELETE FROM barcodes");
    set_counter(c.stored);
    const auto before = dump();
    auto code = catalogue::assign_barcode(store(), product, "KG");
    if (!c.used) {
      ASSERT_FALSE(code) << c.name;
      EXPECT_EQ(code.error(), HubError(HubErrorKind::Overflow)) << c.name;
      EXPECT_EQ(dump(), before) << c.name;
      continue;
    }
    ASSERT_TRUE(code) << c.name << ": " << code.error();
    EXPECT_EQ(*code, *print::ean13::in_store(*c.used)) << c.name;
    EXPECT_EQ(setting(), std::to_string(*c.used + 1)) << c.name;
  }
  EXPECT_EQ(catalogue::parse_counter("+18446744073709551615"), std::uint64_t{18446744073709551615u});
}

TEST_F(InStore, UnknownProductOrLevel) {
  const auto before = dump();
  // Level codes are matched by case, so "kg" fails like the absent "X"; the last pair has a good
  // level but an unknown product.
  for (const auto& [who, level] : {std::pair{product, "kg"}, std::pair{product, "X"}, std::pair{id7(2), "KG"}}) {
    auto code = catalogue::assign_barcode(store(), who, level);
    ASSERT_FALSE(code) << level;
    EXPECT_EQ(code.error(), HubError::catalogue(CatalogueError::BarcodeLevel)) << level;
  }
  EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace hub
