// The catalogue listing, its fingerprint, the relay's stock snapshot, the
// demo books' starter catalogue and the CSV imports, called as bodies over
// fresh books with fixed settings.
#include <gtest/gtest.h>

#include "desktop/commands/catalogue.hpp"
#include "desktop/commands/imports.hpp"
#include "desktop/commands/starter_catalogue.hpp"
#include "records/writer.hpp"
#include "hub/catalogue.hpp"
#include "hub/prices.hpp"
#include "hub/stock.hpp"
#include "hub/transfers.hpp"
#include "hub/warehouses.hpp"
#include "tests/desktop/commands/hub_fixture.hpp"

namespace korvane_test {
namespace {

// Calls the catalogue, starter stock, snapshot and import bodies directly on a store opened anew
// for each test, with the default settings pointed at one counter warehouse. A test fills the
// books through the starter catalogue, a direct product save or a CSV text, then reads them back
// through the listing or the snapshot. Answers are mostly compared as whole JSON texts, so field
// order and number format are fixed too. The fingerprint is taken from the answer under test and
// checked apart, by comparing two listings or its form. Quantities go in as thousandths and come
// out as plain decimals: 120'000 is listed as "120".
constexpr const char* kCounter = "019ad000-0000-7000-8000-0000000000aa";
constexpr const char* kDepot = "019ad000-0000-7000-8000-0000000000bb";
constexpr const char* kVan = "019ad000-0000-7000-8000-0000000000cc";
// 2026-01-01 00:00 UTC in milliseconds. At UTC+1 that is already one o'clock on the same day, so
// local_day gives 20454.
constexpr std::int64_t kNowMs = 1'767'225'600'000;

// The result is taken without a check, so the text must be a well-formed lower-case version 7 id;
// the tests pass literals only.
desktop::IdBytes id(const char* text) { return *desktop::parse_id(text); }

// Members are destroyed in reverse order, so the store goes before the folder that holds its file.
class CatalogueBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = hub::open_store(scratch.path() / "hub.sqlite");
    ASSERT_TRUE(opened) << opened.error();
    // The store can only be made once the scratch path exists, hence the optional, filled here and
    // dereferenced by the tests from then on.
    books.emplace(std::move(*opened));
    settings = desktop::default_hub_config(kCounter);
    ASSERT_TRUE(add_warehouse(kCounter, "Dépôt principal", false));
  }

  // A text that does not parse gives false before anything is saved, so a caller's ASSERT_TRUE
  // covers both the id and the save.
  bool add_warehouse(const char* text, const char* name, bool van) {
    auto wid = hub::warehouses::WarehouseId::parse(text);
    return wid && hub::warehouses::save(*books, {*wid, name, true, van}, kNowMs).has_value();
  }

  // Stock put straight into a warehouse, as an opening line.
  void put(const char* product, const char* warehouse, std::int64_t milli, const char* movement) {
    // The movement's own id is passed again as the last argument, so each call needs an id of its
    // own. A failed assertion here leaves only this helper; the test goes on.
    ASSERT_TRUE(hub::record_stock_movement(*books, id(movement), id(product), id(warehouse), milli, id(movement)));
  }

  std::string json(const desktop::dto::CatalogueDto& record) { return *desktop::dto::write_answer(record); }

  ScratchFolder scratch;
  std::optional<hub::Store> books;
  desktop::HubConfig settings;
};

