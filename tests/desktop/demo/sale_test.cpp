// The demo scenario's fixed data and one demo sale through the counter session.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/commands/catalogue.hpp"
#include "desktop/commands/drawer.hpp"
#include "desktop/commands/partners.hpp"
#include "desktop/commands/staff.hpp"
#include "desktop/demo/data.hpp"
#include "desktop/demo/rebuild.hpp"
#include "desktop/demo/sale.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "records/settings_file.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace {

using hub::testing::TempDir;

// getline drops the newline it stops at, so text that ends in one gives no empty last entry:
// "a\nb\n" gives two lines. A '\r' would stay on the end of its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DemoData, CatalogueTextHasOneLinePerBreak) {
  const std::string text = desktop::demo::catalogue_csv();
  EXPECT_EQ(text.find('\r'), std::string::npos);
  ASSERT_EQ(text.back(), '\n');
  const auto lines = lines_of(text);
  // The header plus 28 price rows. The check is fatal because the table below indexes up to 28,
  // which a shorter list would not hold.
  ASSERT_EQ(lines.size(), 29u);
  struct Row {
    std::size_t index;
    const char* line;
  };
  // Each row pins one shape of the text: an empty barcode keeps its separators, prices take a
  // space for thousands and a comma for decimals, and OLIV1 alone here has decimal set to "oui",
  // which the 1.5 sale in OutcomesOfOneSale depends on.
  const Row rows[] = {
      {0, "reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de"},
      {1, "COUS1;Couscous moyen 1 kg;كسكس متوسط 1 كغ;std;non;paquet;1;6139990000011;140,00;1"},
      {3, "COUS1;Couscous moyen 1 kg;كسكس متوسط 1 كغ;std;non;carton;12;;1 560,00;10"},
      {26, "OLIV1;Olives vertes au kilo;زيتون أخضر بالكيلو;std;oui;kg;1;6139990000233;650,00;1"},
      {28, "BISC1;Biscuits secs 200 g;بسكويت 200 غ;std;non;carton;36;6139990000257;2 050,00;1"},
  };
  for (const auto& row : rows) EXPECT_EQ(lines[row.index], row.line) << "line " << row.index;
}

TEST(DemoData, EveryBasketBarcodeIsInTheCatalogueOrTheSeed) {
  std::vector<std::string_view> known{"6130000000011", "6130000000028", "6130000000035", "6130000000042"};
  for (const auto& product : desktop::demo::demo_products()) {
    for (const auto& level : product.levels) known.push_back(level.barcode);
  }
  // A barcode missing from both sources would end a demo checkout with the scan error that
  // OutcomesOfOneSale shows. The check is not fatal, so one run names every missing barcode.
  for (const auto& basket : desktop::demo::demo_baskets()) {
    for (const auto& line : basket) {
      EXPECT_NE(std::find(known.begin(), known.end(), line.barcode), known.end()) << line.barcode;
    }
  }
}

// Demo books with the seed and the demo catalogue, an owner and an open
// drawer: what the week of sales starts from.
class DemoSale : public ::testing::Test {
 protected:
  // rebuild has to come first, since the directory starts empty and the settings and the store are
  // read from it afterwards. A fatal failure here makes gtest skip the test body, so tests may use
  // books_ without checking it.
  void SetUp() override {
    ASSERT_TRUE(desktop::demo::rebuild(dir_.path())) << "rebuild";
    auto config = desktop::load_config(dir_.path() / "hub-config.json", [] { return std::string(); });
    ASSERT_TRUE(config);
    settings_ = *config;
    auto opened = hub::open_store(dir_.path() / "hub.sqlite");
    ASSERT_TRUE(opened);
    books_.emplace(std::move(*opened));
    // Whole seconds, the unit of at_secs and now_secs; the division drops the milliseconds. It is
    // read once, so the sales of one test share an instant.
    now_secs_ = desktop::system_clock().now_unix_ms() / 1000;
  }

  // A sale made at the present moment, with at_secs equal to now_secs. Customer and transfer keep
  // their defaults until a test sets them, and each call draws a fresh command id, so no two sales
  // share one.
  desktop::demo::DemoSale sale(std::vector<desktop::demo::BasketLine> lines) {
    desktop::demo::DemoSale s;
    s.lines = std::move(lines);
    s.at_secs = now_secs_;
    s.now_secs = now_secs_;
    s.command = ids_.next();
    return s;
  }

