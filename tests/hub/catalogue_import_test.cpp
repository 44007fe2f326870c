// The catalogue import: one transaction, counts by outcome, all or nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hub/catalogue.hpp"
#include "hub/catalogue_import.hpp"
#include "hub/in_store_barcodes.hpp"
#include "tests/hub/catalogue_support.hpp"

namespace hub {
namespace {

using catalogue::CatalogueImportResult;
using catalogue::CatalogueImportRow;
using kernel::money::Currency;
using kernel::money::Money;
using testing::id7;
using testing::pid;

const Currency kDzd = *Currency::make("DZD", 2);

// Product n: unit U with a barcode, carton C of 10; breaks on both levels.
CatalogueImportRow row(std::uint32_t n, std::int64_t unit_minor = 100) {
  return CatalogueImportRow{
      catalogue::ProductRecord{pid(n), "Produit " + std::to_string(n), "منتج", "N", false,
                               {{"U", kernel::Qty{1000}}, {"C", kernel::Qty{10000}}},
                               {{"B" + std::to_string(n), "U"}}},
      {{"U", {{kernel::Qty{1000}, Money{unit_minor, kDzd}}}}, {"C", {{kernel::Qty{1000}, Money{900, kDzd}}}}}};
}

class CatalogueImport : public testing::BooksTest {
 protected:
  CatalogueImportResult import(const std::vector<CatalogueImportRow>& rows) {
    auto done = catalogue::import_product(store(), rows, kDzd);
    EXPECT_TRUE(done) << (done ? "" : debug_text(done.error().error));
    return done ? *done : CatalogueImportResult{};
  }
  std::uint32_t version() { return catalogue::version(conn()).value(); }
};

TEST_F(CatalogueImport, CountsCreatedUpdatedAndUnchanged) {
  const std::vector<CatalogueImportRow> file{row(1), row(2), row(3)};
  EXPECT_EQ(import(file), (CatalogueImportResult{3, 0, 0}));
  const auto v = version();
  const auto before = dump();
  EXPECT_EQ(import(file), (CatalogueImportResult{0, 0, 3}));
  EXPECT_EQ(dump(), before) << "nothing written, version kept";

  EXPECT_EQ(import({row(1), row(2, 120), row(3)}), (CatalogueImportResult{0, 1, 2}));
  EXPECT_EQ(version(), v + 1);
  EXPECT_EQ(import({}), (CatalogueImportResult{0, 0, 0}));
}

// A row only adds to what the books hold of a product: it never changes
// what the product's form never changes (its flag, its packaging), and what
// it leaves out stays: a level with its breaks and supplier codes, the
// barcodes of a level it gives none (an in-store code of a shelf label).
TEST_F(CatalogueImport, AStoredProductKeepsItsPackagingAndWhatTheRowLeavesOut) {
  import({row(1)});
  const std::string id = id7(1);
  auto in_store = catalogue::assign_barcode(store(), id, "C");
  ASSERT_TRUE(in_store);
  run("INSERT INTO supplier_codes (supplier, code, product, level) VALUES ('s1', 'X1', '" + id + "', 'C');"
      "INSERT INTO stock_minimums (product, min_milli) VALUES ('" + id + "', 5000);");
  const auto before = dump();

  struct Locked {
    const char* name;
    void (*change)(CatalogueImportRow&);
    const char* level;  // the failure's level; empty: the decimal flag
  };
  const Locked locked[] = {
      {"a level renamed", [](CatalogueImportRow& r) { r.product.levels[1].code = "CT"; r.prices[1].level = "CT"; }, "CT"},
      {"a carton of 12 made 24", [](CatalogueImportRow& r) { r.product.levels[1].per = kernel::Qty{24000}; }, "C"},
      {"a level added", [](CatalogueImportRow& r) { r.product.levels.push_back({"P", kernel::Qty{100000}}); }, "P"},
      {"sold by weight now", [](CatalogueImportRow& r) { r.product.decimal = true; }, ""},
  };
  for (const auto& c : locked) {
    auto changed = row(1);
    c.change(changed);
    auto done = catalogue::import_product(store(), {row(2), changed}, kDzd);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().index, 1u) << c.name;
    EXPECT_EQ(done.error().error, HubError::catalogue(CatalogueError::Locked)) << c.name;
    EXPECT_EQ(done.error().level, c.level) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }

  // The unit alone, a new price, no barcode: the carton, its breaks, its
  // supplier code, its in-store code and the unit's barcode all stay.
  CatalogueImportRow unit_only{catalogue::ProductRecord{pid(1), "Produit 1", "منتج", "N", false, {{"U", kernel::Qty{1000}}}, {}},
                               {{"U", {{kernel::Qty{1000}, Money{110, kDzd}}}}}};
  EXPECT_EQ(import({unit_only}), (CatalogueImportResult{0, 1, 0}));
  auto stored = catalogue::read_product(conn(), pid(1));
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->levels.size(), 2u);
  EXPECT_EQ((*stored)->barcodes,
            (std::vector<catalogue::ProductBarcode>{{"B1", "U"}, {*in_store, "C"}}));
  EXPECT_EQ(testing::text_of(conn(), "SELECT group_concat(level || '=' || unit_minor, ' ')"
                                     " FROM (SELECT * FROM prices ORDER BY level)"),
            "C=900 U=110");
  EXPECT_EQ(count("SELECT COUNT(*) FROM supplier_codes"), 1);
  EXPECT_EQ(count("SELECT min_milli FROM stock_minimums"), 5000);
  EXPECT_EQ(*catalogue::assign_barcode(store(), id, "C"), *in_store) << "the next label prints the same code";

  // The same again changes nothing; a new barcode for the unit replaces the
  // unit's, which the answer names, and the carton's in-store code stays.
  EXPECT_EQ(import({unit_only}), (CatalogueImportResult{0, 0, 1}));
  unit_only.product.barcodes = {{"B9", "U"}};
  EXPECT_EQ(import({unit_only}), (CatalogueImportResult{0, 1, 0, {{0, {"B1", "U"}}}}));
  stored = catalogue::read_product(conn(), pid(1));
  EXPECT_EQ((*stored)->barcodes, (std::vector<catalogue::ProductBarcode>{{*in_store, "C"}, {"B9", "U"}}));

  // A maker's barcode for the carton: the in-store code the books gave it
  // stays beside it, first, since its labels are on the shelf; a code of the
  // same shape the books never gave (past their counter) is replaced.
  run("INSERT INTO barcodes (code, product, level) VALUES ('2000000000992', '" + id + "', 'C')");
  unit_only.product.levels.push_back({"C", kernel::Qty{10000}});
  unit_only.product.barcodes = {{"B9", "U"}, {"M1", "C"}};
  EXPECT_EQ(import({unit_only}), (CatalogueImportResult{0, 1, 0, {{0, {"2000000000992", "C"}}}}));
  stored = catalogue::read_product(conn(), pid(1));
  EXPECT_EQ((*stored)->barcodes,
            (std::vector<catalogue::ProductBarcode>{{*in_store, "C"}, {"B9", "U"}, {"M1", "C"}}));
  EXPECT_EQ(*catalogue::assign_barcode(store(), id, "C"), *in_store) << "the shelf's labels still scan";
  EXPECT_EQ(import({unit_only}), (CatalogueImportResult{0, 0, 1}));
}

// What a row does not change is not written again: a new name leaves the
// product's level and barcode rows as they were written (same rowids), and
// the version moves once per product written and once per level whose breaks
// changed, however many the import holds.
TEST_F(CatalogueImport, WritesOnlyWhatChanges) {
  import({row(1), row(2)});
  const auto rows = [this] {
    return testing::text_of(conn(), "SELECT group_concat(r, ' ') FROM (SELECT rowid AS r FROM product_levels"
                                    " UNION ALL SELECT rowid FROM barcodes ORDER BY 1)");
  };
  const std::string written = rows();
  const auto v = version();
  auto renamed = row(1);
  renamed.product.name_fr = "Produit un";
  auto repriced = row(2, 150);
  EXPECT_EQ(import({renamed, repriced}), (CatalogueImportResult{0, 2, 0}));
  EXPECT_EQ(rows(), written);
  EXPECT_EQ(version(), v + 2);
}

TEST_F(CatalogueImport, FailuresNameTheProductAndWriteNothing) {
  import({row(1)});
  const auto before = dump();
  auto bad_vat = row(4);
  bad_vat.product.vat = "T V A";
  auto euro = row(4);
  euro.prices[0].breaks[0].unit = Money{100, *Currency::make("EUR", 2)};
  auto same_barcode = row(5);
  same_barcode.product.barcodes[0].code = "B4";
  struct Case {
    const char* name;
    std::vector<CatalogueImportRow> rows;
    std::size_t index;
    HubError error;
  };
  const Case cases[] = {
      {"third product refused", {row(2), row(3), bad_vat}, 2, HubError::catalogue(CatalogueError::Vat)},
      {"break in another currency", {row(2), euro}, 1, HubError(HubErrorKind::MixedCurrency)},
      {"barcode written by an earlier product of the file", {row(4), same_barcode}, 1,
       HubError::catalogue(CatalogueError::BarcodeTaken)},
      {"barcode of a stored product", {row(2), row(3), [] { auto r = row(6); r.product.barcodes[0].code = "B1"; return r; }()},
       2, HubError::catalogue(CatalogueError::BarcodeTaken)},
  };
  for (const auto& c : cases) {
    auto done = catalogue::import_product(store(), c.rows, kDzd);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().index, c.index) << c.name;
    EXPECT_EQ(done.error().error, c.error) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
}

}  // namespace
}  // namespace hub