TEST_F(CatalogueBooks, StarterCatalogueListsWithItsStockAndPrices) {
  auto created = desktop::opening_stock(*books, settings);
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(*created);
  auto listing = desktop::catalogue(*books, settings);
  ASSERT_TRUE(listing) << listing.error();
  // Checked before the text is spliced into the expected answer below, where a wrong length would
  // pass unseen because both sides would carry it.
  ASSERT_EQ(listing->fingerprint.size(), 16u);
  EXPECT_EQ(json(*listing),
            std::string(R"({"site":"DEMO1","warehouse":")") + kCounter + R"(","currency":"DZD","demo":true,"items":[)" +
                R"({"id":"019ad000-0000-7000-8000-000000000001","name_fr":"Eau minérale 1,5 L","name_ar":"مياه معدنية 1,5 ل",)"
                R"("barcodes":["6130000000011","6130000000028"],"levels":[["bottle","1"],["pack","6"]],"on_hand":"120",)"
                R"("prices":[{"level":"bottle","min":"1","unit":"50.00"},{"level":"pack","min":"1","unit":"270.00"},)"
                R"({"level":"pack","min":"10","unit":"255.00"}],"barcode_levels":[["6130000000011","bottle"],)"
                R"(["6130000000028","pack"]],"vat":"std","decimal":false},)"
                R"({"id":"019ad000-0000-7000-8000-000000000002","name_fr":"Sucre blanc","name_ar":"سكر أبيض",)"
                R"("barcodes":["6130000000035"],"levels":[["kg","1"],["sack","25"]],"on_hand":"400",)"
                R"("prices":[{"level":"kg","min":"1","unit":"110.00"},{"level":"sack","min":"1","unit":"2500.00"}],)"
                R"("barcode_levels":[["6130000000035","sack"]],"vat":"std","decimal":true},)"
                R"({"id":"019ad000-0000-7000-8000-000000000003","name_fr":"Huile de table 5 L","name_ar":"زيت المائدة 5 ل",)"
                R"("barcodes":["6130000000042"],"levels":[["can","1"]],"on_hand":"30",)"
                R"("prices":[{"level":"can","min":"1","unit":"1200.00"},{"level":"can","min":"12","unit":"1150.00"}],)"
                R"("barcode_levels":[["6130000000042","can"]],"vat":"std","decimal":false}],"fingerprint":")" +
                listing->fingerprint + R"("})");
}

// The second call answers false and leaves the stock as it was. Recording the opening again would
// show 240'000 for the water instead of 120'000.
TEST_F(CatalogueBooks, StarterStockIsRecordedOnceAndOnlyOnStarterBooks) {
  ASSERT_TRUE(desktop::opening_stock(*books, settings));
  auto again = desktop::opening_stock(*books, settings);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(*again);
  EXPECT_EQ(*hub::on_hand(*books, id("019ad000-0000-7000-8000-000000000001"), id(kCounter)), 120'000);

  // Real books get nothing.
  settings.demo = false;
  // The starter stock is already there, so this false would also come from the rule above; the
  // demo flag is the only thing changed since.
  EXPECT_EQ(desktop::opening_stock(*books, settings), false);
}

TEST_F(CatalogueBooks, MissingStarterProductsAreAddedBackBesideTheOthers) {
  // Only product 2 is there, without its stock: the next start adds 1 and 3.
  auto two = kernel::ids::ProductId::parse("019ad000-0000-7000-8000-000000000002");
  // Level contents are in thousandths as well: the sack's 25000 is the 25 kg that the listing
  // shows as "25".
  ASSERT_TRUE(hub::catalogue::save_product_only(
      *books, {*two, "Sucre blanc", "سكر أبيض", "std", true, {{"kg", {1000}}, {"sack", {25000}}}, {}}));
  EXPECT_EQ(desktop::opening_stock(*books, settings), true);
  EXPECT_EQ(desktop::opening_stock(*books, settings), false);
  auto listing = desktop::catalogue(*books, settings);
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->items.size(), 3u);
  // The sugar was saved without stock and still gets its opening 400. It comes first because it
  // was there first: the order here is products 2, 1, 3, so the listing does not sort by id.
  EXPECT_EQ(listing->items[0].on_hand, "400");
  EXPECT_EQ(listing->items[1].on_hand, "120");
  EXPECT_EQ(listing->items[2].on_hand, "30");
}