  // Counts through a connection of its own rather than books_, so only sales that were committed
  // to the file are seen.
  std::int64_t sales() {
    auto conn = hub::testing::raw_open(dir_.path() / "hub.sqlite");
    return hub::testing::int_of(conn, "SELECT count(*) FROM documents WHERE kind = 'sale'");
  }

  // Looks the partner up by exact name, under a session built from the first staff member with the
  // role "owner" written in by hand. An unknown name gives an empty string, which the caller has
  // to check.
  std::string customer(std::string_view name) {
    auto owner = desktop::staff(*books_);
    std::optional<desktop::Session> session = desktop::Session{(*owner)[0].id, (*owner)[0].name, "owner"};
    auto rows = desktop::partners(*books_, settings_, session, "customer");
    for (const auto& row : *rows) {
      if (row.name == name) return row.id;
    }
    return {};
  }

  // Members are destroyed in reverse order, so the store in books_ goes before the directory that
  // holds its file. Keep dir_ declared first.
  TempDir dir_;
  desktop::HubConfig settings_;
  std::optional<hub::Store> books_;
  std::int64_t now_secs_ = 0;
  desktop::CommandIds ids_{desktop::system_clock(), desktop::system_random()};
};

TEST_F(DemoSale, OutcomesOfOneSale) {
  // The rebuilt books may already hold sales, so the test compares with this count rather than
  // with zero.
  const std::int64_t before = sales();

  // Sold by weight: the decimal count stays as it is.
  auto olives = desktop::demo::checkout(*books_, settings_, sale({{"6139990000233", "1.5"}}));
  // checkout answers on two levels: the outer result tells whether an error stopped it, the inner
  // bool whether a sale was posted.
  ASSERT_TRUE(olives) << olives.error();
  EXPECT_TRUE(*olives);
  EXPECT_EQ(sales(), before + 1);

  // On account beyond the customer's limit: skipped, not an error.
  auto over = sale({{"6139990000028", "2"}});
  over.customer = customer("Supérette Nour");
  // Without this check a renamed customer would give an empty id, and the result below would no
  // longer be about the credit limit.
  ASSERT_FALSE(over.customer->empty());
  auto refused = desktop::demo::checkout(*books_, settings_, over);
  ASSERT_TRUE(refused) << refused.error();
  EXPECT_FALSE(*refused);

  // An empty basket gives no checkout: not posted, no error.
  auto empty = desktop::demo::checkout(*books_, settings_, sale({}));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_FALSE(*empty);

  // A barcode the snapshot does not hold stops with the session's answer.
  auto unknown = desktop::demo::checkout(*books_, settings_, sale({{"2000000000008", "1"}}));
  ASSERT_FALSE(unknown);
  // rfind with position 0 tests for a prefix. The error names the step, then the barcode, then the
  // session's JSON answer.
  EXPECT_EQ(unknown.error().rfind("scan 2000000000008: {", 0), 0u) << unknown.error();
  EXPECT_NE(unknown.error().find("unknown_barcode"), std::string::npos) << unknown.error();

  // A fractional count on a product counted in whole units.
  auto fraction = desktop::demo::checkout(*books_, settings_, sale({{"6139990000011", "1.5"}}));
  ASSERT_FALSE(fraction);
  // The "count" prefix shows that the scan itself passed and that the quantity was what got
  // refused.
  EXPECT_EQ(fraction.error().rfind("count 6139990000011: {", 0), 0u) << fraction.error();

  // Of the five attempts only the olives added a document; neither the two skips nor the two
  // errors left one behind.
  EXPECT_EQ(sales(), before + 1);
}

TEST_F(DemoSale, TransferCarriesTheSaleInstant) {
  auto paid = sale({{"6139990000172", "2"}});
  paid.transfer = true;
  ASSERT_TRUE(desktop::demo::checkout(*books_, settings_, paid));
  auto conn = hub::testing::raw_open(dir_.path() / "hub.sqlite");
  // The reference is "VIR-" followed by at_secs, so a sale at 1700000000 is stored as
  // VIR-1700000000. Matching on it ties the payment to this sale and not to another transfer in
  // the books.
  EXPECT_EQ(hub::testing::int_of(conn, "SELECT count(*) FROM payments WHERE method = 'transfer' AND reference = 'VIR-" +
                                           std::to_string(paid.at_secs) + "'"),
            1);
}

}  // namespace
