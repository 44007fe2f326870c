// Products, levels, barcodes, price breaks and the catalogue version.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hub/catalogue.hpp"
#include "hub/prices.hpp"
#include "tests/hub/catalogue_support.hpp"

namespace hub {
namespace {

using catalogue::LevelPrices;
using catalogue::PriceBreak;
using catalogue::ProductBarcode;
using catalogue::ProductRecord;
using kernel::money::Currency;
using kernel::money::Money;
using testing::id7;
using testing::pid;

// Runs the catalogue's writers and readers on a new store for each test and judges them by what
// the books then hold. Most tests start from the valid record of water(), change a little of it
// and save. A refusal is proved twice: by the error returned, and by a text dump of the content
// that must equal the one taken just before the call. Accepted saves are read back through SQL,
// the product reader or the price list, and the version counter shows which of them count as a
// change.
const Currency kDzd = *Currency::make("DZD", 2);
const Currency kEur = *Currency::make("EUR", 2);

// The minimum is in thousandths of a unit and the price in minor units of a two-decimal currency,
// so brk(1000, 5000) means from 1 unit on, 50.00 each. The currency can be passed so that a row
// can offer a mismatched one.
PriceBreak brk(std::int64_t min_milli, std::int64_t unit_minor, Currency currency = kDzd) {
  return PriceBreak{kernel::Qty{min_milli}, Money{unit_minor, currency}};
}

// Water: unit U, pack P of 6, carton C of 12; two barcodes.
ProductRecord water(std::uint32_t n = 1) {
  // Tests edit this record by index: levels[2] is the carton, barcodes[1] its code, so the order
  // here matters to them. The barcodes are the same for every n; a second water in the same books
  // needs its barcodes cleared or changed, or it is refused as taken.
  return ProductRecord{pid(n),
                       "Eau minérale",
                       "مياه معدنية",
                       "TVA19",
                       false,
                       {{"U", kernel::Qty{1000}}, {"P", kernel::Qty{6000}}, {"C", kernel::Qty{12000}}},
                       {{"6130000000017", "U"}, {"6130000000024", "C"}}};
}

// Wraps a catalogue refusal in the general error type, so that tables can hold it beside errors
// such as MixedCurrency.
HubError refused(CatalogueError e) { return HubError::catalogue(e); }

class Catalogue : public testing::BooksTest {
 protected:
  std::uint32_t version() { return catalogue::version(conn()).value(); }
  // Gives a product's breaks as one line, sorted by level code and then by minimum, such as
  // "C:1000=1100 U:1000=100". The sort sits in the inner query so that the rows reach group_concat
  // in order. With no rows group_concat yields NULL, which COALESCE turns into an empty text. The
  // id is pasted into the SQL, so pass only plain id text.
  std::string prices_of(const std::string& product) {
    return testing::text_of(conn(),
                            "SELECT COALESCE(group_concat(level || ':' || min_milli || '=' || unit_minor, ' '), '')"
                            " FROM (SELECT * FROM prices WHERE product = '" + product + "' ORDER BY level, min_milli)");
  }
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with the
  // product unsaved.
  void save(const ProductRecord& record) {
    auto done = catalogue::save_product_only(store(), record);
    ASSERT_TRUE(done) << done.error();
  }
};

// Each row breaks one rule of a valid record, or two where the order of checks is the point: a bad
// name with a bad VAT code must report the name, and a bad VAT code with no levels must report the
// VAT code.
TEST_F(Catalogue, WriteChecksInOrder) {
  // The row for a taken barcode collides with this product, and the last row saves this product
  // again, so it has to be in the books before the loop.
  ASSERT_TRUE(catalogue::save_product_only(store(), water(9)));  // holds its two barcodes
  // This letter takes two bytes in UTF-8, so the text is 240 bytes long. That 120 letters pass and
  // 121 fail shows the limit counts letters, not bytes.
  std::string arabic120;
  for (int i = 0; i < 120; ++i) arabic120 += "م";
  struct Case {
    const char* name;
    // A plain function pointer accepts only lambdas without captures, which is why the long Arabic
    // text is handed in as an argument.
    void (*edit)(ProductRecord&, const std::string&);
    std::optional<CatalogueError> error;  // none: accepted
  };
  const Case cases[] = {
      {"empty Arabic name", [](ProductRecord& r, const std::string&) { r.name_ar = ""; }, CatalogueError::Name},
      {"French name of spaces", [](ProductRecord& r, const std::string&) { r.name_fr = " \u00a0 "; }, CatalogueError::Name},
      {"121 Arabic letters", [](ProductRecord& r, const std::string& a) { r.name_ar = a + "م"; }, CatalogueError::Name},
      {"120 Arabic letters with spaces around", [](ProductRecord& r, const std::string& a) { r.name_ar = "  " + a + " "; }, std::nullopt},
      {"name checked before VAT", [](ProductRecord& r, const std::string&) { r.name_fr = ""; r.vat = "a b"; }, CatalogueError::Name},
      {"VAT with inner space", [](ProductRecord& r, const std::string&) { r.vat = "TVA 19"; }, CatalogueError::Vat},
      {"VAT with hyphen", [](ProductRecord& r, const std::string&) { r.vat = "TVA-19"; }, CatalogueError::Vat},
      {"VAT empty", [](ProductRecord& r, const std::string&) { r.vat = ""; }, CatalogueError::Vat},
      {"VAT of 25 letters", [](ProductRecord& r, const std::string&) { r.vat = std::string(25, 'A'); }, CatalogueError::Vat},
      {"VAT of 24 letters", [](ProductRecord& r, const std::string&) { r.vat = std::string(23, 'A') + "_"; }, std::nullopt},
      {"VAT checked before packaging", [](ProductRecord& r, const std::string&) { r.vat = "-"; r.levels.clear(); }, CatalogueError::Vat},
      {"no level", [](ProductRecord& r, const std::string&) { r.levels.clear(); r.barcodes.clear(); }, CatalogueError::Packaging},
      {"first per 2000", [](ProductRecord& r, const std::string&) { r.levels[0].per = kernel::Qty{2000}; }, CatalogueError::Packaging},
      {"codes differing only in case",
       [](ProductRecord& r, const std::string&) { r.levels[2].code = "u"; }, CatalogueError::Packaging},
      {"nine levels",
       [](ProductRecord& r, const std::string&) {
         // Adds L4 to L9 to the three levels of water, nine in all. Their codes are new and their
         // sizes keep rising, from 48000 to 108000, so the number of levels is what the refusal is
         // about.
         for (int i = 4; i <= 9; ++i) r.levels.push_back({"L" + std::to_string(i), kernel::Qty{12000 * i}});
       },
       CatalogueError::Packaging},
      {"fractional per on a whole product", [](ProductRecord& r, const std::string&) { r.levels[1].per = kernel::Qty{6500}; }, CatalogueError::Packaging},
      {"fractional per on a decimal product",
       [](ProductRecord& r, const std::string&) { r.decimal = true; r.levels[1].per = kernel::Qty{6500}; }, std::nullopt},
      {"same barcode twice", [](ProductRecord& r, const std::string&) { r.barcodes.push_back({r.barcodes[0].code, "P"}); }, CatalogueError::Barcode},
      {"barcode with inner space", [](ProductRecord& r, const std::string&) { r.barcodes[0].code = "613 1"; }, CatalogueError::Barcode},
      {"barcode of 65 bytes", [](ProductRecord& r, const std::string&) { r.barcodes[0].code = std::string(65, '7'); }, CatalogueError::Barcode},
      {"barcode of 64 bytes", [](ProductRecord& r, const std::string&) { r.barcodes[0].code = std::string(64, '~'); }, std::nullopt},
      {"barcode of a level of another case", [](ProductRecord& r, const std::string&) { r.barcodes[0].level = "u"; }, CatalogueError::BarcodeLevel},
      {"barcode of another product",
       [](ProductRecord& r, const std::string&) { r.barcodes[1].code = "6130000000024"; }, CatalogueError::BarcodeTaken},
      {"its own barcodes again", [](ProductRecord& r, const std::string&) { r = water(9); r.name_fr = "Eau"; }, std::nullopt},
  };
  // Accepted rows stay in the books, so each row gets its own product. The first one is 11, clear
  // of product 9.
  std::uint32_t n = 10;
  for (const auto& c : cases) {
    ProductRecord record = water(++n);
    // The first row's codes become "6130000000017-11" and "6130000000024-11". This must come
    // before the edit: the row for a taken barcode then sets the bare code again, and the length
    // rows set codes of exactly 64 or 65 bytes.
    for (auto& barcode : record.barcodes) barcode.code += "-" + std::to_string(n);  // free codes
    c.edit(record, arabic120);
    // Taken anew for each row, because the accepted rows before it have changed the books.
    const auto before = dump();
    auto done = catalogue::save_product_only(store(), record);
    if (c.error) {
      // Stops the test when the save went through, since the next line reads an error that would
      // not be there.
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error(), refused(*c.error)) << c.name;
      EXPECT_EQ(dump(), before) << c.name;
    } else {
      EXPECT_TRUE(done) << c.name << ": " << done.error();
    }
  }
}

TEST_F(Catalogue, NamesAreTrimmedAndReadBack) {
  ProductRecord record = water();
  // The outer spaces and the tab must go, while the two spaces between the words must survive.
  record.name_fr = " \tEau  minérale ";
  save(record);
  auto stored = catalogue::read_product(conn(), record.id).value();
  // An absent product is a successful read holding nothing, so this has to be checked before the
  // value is used below.
  ASSERT_TRUE(stored);
  record.name_fr = "Eau  minérale";  // inner runs stay
  EXPECT_EQ(*stored, record);
  EXPECT_EQ(version(), 1u);
}

TEST_F(Catalogue, UnchangedRecordWritesNothing) {
  // Books that never saw a catalogue write read as version 0; no row has to be seeded.
  EXPECT_EQ(version(), 0u) << "books without the version row";
  save(water());
  ASSERT_TRUE(catalogue::save_prices(store(), pid(1), "U", {brk(1000, 5000)}, kDzd));
  const auto before = dump();
  ProductRecord again = water();
  // The comparison with the stored record has to use the trimmed name, or these spaces would count
  // as a change.
  again.name_ar = " " + again.name_ar + " ";
  // The returned flag tells whether anything was written; false here means the record matched what
  // was stored.
  EXPECT_FALSE(catalogue::write_product(store(), again).value());
  ASSERT_TRUE(catalogue::save_prices(store(), pid(1), "U", {brk(1000, 5000)}, kDzd));
  EXPECT_EQ(dump(), before);
  // One move for the product and one for its breaks. The two repeated saves added none.
  EXPECT_EQ(version(), 2u);

  auto reordered = water();
  std::swap(reordered.barcodes[0], reordered.barcodes[1]);
  EXPECT_TRUE(catalogue::write_product(store(), reordered).value()) << "barcode order is part of the record";
}

TEST_F(Catalogue, LevelChangesDropTheirBreaksAndSupplierCodes) {
  save(water());
  // Gives every level the same two breaks, so whatever is absent afterwards was dropped because of
  // its level and not its prices.
  for (const char* level : {"U", "P", "C"}) {
    ASSERT_TRUE(catalogue::save_prices(store(), pid(1), level, {brk(1000, 100), brk(10000, 90)}, kDzd));
  }
  const std::string id = id7(1);
  // Supplier code A names the pack, which is about to be removed, and B the carton, which is only
  // resized.
  run("INSERT INTO supplier_codes (supplier, code, product, level) VALUES"
      " ('s1', 'A', '" + id + "', 'P'), ('s1', 'B', '" + id + "', 'C')");

  ProductRecord changed = water();
  changed.levels = {{"U", kernel::Qty{1000}}, {"C", kernel::Qty{24000}}};  // P removed, C resized
  save(changed);
  // The pack's breaks go with the level. The carton's go too, because a price for 12 units must
  // not carry over to a carton of 24.
  EXPECT_EQ(prices_of(id), "U:1000=100 U:10000=90");
  // Unlike the breaks, the supplier code of the resized carton stays, as the level it names still
  // exists.
  EXPECT_EQ(testing::text_of(conn(), "SELECT group_concat(code) FROM supplier_codes"), "B");
  // Positions count from 0, so the carton moves from 2 to 1 once the pack is gone. The count
  // helper returns the integer the query selects, here a column value and not a number of rows.
  EXPECT_EQ(count("SELECT position FROM product_levels WHERE code = 'C'"), 1);
}

TEST_F(Catalogue, FormSaveWritesPricesMinimumAndLinks) {
  ASSERT_TRUE(returnables::save(store(), {id7(50), "Casier", "صندوق", true}));
  const std::string id = id7(1);
  // The flag after the currency says whether a stock minimum is given, and the number is that
  // minimum in thousandths: 24000 is 24 units, or two cartons. The last argument tells no links
  // given (nullopt, stored ones stay) from an empty list (stored ones are cleared).
  ASSERT_TRUE(catalogue::save_product(store(), water(), {{"U", {brk(1000, 100)}}, {"C", {brk(1000, 1100)}}}, kDzd,
                                      true, 24000, std::vector<returnables::ReturnableLink>{{"C", id7(50), 1}}));
  EXPECT_EQ(prices_of(id), "C:1000=1100 U:1000=100");
  EXPECT_EQ(count("SELECT min_milli FROM stock_minimums"), 24000);
  EXPECT_EQ(returnables::links_of(conn(), id).value().size(), 1u);
  // Later checks are relative to this value, so they do not depend on how many moves the first
  // save made.
  const auto v = version();

  // Minimum only: the version stays; no links given: they stay.
  ASSERT_TRUE(catalogue::save_product(store(), water(), {{"U", {brk(1000, 100)}}, {"C", {brk(1000, 1100)}}}, kDzd,
                                      true, 12000, std::nullopt));
  EXPECT_EQ(count("SELECT min_milli FROM stock_minimums"), 12000);
  EXPECT_EQ(returnables::links_of(conn(), id).value().size(), 1u);
  EXPECT_EQ(version(), v);

  // Level C without a group loses its breaks and moves the version once; a
  // second group for U is ignored; minimum 0 clears; empty links clear.
  ASSERT_TRUE(catalogue::save_product(store(), water(), {{"U", {brk(1000, 100)}}, {"U", {brk(1000, 7)}}}, kDzd, true,
                                      0, std::vector<returnables::ReturnableLink>{}));
  EXPECT_EQ(prices_of(id), "U:1000=100");
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_minimums"), 0);
  EXPECT_TRUE(returnables::links_of(conn(), id).value().empty());
  EXPECT_EQ(version(), v + 1);

  // Nothing left to delete: no move.
  ASSERT_TRUE(catalogue::save_product(store(), water(), {{"U", {brk(1000, 100)}}}, kDzd, false, 5, std::nullopt));
  EXPECT_EQ(version(), v + 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_minimums"), 0) << "no minimum asked";
}

// Resizing drops the carton's old breaks, and the same save brings new ones for it. The drop has
// to come before the form's breaks are written; the other way round, 2100 would be lost as well.
TEST_F(Catalogue, ResizedLevelGetsTheFormsNewBreaks) {
  ASSERT_TRUE(catalogue::save_product(store(), water(), {{"C", {brk(1000, 1100)}}}, kDzd, false, 0, std::nullopt));
  ProductRecord resized = water();
  resized.levels[2].per = kernel::Qty{24000};
  ASSERT_TRUE(catalogue::save_product(store(), resized, {{"C", {brk(1000, 2100)}}}, kDzd, false, 0, std::nullopt));
  EXPECT_EQ(prices_of(id7(1)), "C:1000=2100");
}

// The product is not in the books beforehand, so an equal dump proves that a failure in the prices
// or links also takes back the product itself. In the first row the good group for U comes before
// the bad one, so it must be undone too.
TEST_F(Catalogue, FormSaveFailuresLeaveNothing) {
  ASSERT_TRUE(returnables::save(store(), {id7(50), "Casier", "صندوق", true}));
  const auto before = dump();
  struct Case {
    const char* name;
    std::vector<LevelPrices> prices;
    std::optional<std::vector<returnables::ReturnableLink>> links;
    HubError error;
  };
  const Case cases[] = {
      {"group for a level the product lacks", {{"U", {brk(1000, 1)}}, {"X", {brk(1000, 1)}}}, std::nullopt,
       refused(CatalogueError::BarcodeLevel)},
      {"empty group", {{"U", {}}}, std::nullopt, refused(CatalogueError::Prices)},
      {"break in euros", {{"U", {brk(1000, 1, kEur)}}}, std::nullopt, HubError(HubErrorKind::MixedCurrency)},
      {"link to a level the product lacks", {}, std::vector<returnables::ReturnableLink>{{"X", id7(50), 1}},
       HubError::returnable(ReturnableError::Level)},
  };
  for (const auto& c : cases) {
    // A minimum of 1000 is asked in each row, giving the failed save one more thing it must not
    // leave behind.
    auto done = catalogue::save_product(store(), water(), c.prices, kDzd, true, 1000, c.links);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), c.error) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
}

TEST_F(Catalogue, LevelBreakRefusals) {
  save(water());
  // Puts a break on U first, so a refused save that had already cleared the old breaks would show
  // up in the dump.
  ASSERT_TRUE(catalogue::save_prices(store(), pid(1), "U", {brk(1000, 100)}, kDzd));
  const auto before = dump();
  struct Case {
    const char* name;
    kernel::ids::ProductId product;
    std::string level;
    std::vector<PriceBreak> breaks;
    HubError error;
  };
  // The euro row is also in descending order, so its error shows that currency is checked before
  // order. In the last row the currency code matches but has 3 decimals instead of 2, and that
  // alone makes it another currency.
  const Case cases[] = {
      {"unknown product", pid(2), "U", {brk(1000, 1)}, refused(CatalogueError::Unknown)},
      {"level the product lacks", pid(1), "X", {brk(1000, 1)}, refused(CatalogueError::BarcodeLevel)},
      {"level of another case", pid(1), "u", {brk(1000, 1)}, refused(CatalogueError::BarcodeLevel)},
      {"no break", pid(1), "U", {}, refused(CatalogueError::Prices)},
      {"two breaks of one min", pid(1), "U", {brk(1000, 2), brk(1000, 1)}, refused(CatalogueError::Prices)},
      {"descending", pid(1), "U", {brk(5000, 2), brk(1000, 1)}, refused(CatalogueError::Prices)},
      {"first min 0", pid(1), "U", {brk(0, 2)}, refused(CatalogueError::Prices)},
      {"negative unit", pid(1), "U", {brk(1000, -1)}, refused(CatalogueError::Prices)},
      {"other currency before the order check", pid(1), "U", {brk(5000, 2), brk(1000, 1, kEur)},
       HubError(HubErrorKind::MixedCurrency)},
      {"other exponent", pid(1), "U", {brk(1000, 1, *Currency::make("DZD", 3))}, HubError(HubErrorKind::MixedCurrency)},
  };
  for (const auto& c : cases) {
    auto done = catalogue::save_prices(store(), c.product, c.level, c.breaks, kDzd);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), c.error) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
}