// One product outside the starter ids is enough to keep all the starters out, whether the owner
// has fewer products than the starter set, as many, or more.
TEST_F(CatalogueBooks, AProductOfTheUsersOwnStopsTheStarterCatalogue) {
  auto own = kernel::ids::ProductId::parse("019ad000-0000-7000-8000-0000000000f1");
  ASSERT_TRUE(hub::catalogue::save_product_only(*books, {*own, "Lait", "حليب", "std", false, {{"u", {1000}}}, {}}));
  EXPECT_EQ(desktop::opening_stock(*books, settings), false);
  EXPECT_EQ(desktop::catalogue(*books, settings)->items.size(), 1u);

  // As many products as starters, then more: still the owner's catalogue.
  for (const char* more : {"019ad000-0000-7000-8000-0000000000f2", "019ad000-0000-7000-8000-0000000000f3",
                           "019ad000-0000-7000-8000-0000000000f4"}) {
    auto product = kernel::ids::ProductId::parse(more);
    ASSERT_TRUE(hub::catalogue::save_product_only(*books, {*product, "Lait", "حليب", "std", false, {{"u", {1000}}}, {}}));
    EXPECT_EQ(desktop::opening_stock(*books, settings), false) << more;
  }
  EXPECT_EQ(desktop::catalogue(*books, settings)->items.size(), 4u);
  // The starter water was never created, and its stock reads as zero rather than as an error.
  EXPECT_EQ(*hub::on_hand(*books, id("019ad000-0000-7000-8000-000000000001"), id(kCounter)), 0);
}

// The listing speaks for the counter's warehouse alone, so its fingerprint must stay put when
// goods move elsewhere and change when the counter's own figure does.
TEST_F(CatalogueBooks, FingerprintFollowsTheCounterStockOnly) {
  ASSERT_TRUE(desktop::opening_stock(*books, settings));
  ASSERT_TRUE(add_warehouse(kDepot, "Réserve", false));
  // Taken after the second warehouse is added, so the comparisons below see only the stock
  // movements.
  const std::string first = desktop::catalogue(*books, settings)->fingerprint;
  EXPECT_EQ(desktop::catalogue(*books, settings)->fingerprint, first);

  put("019ad000-0000-7000-8000-000000000003", kDepot, 5000, "019ad000-0000-7000-8000-0000000000d1");
  EXPECT_EQ(desktop::catalogue(*books, settings)->fingerprint, first);

  // The same five cans as above, now at the counter: its figure goes from 30 to 35 and the
  // fingerprint changes.
  put("019ad000-0000-7000-8000-000000000003", kCounter, 5000, "019ad000-0000-7000-8000-0000000000d2");
  EXPECT_NE(desktop::catalogue(*books, settings)->fingerprint, first);
}

TEST_F(CatalogueBooks, EmptyCatalogueAndRefusals) {
  auto empty = desktop::catalogue(*books, settings);
  ASSERT_TRUE(empty);
  EXPECT_EQ(json(*empty), std::string(R"({"site":"DEMO1","warehouse":")") + kCounter +
                              R"(","currency":"DZD","demo":true,"items":[],"fingerprint":")" + empty->fingerprint +
                              R"("})");
  // No character outside the lower-case hex digits is found. The length is not looked at here, and
  // an empty text would pass this line alone.
  EXPECT_EQ(empty->fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);

  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(desktop::HubConfig&);
    const char* text;
  };
  const Case cases[] = {
      {"warehouse in capitals", [](desktop::HubConfig& c) { c.warehouse = "019AD000-0000-7000-8000-0000000000AA"; },
       "warehouse"},
      {"currency not one", [](desktop::HubConfig& c) { c.currency = "dzd"; }, "currency"},
      {"exponent too large", [](desktop::HubConfig& c) { c.exponent = 4; }, "currency"},
  };
  for (const auto& row : cases) {
    // A fresh copy for each row, so one fault never hides behind the fault of the row before.
    desktop::HubConfig changed = settings;
    row.change(changed);
    auto listing = desktop::catalogue(*books, changed);
    ASSERT_FALSE(listing) << row.what;
    EXPECT_EQ(listing.error(), row.text) << row.what;
  }
}

