// Depots and vans: the save's refusals, the default depot, the stock grid and
// the warehouse a sale left from.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hub/store.hpp"
#include "hub/values.hpp"
#include "hub/warehouses.hpp"
#include "tests/hub/support.hpp"

namespace hub::warehouses {
namespace {

// Drives the warehouse functions against the fixture's database and checks both what they return
// and the rows they leave. Small integers stand for ids: they are padded to a full id text, then
// parsed to a WarehouseId or its bytes, so a test can name the same warehouse in SQL and in a
// call. Warehouses go in through the real save or ensure_default, while stock movements are
// inserted with plain SQL, which lets a test set up states directly. Rows are read back as one
// joined string, so a single comparison covers name, active flag, creation time and kind.
std::string id7(int n) {
  std::string tail = std::to_string(n);
  return "0190f6d1-2c3a-7b4e-9f10-" + std::string(12 - tail.size(), '0') + tail;
}
// Dereferences the parse result unchecked, so n must not be negative: id7(7) ends in 000000000007,
// but id7(-1) would put a minus sign among the digits.
WarehouseId wid(int n) { return *WarehouseId::parse(id7(n)); }
IdBytes bytes(int n) { return wid(n).bytes(); }

// Fixture that binds the helpers to the connection and store inherited from FreshBooks, so the
// tests can name warehouses by number.
class Warehouses : public testing::FreshBooks {
 protected:
  void exec(const std::string& sql) { testing::exec(conn(), sql); }
  // The default time of 1000 is the creation time seen in most expected rows; tests about time
  // pass their own.
  HubResult<void> save(int n, std::string name, bool active, bool van, std::int64_t now_ms = 1000) {
    return warehouses::save(*store, WarehouseForm{wid(n), std::move(name), active, van}, now_ms);
  }
  // One movement of `qty_milli` of product `product` in warehouse `warehouse`.
  void move(const std::string& id, int product, int warehouse, const char* kind, std::int64_t qty_milli,
            const std::string& source = "src") {
    // Values are pasted into the SQL between quotes, so an id, kind or source must not contain a
    // quote itself. The line is fixed at 0 and rows differ by id. The warehouse needs no row of
    // its own, which the sale test relies on for warehouse 4.
    exec("INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line) VALUES ('" + id +
         "', '" + id7(product) + "', '" + id7(warehouse) + "', '" + kind + "', " + std::to_string(qty_milli) +
         ", '" + source + "', 0)");
  }
  std::string row(int n) {
    // A depot saved as number 1, active, with the default time reads "Dépôt|1|1000|depot".
    return testing::text_of(conn(), "SELECT name || '|' || active || '|' || created_ms || '|' || kind FROM warehouses"
                                    " WHERE id = '" + id7(n) + "'");
  }

};

TEST_F(Warehouses, NamesAreCleanedAndChecked) {
  // This letter takes two bytes in UTF-8, so the text is 120 bytes long. Accepting it while
  // refusing one letter more shows that the limit counts characters, not bytes.
  const std::string arabic60 = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "م";
    return s;
  }();
  struct Case {
    const char* label;
    std::string typed;
    std::optional<std::string> stored;  // none: refused with Name
  };
  const Case cases[] = {
      {"spaces only", "   ", std::nullopt},
      {"outer spaces and an inner run", "  Dépôt   nord ", "Dépôt nord"},
      {"60 Arabic letters", arabic60, arabic60},
      {"61 Arabic letters", arabic60 + "م", std::nullopt},
      {"60 letters once cleaned", "  " + std::string(30, 'a') + "   " + std::string(29, 'b') + " ",
       std::string(30, 'a') + " " + std::string(29, 'b')},
      {"a tab is white space", "Van\t1", "Van 1"},
      {"NEL is white space", "Van\u00851", "Van 1"},
      {"U+0001", "Van\u00011", std::nullopt},
      {"U+0090", "Van\u00901", std::nullopt},
      {"not UTF-8", "Van\xFF", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new id per case makes every save a creation. With a shared id, a refused case would still
    // find the row of an earlier accepted one.
    ++n;
    auto saved = save(n, c.typed, true, false);
    if (!c.stored) {
      EXPECT_EQ(saved, tl::unexpected(HubError::warehouses(WarehousesError::Name))) << c.label;
      // A refusal must also leave nothing behind, which the returned error alone would not show.
      EXPECT_EQ(testing::int_of(conn(), "SELECT count(*) FROM warehouses WHERE id = '" + id7(n) + "'"), 0) << c.label;
    } else {
      ASSERT_TRUE(saved) << c.label << ": " << saved.error();
      EXPECT_EQ(row(n), *c.stored + "|1|1000|depot") << c.label;
    }
  }
}

TEST_F(Warehouses, UpdateKeepsCreationTimeAndKind) {
  ASSERT_TRUE(save(1, "Dépôt", true, false, 1000));
  ASSERT_TRUE(save(2, "Van A", true, true, 1000));
  // Saved again with a later time: the name and flag change, but the creation time stays 1000, not
  // 5000.
  ASSERT_TRUE(save(1, "Dépôt centre", false, false, 5000));
  EXPECT_EQ(row(1), "Dépôt centre|0|1000|depot");
  ASSERT_TRUE(save(1, "Dépôt centre", true, false, 6000));  // reactivated without condition
  EXPECT_EQ(row(1), "Dépôt centre|1|1000|depot");

  // Depot to van and van to depot are both refused, and the rows read afterwards must be
  // untouched.
  EXPECT_EQ(save(1, "Dépôt", true, true), tl::unexpected(HubError::warehouses(WarehousesError::Kind)));
  EXPECT_EQ(save(2, "Van A", true, false), tl::unexpected(HubError::warehouses(WarehousesError::Kind)));
  EXPECT_EQ(row(1), "Dépôt centre|1|1000|depot");
  EXPECT_EQ(row(2), "Van A|1|1000|van");
}

TEST_F(Warehouses, OnlyAnEmptyVanCanBeRetired) {
  ASSERT_TRUE(save(1, "Van A", true, true));
  ASSERT_TRUE(save(2, "Dépôt", true, false));
  // Over the whole van these two movements add up to 0, so a check on one grand total would let it
  // retire. The refusal below needs the sums taken per product.
  move("m1", 10, 1, "transfer_in", 3000);
  move("m2", 11, 1, "sale", -3000);  // the van's sums: +3 and -3, each non-zero
  move("m3", 10, 2, "receipt", 5000);

  EXPECT_EQ(save(1, "Van A", false, true), tl::unexpected(HubError::warehouses(WarehousesError::NotEmpty)));
  EXPECT_EQ(row(1), "Van A|1|1000|van");
  ASSERT_TRUE(save(2, "Dépôt", false, false)) << "a depot retires with stock";
  EXPECT_EQ(row(2), "Dépôt|0|1000|depot");

  // Brings both products to zero separately: 3000 - 3000 for product 10 and -3000 + 3000 for
  // product 11.
  move("m4", 10, 1, "transfer_out", -3000);
  move("m5", 11, 1, "customer_return", 3000);
  ASSERT_TRUE(save(1, "Van A", false, true));
  EXPECT_EQ(row(1), "Van A|0|1000|van");
  ASSERT_TRUE(save(1, "Van A", false, true)) << "a retired van is saved again without the stock check";
}

TEST_F(Warehouses, DefaultDepotIsCreatedOnce) {
  ASSERT_TRUE(ensure_default(*store, wid(1), "Dépôt principal", 77));
  EXPECT_EQ(row(1), "Dépôt principal|1|77|depot");
  // The second call succeeds but changes neither name nor time, so it can be repeated for an id
  // that exists.
  ASSERT_TRUE(ensure_default(*store, wid(1), "Autre", 99));
  EXPECT_EQ(row(1), "Dépôt principal|1|77|depot");

  ASSERT_TRUE(save(2, "Van B", false, true));
  // An id already taken is left alone even when its row is a retired van: it is not renamed,
  // reactivated or turned into a depot.
  ASSERT_TRUE(ensure_default(*store, wid(2), "Dépôt principal", 99));
  EXPECT_EQ(row(2), "Van B|0|1000|van");
}

TEST_F(Warehouses, ActiveFlagAndHeldStock) {
  ASSERT_TRUE(save(1, "Dépôt", true, false));
  ASSERT_TRUE(save(2, "Ancien", false, false));
  EXPECT_EQ(is_active(conn(), bytes(1)), true);
  EXPECT_EQ(is_active(conn(), bytes(2)), false);
  EXPECT_EQ(is_active(conn(), bytes(3)), false);  // no such warehouse

  EXPECT_EQ(holds_stock(conn(), id7(1)), false);
  move("m1", 10, 1, "receipt", 1000);
  move("m2", 10, 1, "sale", -1000);
  // Movements exist, but 1000 - 1000 is 0, so nothing is held.
  EXPECT_EQ(holds_stock(conn(), id7(1)), false);
  move("m3", 11, 1, "count", -500);
  // A negative sum counts as held too: product 11 stands at -500 while product 10 is still at 0.
  EXPECT_EQ(holds_stock(conn(), id7(1)), true);
}

TEST_F(Warehouses, SaleWarehouseSkipsRetiredVansOnly) {
  ASSERT_TRUE(save(1, "Van A", false, true));          // retired van
  ASSERT_TRUE(save(2, "Ancien dépôt", false, false));  // retired depot
  ASSERT_TRUE(save(3, "Van B", true, true));
  // The movement's source carries the sale's id, which is how sale_warehouse is expected to find
  // it.
  move("m1", 10, 1, "sale", -1000, id7(101));
  move("m2", 10, 2, "sale", -1000, id7(102));
  move("m3", 10, 3, "sale", -1000, id7(103));
  move("m4", 10, 4, "sale", -1000, id7(104));  // warehouse without a row
  move("m5", 10, 3, "receipt", 1000, id7(105));
  // Written by hand because move() builds well-formed warehouse ids from numbers, and this sale
  // needs one that does not parse.
  exec("INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)"
       " VALUES ('m6', '" + id7(10) + "', 'W-6', 'sale', -1000, '" + id7(106) + "', 0)");

  struct Case {
    const char* label;
    int sale;
    std::optional<int> warehouse;
  };
  const Case cases[] = {
      {"retired van", 101, std::nullopt}, {"retired depot", 102, 2}, {"active van", 103, 3},
      {"unknown warehouse", 104, 4},      {"no sale movement", 105, std::nullopt},
  };
  // Two layers are checked: the lookup must succeed, and the optional inside it says whether there
  // is a warehouse to name. A retired van gives none without being an error, unlike the unreadable
  // id after the loop.
  for (const auto& c : cases) {
    auto found = sale_warehouse(conn(), bytes(c.sale));
    ASSERT_TRUE(found) << c.label << ": " << found.error();
    EXPECT_EQ(*found, c.warehouse ? std::optional<WarehouseId>(wid(*c.warehouse)) : std::nullopt) << c.label;
  }
  EXPECT_EQ(sale_warehouse(conn(), bytes(106)), tl::unexpected(HubError(HubErrorKind::Corrupt)));
}

TEST_F(Warehouses, StockGridKeepsZeroSums) {
  ASSERT_TRUE(save(1, "Dépôt", true, false));
  ASSERT_TRUE(save(2, "Van", false, true));
  move("m1", 11, 2, "transfer_in", 2000);
  move("m2", 10, 1, "receipt", 4000);
  move("m3", 10, 1, "sale", -1500);
  move("m4", 10, 2, "transfer_in", 1000);
  move("m5", 10, 2, "sale", -1000);  // cancels out: still listed with 0

  auto grid = stock_grid(conn());
  ASSERT_TRUE(grid) << grid.error();
  // Cells come by product, then by warehouse, although product 11 was inserted first. Quantities
  // are in thousandths: 4000 - 1500 gives 2500. The retired van is still listed, while product 11
  // in warehouse 1 has no movement and so no cell.
  const std::vector<StockCell> want = {
      {*kernel::ids::ProductId::parse(id7(10)), wid(1), 2500},
      {*kernel::ids::ProductId::parse(id7(10)), wid(2), 0},
      {*kernel::ids::ProductId::parse(id7(11)), wid(2), 2000},
  };
  EXPECT_EQ(*grid, want);
}

}  // namespace
}  // namespace hub::warehouses
