// Product variants made from a model, and their families.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hub/catalogue.hpp"
#include "hub/variants.hpp"
#include "tests/hub/catalogue_support.hpp"

namespace hub {
namespace {

using testing::id7;
using testing::pid;
using variants::VariantRequest;
using variants::VariantRow;

// `n` Arabic letters, two bytes each.
std::string arabic(int n) {
  std::string out;
  // U+0643 takes two bytes in UTF-8, so 41 letters make 82 bytes. That tells a limit in characters
  // from one in bytes.
  for (int i = 0; i < n; ++i) out += "\u0643";
  return out;
}

// The fixture saves one model product with two levels, tiered prices, a barcode and a stock
// minimum, so a test can see which of these a variant takes over.
class Variants : public testing::BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    const auto dzd = *kernel::money::Currency::make("DZD", 2);
    catalogue::ProductRecord juice{model, "Jus", "عصير", "TVA9", false,
                                   {{"U", kernel::Qty{1000}}, {"C", kernel::Qty{6000}}}, {{"613", "U"}}};
    // Level U has two price tiers, from 1000 and from 12000 thousandths, and level C has one. The
    // 6000 is the stock minimum that the variants are later checked for.
    ASSERT_TRUE(catalogue::save_product(store(), juice,
                                        {{"U", {{kernel::Qty{1000}, {80, dzd}}, {kernel::Qty{12000}, {75, dzd}}}},
                                         {"C", {{kernel::Qty{1000}, {450, dzd}}}}},
                                        dzd, true, 6000, std::nullopt));
  }
  // value() throws when the read failed, so a broken read fails the test instead of passing as
  // some version.
  std::uint32_t version() { return catalogue::version(conn()).value(); }

  const kernel::ids::ProductId model = pid(1);
};

TEST_F(Variants, VariantsCopyTheModel) {
  const auto v0 = version();
  // The first request has no Arabic label and untidy spaces, the second has both labels.
  ASSERT_TRUE(variants::create(store(), model, {{"  Orange   sanguine ", "", pid(10)}, {"Pomme", " تفاح ", pid(11)}}));
  EXPECT_EQ(version(), v0 + 1) << "one move per call";

  auto orange = catalogue::read_product(conn(), pid(10)).value();
  ASSERT_TRUE(orange);
  // The variant's name is the model's name, a middle dot and the cleaned label. With no Arabic
  // label, the French one also completes the Arabic name.
  EXPECT_EQ(orange->name_fr, "Jus \u00b7 Orange sanguine");
  EXPECT_EQ(orange->name_ar, "عصير \u00b7 Orange sanguine");
  EXPECT_EQ(orange->vat, "TVA9");
  ASSERT_EQ(orange->levels.size(), 2u);
  EXPECT_EQ(orange->levels[1].code, "C");
  EXPECT_EQ(orange->levels[1].per.milli, 6000);
  // The model's barcode is not copied, as a code shared by several products would no longer tell
  // them apart.
  EXPECT_TRUE(orange->barcodes.empty());
  // A product's whole price list as one text, sorted by level and threshold, so that copied tiers
  // compare equal whatever order the rows were written in.
  auto prices = [&](std::uint32_t n) {
    return testing::text_of(conn(), "SELECT group_concat(level || min_milli || '=' || unit_minor || currency, ' ')"
                                    " FROM (SELECT * FROM prices WHERE product = '" + id7(n) + "' ORDER BY level, min_milli)");
  };
  EXPECT_EQ(prices(10), prices(1));
  EXPECT_EQ(count("SELECT min_milli FROM stock_minimums WHERE product = '" + id7(11) + "'"), 6000);

  // Made last but listed first among the variants: the model leads with empty labels, then its
  // variants follow by label and not by id or age.
  ASSERT_TRUE(variants::create(store(), model, {{"Abricot", "مشمش", pid(12)}}));
  EXPECT_EQ(variants::list(conn()).value(),
            (std::vector<VariantRow>{{model, model, "", ""},
                                     {pid(12), model, "Abricot", "مشمش"},
                                     {pid(10), model, "Orange sanguine", "Orange sanguine"},
                                     {pid(11), model, "Pomme", "تفاح"}}));
}

TEST_F(Variants, Refusals) {
  // This variant serves three cases below: its label is taken, it cannot be a model itself, and
  // its id is already a product.
  ASSERT_TRUE(variants::create(store(), model, {{"Pomme", "", pid(10)}}));
  const auto before = dump();
  const std::vector<VariantRequest> too_many(201, VariantRequest{"x", "", pid(20)});
  struct Case {
    const char* name;
    kernel::ids::ProductId model;
    std::vector<VariantRequest> requests;
    HubError error;
  };
  // Where two requests are given, the first is valid by itself and the second brings the refusal,
  // so an unchanged dump also shows that a call is applied whole or not at all. The family's
  // "Pomme" blocks "pOMME", since ASCII case is ignored.
  const Case cases[] = {
      {"no entry", model, {}, HubError::variants(VariantsError::Count)},
      {"201 entries", model, too_many, HubError::variants(VariantsError::Count)},
      {"blank French label", model, {{"  ", "", pid(20)}}, HubError::variants(VariantsError::Label)},
      {"41 characters", model, {{std::string(41, 'x'), "", pid(20)}}, HubError::variants(VariantsError::Label)},
      {"41 Arabic letters (82 bytes)", model, {{"Kiwi", arabic(41), pid(20)}}, HubError::variants(VariantsError::Label)},
      {"control character in the Arabic label", model, {{"Kiwi", "ك\u0085ي\u0007", pid(20)}},
       HubError::variants(VariantsError::Label)},
      {"labels differing only in ASCII case", model, {{"Kiwi", "", pid(20)}, {"KIWI", "", pid(21)}},
       HubError::variants(VariantsError::Exists)},
      {"label the family has", model, {{"Kiwi", "", pid(20)}, {"pOMME", "", pid(21)}},
       HubError::variants(VariantsError::Exists)},
      {"unknown model", pid(99), {{"Kiwi", "", pid(20)}}, HubError::variants(VariantsError::Model)},
      {"model that is a variant", pid(10), {{"Kiwi", "", pid(20)}}, HubError::variants(VariantsError::Model)},
      {"new id already a product", model, {{"Kiwi", "", pid(20)}, {"Mangue", "", pid(10)}}, HubError::conflict()},
  };
  for (const auto& c : cases) {
    auto done = variants::create(store(), c.model, c.requests);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), c.error) << c.name;
    // Compared after each case, so a stray write is reported under the case that made it.
    EXPECT_EQ(dump(), before) << c.name;
  }
  // Both labels sit exactly at the limit, the Arabic one with 80 bytes. The id pid(20) is still
  // free because none of the refused calls kept it.
  EXPECT_TRUE(variants::create(store(), model, {{std::string(40, 'x'), arabic(40), pid(20)}})) << "40 characters pass";
}

}  // namespace
}  // namespace hub