// One price in a foreign currency fails the whole listing with "currency"; the product is not
// dropped and the other items are not returned.
TEST_F(CatalogueBooks, APriceInAnotherCurrencyFailsTheListing) {
  ASSERT_TRUE(desktop::opening_stock(*books, settings));
  auto eur = kernel::money::Currency::make("EUR", 2);
  auto product = kernel::ids::ProductId::parse("019ad000-0000-7000-8000-000000000003");
  // Saving accepts the price since the currency passed with it is the euro too. The clash with the
  // settings' currency only shows when the listing is read.
  ASSERT_TRUE(hub::catalogue::save_prices(*books, *product, "can", {{{1000}, {500, *eur}}}, *eur));
  auto listing = desktop::catalogue(*books, settings);
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), "currency");
}

// The snapshot starts as the plain listing and grows customers and vans once the books hold them.
// The customers and vans are compared as text, the fingerprint only for being different.
TEST_F(CatalogueBooks, StockSnapshotAddsActiveVansAndCustomers) {
  ASSERT_TRUE(desktop::opening_stock(*books, settings));
  // Without vans and customers the snapshot is the listing, fingerprint and all.
  EXPECT_EQ(json(*desktop::stock_snapshot(*books, settings)), json(*desktop::catalogue(*books, settings)));

  ASSERT_TRUE(add_warehouse(kVan, "Camion 1", true));
  ASSERT_TRUE(add_warehouse("019ad000-0000-7000-8000-0000000000c2", "Camion 2", true));
  put("019ad000-0000-7000-8000-000000000003", kVan, 4000, "019ad000-0000-7000-8000-0000000000d3");
  put("019ad000-0000-7000-8000-000000000001", kVan, 2000, "019ad000-0000-7000-8000-0000000000d4");
  // Sugar loaded and brought back: its van stock sums to zero and is not listed.
  put("019ad000-0000-7000-8000-000000000002", kVan, 1500, "019ad000-0000-7000-8000-0000000000d5");
  hub::warehouses::TransferRecord back;
  // The 1500 loaded above goes back to the counter, so the van's movements for the sugar are +1500
  // and -1500.
  back.lines = {{id("019ad000-0000-7000-8000-000000000002"), 1500}};
  back.id = id("019ad000-0000-7000-8000-0000000000d6");
  back.from = id(kVan);
  back.to = id(kCounter);
  back.at_ms = kNowMs;
  // The day is a day number at UTC+1 worked out from seconds, so the milliseconds are divided
  // first.
  back.day = desktop::local_day(kNowMs / 1000).number;
  ASSERT_TRUE(hub::warehouses::transfer(*books, back));

  // Limits and opening balances from an import: exactly at the limit, one
  // minor unit over, no limit, an inactive customer, and a supplier.
  auto imported = desktop::import_partners(*books, settings,
                                           "code;type;nom;telephone;credit;solde\n"
                                           "C1;client;Amel;0550;100;100\n"
                                           "C2;client;Bilal;;100;100,01\n"
                                           "C3;client;Chafia;;illimité;\n"
                                           "F1;fournisseur;Djamel;;;50\n",
                                           "", kNowMs);
  ASSERT_TRUE(imported) << imported.error();
  // An import can succeed as a call and still report bad rows, so both are checked before the
  // count.
  ASSERT_TRUE(imported->problems.empty()) << desktop::dto::problems_text(imported->problems);
  // The supplier counts as created, yet only the three customers appear in the snapshot.
  EXPECT_EQ(imported->created, 4u);

  auto snapshot = desktop::stock_snapshot(*books, settings);
  ASSERT_TRUE(snapshot) << snapshot.error();
  auto body = json(*snapshot);
  // Cuts from the customers up to the fingerprint, which takes in the vans between them and leaves
  // out the items before.
  const auto customers = body.substr(body.find(R"("customers")"));
  // The import makes the customers' ids, so they are read back from the snapshot. A balance equal
  // to the limit is not over; 100,01 against 100 is. The empty balance becomes "0.00" and no limit
  // becomes null. A van with nothing aboard is still listed, with an empty stock.
  EXPECT_EQ(customers.substr(0, customers.find(R"(,"fingerprint")")),
            std::string(R"("customers":[)") +
                R"({"id":")" + std::string(snapshot->customers[0].id) +
                R"(","name":"Amel","phone":"0550","terms":"limit","limit":"100.00","balance":"100.00","over":false},)"
                R"({"id":")" + snapshot->customers[1].id +
                R"(","name":"Bilal","phone":"","terms":"limit","limit":"100.00","balance":"100.01","over":true},)"
                R"({"id":")" + snapshot->customers[2].id +
                R"(","name":"Chafia","phone":"","terms":"unlimited","limit":null,"balance":"0.00","over":false}],)"
                R"("vans":[{"id":"019ad000-0000-7000-8000-0000000000cc","name":"Camion 1","stock":[)"
                R"(["019ad000-0000-7000-8000-000000000001","2"],["019ad000-0000-7000-8000-000000000003","4"]]},)"
                R"({"id":"019ad000-0000-7000-8000-0000000000c2","name":"Camion 2","stock":[]}])");
  // The listing is read again after the same movements, so the difference comes from the vans and
  // customers and not from changed counter stock.
  EXPECT_NE(snapshot->fingerprint, desktop::catalogue(*books, settings)->fingerprint);
}