TEST_F(Catalogue, PriceListInCatalogueOrder) {
  // No row is stored under this id; the list simply carries back the id it was asked for.
  const auto list_id = *kernel::ids::PriceListId::parse(id7(900));
  // The list's version is the stored one plus one, so untouched books at version 0 give a list of
  // version 1.
  auto empty = catalogue::price_list(conn(), list_id, kDzd).value();
  EXPECT_EQ(empty.version, 1u) << "never bumped";
  EXPECT_TRUE(empty.entries.empty());

  ProductRecord tea = water(7);  // saved first: comes first though its id sorts last
  tea.barcodes.clear();
  save(tea);
  ProductRecord plain = water(3);
  plain.barcodes.clear();
  save(plain);  // no prices: not listed
  save(water(1));
  // Product 1 gets its breaks before product 7, so the order of the price writes cannot explain
  // why 7 is listed first.
  ASSERT_TRUE(catalogue::save_prices(store(), pid(1), "U", {brk(1000, 100)}, kDzd));
  ASSERT_TRUE(catalogue::save_prices(store(), pid(7), "U", {brk(1000, 10), brk(6000, 9)}, kDzd));
  ASSERT_TRUE(catalogue::save_prices(store(), pid(7), "C", {brk(1000, 100)}, kDzd));

  auto list = catalogue::price_list(conn(), list_id, kDzd).value();
  EXPECT_EQ(list.version, version() + 1);
  EXPECT_TRUE(list.id == list_id);
  // One entry for each product and level that has breaks: 7 with C, 7 with U, then 1 with U.
  // Within a product the levels go by code, so C precedes U although U is the first level and was
  // priced first.
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_TRUE(list.entries[0].product == pid(7));
  EXPECT_EQ(list.entries[0].level, "C");
  EXPECT_EQ(list.entries[1].level, "U");
  ASSERT_EQ(list.entries[1].breaks.size(), 2u);
  EXPECT_EQ(list.entries[1].breaks[1].min.milli, 6000);
  // The extra parentheses keep the macro from taking the comma inside the braces as the end of its
  // argument.
  EXPECT_EQ(list.entries[1].breaks[1].unit, (Money{9, kDzd}));
  EXPECT_TRUE(list.entries[2].product == pid(1));
  EXPECT_TRUE(list.validate());
}

