// The import commands' checks before the books: session, role, then size.
#include <gtest/gtest.h>

#include "desktop/commands/imports.hpp"
#include "records/fingerprint.hpp"
#include "tests/desktop/commands/hub_fixture.hpp"

namespace korvane_test {
namespace {

// Going through the JSON library escapes the line breaks and quotes of a CSV text, so the
// arguments stay valid JSON.
std::string text_arg(const std::string& text) { return nlohmann::json{{"text", text}}.dump(); }

TEST(ImportCommands, RefuseInOrderLoginRoleThenSize) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  // With no session open this text breaks the size rule as well, so the answer "login" shows that
  // the session is looked at first.
  const std::string too_large(desktop::kMaxImportBytes + 1, 'x');
  for (const char* name : {"hub_import_catalogue", "hub_import_partners"}) {
    EXPECT_EQ(hub.call(name, text_arg(too_large)).text, "login") << name;
  }
  // Creating the owner also opens the owner's session: the calls up to the cashier's login need no
  // hub_login.
  ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
  auto cashier = hub.call("hub_add_staff", R"({"name":"Nadia","role":"cashier","pin":"9753","approverPin":"2468"})");
  ASSERT_TRUE(cashier.ok) << cashier.text;
  const std::string id = nlohmann::json::parse(cashier.text)["id"];
  for (const char* name : {"hub_import_catalogue", "hub_import_partners"}) {
    // The limit is exact: one byte over is refused before the body reads anything.
    auto over = hub.call(name, text_arg(too_large));
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.text, "too_large") << name;
    auto at_limit = hub.call(name, text_arg(std::string(desktop::kMaxImportBytes, 'x')));
    // At the limit the import itself succeeds; the unreadable content comes back as entries in the
    // answer's problems, not as a rejection.
    EXPECT_TRUE(at_limit.ok) << name << ": " << at_limit.text.substr(0, 200);
    EXPECT_NE(at_limit.text.find(R"("problems":[{)"), std::string::npos) << name;
  }
  // This login takes over from the owner's session with no logout between.
  ASSERT_TRUE(hub.call("hub_login", nlohmann::json{{"user", id}, {"pin", "9753"}}.dump()).ok);
  for (const char* name : {"hub_import_catalogue", "hub_import_partners"}) {
    EXPECT_EQ(hub.call(name, text_arg("")).text, "not_allowed") << name;
  }
  // The cashier is still logged in, yet the answer is not "not_allowed": a missing argument is
  // refused before the role is checked.
  EXPECT_EQ(hub.call("hub_import_catalogue", "{}").text,
            "invalid args `text` for command `hub_import_catalogue`: command hub_import_catalogue missing required key "
            "text");
}

// The catalogue answers for any role; the fingerprint is the one of the
// record written with an empty fingerprint.
TEST(ImportCommands, CatalogueOfAnImportAnswersACashier) {
  Hub hub;
  ASSERT_TRUE(hub.set_up());
  ASSERT_TRUE(hub.call("hub_create_owner", R"({"name":"Amina","pin":"2468"})").ok);
  // Three lines share one reference, so they make one product: the first gives its names and unit
  // price, the next two the pack of six at 450, then 420 from ten packs. The answer counts
  // products, hence created is 1.
  auto imported = hub.call(
      "hub_import_catalogue",
      text_arg("reference;nom_fr;nom_ar;tva;decimal;niveau;contenance;code_barre;prix;a_partir_de\n"
               "LAIT;Lait;حليب;std;non;u;1;;80;1\nLAIT;;;;;pack;6;;450;1\nLAIT;;;;;pack;6;;420;10\n"));
  ASSERT_TRUE(imported.ok) << imported.text;
  EXPECT_EQ(imported.text, R"({"created":1,"updated":0,"unchanged":0,"problems":[]})");
  auto cashier = hub.call("hub_add_staff", R"({"name":"Nadia","role":"cashier","pin":"9753","approverPin":"2468"})");
  const std::string id = nlohmann::json::parse(cashier.text)["id"];
  ASSERT_TRUE(hub.call("hub_login", nlohmann::json{{"user", id}, {"pin", "9753"}}.dump()).ok);

  auto listing = hub.call("hub_catalogue", "{}");
  ASSERT_TRUE(listing.ok) << listing.text;
  auto json = nlohmann::json::parse(listing.text);
  ASSERT_EQ(json["items"].size(), 1u);
  // Prices come back ordered by level, then by minimum: pack precedes u although the file gives u
  // first.
  EXPECT_EQ(json["items"][0]["prices"].dump(),
            R"([{"level":"pack","min":"1","unit":"450.00"},{"level":"pack","min":"10","unit":"420.00"},)"
            R"({"level":"u","min":"1","unit":"80.00"}])");
  const std::string fingerprint = json["fingerprint"];
  // The blanking is done on the answer's own text. Parsing and dumping it again could reorder the
  // keys, and the fingerprint depends on the exact bytes.
  std::string blank = listing.text;
  blank.replace(blank.find(fingerprint), fingerprint.size(), "");
  EXPECT_EQ(fingerprint, desktop::dto::content_fingerprint(blank));
}

}  // namespace
}  // namespace korvane_test