TEST_F(CatalogueBooks, CatalogueImportIsAllOrNothing) {
  const std::string header = "reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de\n";
  // A bad price on line 3 imports nothing, not even line 2.
  auto refused = desktop::import_catalogue(*books, settings,
                                           header + "LAIT;Lait;حليب;std;non;u;1;6130000000059;80;1\n"
                                                    "CAFE;Café;قهوة;std;non;u;1;;abc;1\n");
  // Bad rows are not an error of the call: the result holds a value, and the problems are inside
  // it.
  ASSERT_TRUE(refused) << refused.error();
  // Rows are counted with the header as row 1, so the coffee is row 3. The milk before it is valid
  // and still not counted as created.
  EXPECT_EQ(*desktop::dto::write_answer(*refused),
            R"({"created":0,"updated":0,"unchanged":0,"problems":[{"row":3,"column":"prix","problem":"amount"}]})");
  EXPECT_TRUE(desktop::catalogue(*books, settings)->items.empty());

  const std::string good = header + "LAIT;Lait;حليب;std;non;u;1;6130000000059;80;1\n";
  // The same text twice: the first run creates the product, the second recognises it and counts it
  // as unchanged, not as updated.
  EXPECT_EQ(*desktop::dto::write_answer(*desktop::import_catalogue(*books, settings, good)),
            R"({"created":1,"updated":0,"unchanged":0,"problems":[]})");
  EXPECT_EQ(*desktop::dto::write_answer(*desktop::import_catalogue(*books, settings, good)),
            R"({"created":0,"updated":0,"unchanged":1,"problems":[]})");

  // Another product with the milk's barcode: one problem at the row of that barcode.
  auto taken = desktop::import_catalogue(*books, settings,
                                         header + "EAU;Eau;ماء;std;non;u;1;;30;1\nEAU;;;;;pack;6;6130000000059;;\n");
  ASSERT_TRUE(taken);
  // The water's first line is row 2 and its pack, which carries the barcode, is row 3. Nothing is
  // created, though row 2 has no fault of its own.
  EXPECT_EQ(*desktop::dto::write_answer(*taken),
            R"({"created":0,"updated":0,"unchanged":0,"problems":[{"row":3,"column":"code_barre","problem":"barcodetaken"}]})");
}

}  // namespace
}  // namespace korvane_test