TEST_F(Catalogue, PriceListAndVersionRefusals) {
  const auto list_id = *kernel::ids::PriceListId::parse(id7(900));
  struct Case {
    const char* name;
    std::string sql;
    HubError error;
  };
  // These rows go in by SQL to put states in the books that the reader must refuse. The list adds
  // one to the stored version, so 4294967295, the largest 32-bit number, is readable but
  // overflows, while -1 and 4294967296 do not fit in 32 bits at all and count as corrupt.
  const Case cases[] = {
      {"row in another currency",
       "INSERT INTO prices VALUES ('" + id7(1) + "', 'U', 1000, 5, 'EUR')", HubError(HubErrorKind::MixedCurrency)},
      {"product text not an id",
       "INSERT INTO products VALUES ('p-1', 'x', 'x', 'N', 0); INSERT INTO prices VALUES ('p-1', 'U', 1000, 5, 'DZD')",
       HubError(HubErrorKind::Corrupt)},
      {"version at its end", "INSERT INTO catalogue_meta VALUES (1, 4294967295)", HubError(HubErrorKind::Overflow)},
      {"negative version", "INSERT INTO catalogue_meta VALUES (1, -1)", HubError(HubErrorKind::Corrupt)},
      {"version beyond 32 bits", "INSERT INTO catalogue_meta VALUES (1, 4294967296)", HubError(HubErrorKind::Corrupt)},
  };
  save(water(1));
  for (const auto& c : cases) {
    // Saving the product has already written a version row, so both tables are emptied before the
    // row's own SQL fills them.
    run("SAVEPOINT c; DELETE FROM prices; DELETE FROM catalogue_meta; " + c.sql);
    auto list = catalogue::price_list(conn(), list_id, kDzd);
    ASSERT_FALSE(list) << c.name;
    EXPECT_EQ(list.error(), c.error) << c.name;
    // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then closes it, so the
    // next row starts from the same books.
    run("ROLLBACK TO c; RELEASE c");
  }
}

}  // namespace
}  // namespace hub
