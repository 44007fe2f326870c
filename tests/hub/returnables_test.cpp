// Returnable containers: types, links, manual moves and balances.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "hub/returnables.hpp"
#include "hub/sales.hpp"
#include "tests/hub/catalogue_support.hpp"

namespace hub {
namespace {

using returnables::ReturnableBalance;
using returnables::ReturnableLink;
using returnables::ReturnableMove;
using returnables::ReturnableRow;
using testing::id7;

// Short form for the expected errors in the tables of cases below.
HubError refused(ReturnableError e) { return HubError::returnable(e); }

// Gives each test two active container types, crate and bottle, two customers and a supplier, and
// a product p1 with a unit level and a case level of 12 units.
class Returnables : public testing::BooksTest {
 protected:
  void SetUp() override {
    BooksTest::SetUp();
    // The supplier is there to be refused: it is a partner, but not a customer.
    add_partner("c1", "customer");
    add_partner("c2", "customer");
    add_partner("f1", "supplier");
    run("INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES ('p1', 'Eau', 'ماء', 'N', 0);"
        "INSERT INTO product_levels (product, position, code, per_milli) VALUES ('p1', 0, 'U', 1000), ('p1', 1, 'C', 12000);");
    // Saving goes through the code under test, so a fault in save already stops the setup.
    ASSERT_TRUE(returnables::save(store(), {crate, "Casier", "صندوق", true}));
    ASSERT_TRUE(returnables::save(store(), {bottle, "Bouteille", "قارورة", true}));
  }

  ReturnableMove move(std::uint32_t n, std::int64_t qty, std::string note = "", std::string customer = "c1") {
    // The defaults make a valid move of crates for c1 on day 20000; a test then alters the one
    // field it is about.
    return ReturnableMove{id7(n), std::move(customer), crate, qty, std::move(note), 20000};
  }

  // Members are initialised before SetUp runs, so the setup can already use these ids.
  const std::string crate = id7(1);
  const std::string bottle = id7(2);
};

TEST_F(Returnables, SaveCleansNamesAndUpdatesInPlace) {
  const std::string id = id7(3);
  ASSERT_TRUE(returnables::save(store(), {id, "  Palette   bois ", " لوح ", true}));
  // The same id saved again changes the row and adds none: three rows remain, the two of the setup
  // and this one. Outer blanks go and inner runs shrink to one space.
  ASSERT_TRUE(returnables::save(store(), {id, "Palette  Europe", "لوح", false}));
  auto rows = returnables::list(conn()).value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name_fr, "Bouteille");  // by French name
  // The type is now inactive and is still listed.
  EXPECT_EQ(rows[2], (ReturnableRow{id, "Palette Europe", "لوح", false}));
}

TEST_F(Returnables, SaveRefusals) {
  struct Case {
    const char* name;
    ReturnableRow row;
    HubError error;
  };
  std::string long_ar;
  // Each letter takes two bytes in UTF-8, so the name has 81 characters in 162 bytes.
  for (int i = 0; i < 81; ++i) long_ar += "ب";
  // Each row has a single fault, so the error it gets can come from that alone. The zero-width
  // space is refused outright and not removed like a blank.
  const Case cases[] = {
      {"id not an id", {"crate", "Casier", "صندوق", true}, HubError(HubErrorKind::Corrupt)},
      {"French name blank", {id7(9), " \t ", "صندوق", true}, refused(ReturnableError::Name)},
      {"Arabic name 81 characters", {id7(9), "Casier", long_ar, true}, refused(ReturnableError::Name)},
      {"zero-width space", {id7(9), "Cas\u200Bier", "صندوق", true}, refused(ReturnableError::Name)},
      {"French name 81 characters", {id7(9), std::string(81, 'x'), "صندوق", true}, refused(ReturnableError::Name)},
  };
  for (const auto& c : cases) {
    auto done = returnables::save(store(), c.row);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), c.error) << c.name;
  }
  // Dropping two bytes removes exactly one letter and leaves 80 characters in 160 bytes. That this
  // passes shows the limit counts characters and not bytes.
  long_ar.resize(long_ar.size() - 2);
  EXPECT_TRUE(returnables::save(store(), {id7(9), std::string(80, 'x'), long_ar, true})) << "80 characters pass";
}

// adjust takes a signed quantity and books it as it is; give_back takes a positive count and books
// it as negative, so 5 is stored as -5 and -1 is refused. Both stop at 100000 and refuse zero.
TEST_F(Returnables, MoveQuantityBounds) {
  struct Case {
    const char* name;
    bool give_back;
    std::int64_t qty;
    std::optional<std::int64_t> booked;  // none: Returnable(Qty)
  };
  // The most negative 64-bit value has no positive counterpart, so a bound check that negated the
  // quantity first would overflow on it.
  const Case cases[] = {
      {"adjust 0", false, 0, std::nullopt},
      {"adjust 100001", false, 100001, std::nullopt},
      {"adjust -100001", false, -100001, std::nullopt},
      {"adjust most negative", false, std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {"adjust 100000", false, 100000, 100000},
      {"adjust -100000", false, -100000, -100000},
      {"give back 0", true, 0, std::nullopt},
      {"give back 100001", true, 100001, std::nullopt},
      {"give back -1", true, -1, std::nullopt},
      {"give back 5", true, 5, -5},
  };
  std::uint32_t n = 100;
  for (const auto& c : cases) {
    // A new id per case keeps a move from being taken for a resend. The note is filled because
    // adjust demands one.
    const auto m = move(++n, c.qty, "inventaire");
    auto done = c.give_back ? returnables::give_back(store(), m, "u1", 5) : returnables::adjust(store(), m, "u1", 5);
    if (!c.booked) {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error(), refused(ReturnableError::Qty)) << c.name;
      continue;
    }
    ASSERT_TRUE(done) << c.name << ": " << done.error();
    // Reads the stored row, as a sign turned the wrong way would still report success.
    EXPECT_EQ(count("SELECT qty FROM returnable_moves WHERE id = '" + m.id + "'"), *c.booked) << c.name;
  }
}

TEST_F(Returnables, Notes) {
  const std::string note200(200, 'n');
  struct Case {
    const char* name;
    bool give_back;
    std::string note;
    std::optional<std::string> stored;  // none: Returnable(Note)
  };
  // Length is judged after cleaning. 199 letters, a collapsed space and x make 201 and are
  // refused; 198 letters, a space and x make 200 and pass, though the raw text had 204. A blank
  // note is refused by adjust, while give_back stores it as empty text.
  const Case cases[] = {
      {"adjust needs a note", false, "   ", std::nullopt},
      {"give back without note", true, "   ", ""},
      {"201 characters after collapsing", true, note200.substr(0, 199) + "  x", std::nullopt},
      {"200 characters after collapsing", true, "  " + note200.substr(0, 198) + "   x", note200.substr(0, 198) + " x"},
      {"zero-width space", true, "ca\u200Bsse", std::nullopt},
      {"runs collapsed", false, " casse \t au  dépôt ", "casse au dépôt"},
  };
  std::uint32_t n = 200;
  for (const auto& c : cases) {
    // Quantity 2 is within bounds for both calls, so the note is the only thing that can be
    // refused.
    const auto m = move(++n, 2, c.note);
    auto done = c.give_back ? returnables::give_back(store(), m, "", 1) : returnables::adjust(store(), m, "", 1);
    if (!c.stored) {
      ASSERT_FALSE(done) << c.name;
      EXPECT_EQ(done.error(), refused(ReturnableError::Note)) << c.name;
      continue;
    }
    ASSERT_TRUE(done) << c.name << ": " << done.error();
    EXPECT_EQ(testing::text_of(conn(), "SELECT note FROM returnable_moves WHERE id = '" + m.id + "'"), *c.stored)
        << c.name;
  }
}

TEST_F(Returnables, MoveRefusalsLeaveTheBooksAlone) {
  // Retired before the cases run, so the last one shows that a customer can still bring back a
  // container no longer in use.
  run("UPDATE returnables SET active = 0 WHERE id = '" + bottle + "'");
  auto unknown = move(301, 2);
  unknown.returnable = id7(77);
  auto retired = move(302, 2);
  retired.returnable = bottle;
  struct Case {
    const char* name;
    ReturnableMove move;
    std::optional<HubError> error;
  };
  // The partner f1 exists but is a supplier, and "zz" does not exist; both give the same Customer
  // error.
  const Case cases[] = {
      {"move id not an id", {"cmd-1", "c1", crate, 2, "", 1}, HubError(HubErrorKind::Corrupt)},
      {"unknown container", unknown, refused(ReturnableError::Unknown)},
      {"supplier", move(303, 2, "", "f1"), refused(ReturnableError::Customer)},
      {"no such partner", move(304, 2, "", "zz"), refused(ReturnableError::Customer)},
      {"retired container accepted", retired, std::nullopt},
  };
  for (const auto& c : cases) {
    // Taken anew for each case, so a difference points to the call just made.
    const auto before = dump();
    auto done = returnables::give_back(store(), c.move, "u1", 7);
    if (!c.error) {
      // An accepted move does write rows, so its case skips the comparison of the books.
      EXPECT_TRUE(done) << c.name;
      continue;
    }
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), *c.error) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
}

TEST_F(Returnables, ResentCommandReplaysAndOtherContentConflicts) {
  // The spaces in the note matter: the resend below has the cleaned form and must still count as
  // the same content.
  const auto m = move(400, 3, "  retour  client ");
  ASSERT_TRUE(returnables::give_back(store(), m, "u1", 10));
  const auto after_first = dump();
  auto again = m;
  again.note = "retour client";  // the same once cleaned
  // User and time differ too, yet the call is a replay: neither belongs to the content compared.
  // The unchanged dump shows that the first user and time stay.
  EXPECT_TRUE(returnables::give_back(store(), again, "u2", 99));
  EXPECT_EQ(dump(), after_first);

  auto other = m;
  // Same id with another quantity: a conflict, and the first booking stays as it was.
  other.qty = 4;
  auto done = returnables::give_back(store(), other, "u1", 10);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), HubError::conflict());
  EXPECT_EQ(dump(), after_first);

  EXPECT_EQ(testing::text_of(conn(), "SELECT key FROM journal WHERE fact IS NOT NULL"),
            "fact:returnable_move:" + m.id + "#1");
  // The day comes from the move, while user and time come from the call. The source is null
  // because no sale stands behind a manual move.
  EXPECT_EQ(testing::text_of(conn(), "SELECT by_user || '|' || at_ms || '|' || day || '|' || (source IS NULL)"
                                     " FROM returnable_moves"),
            "u1|10|20000|1");
}

// A balance is the sum of the signed moves for one customer and one container. Zero sums are left
// out, but negative ones stay: a customer may have brought back more than the books say was lent.
TEST_F(Returnables, BalancesSumPerCustomerAndTypeAndDropZeros) {
  ASSERT_TRUE(returnables::adjust(store(), move(501, 5, "livré"), "", 1));
  ASSERT_TRUE(returnables::give_back(store(), move(502, 5), "", 1));  // c1's crates back to zero
  auto b = move(503, 7, "livré");
  b.returnable = bottle;
  ASSERT_TRUE(returnables::adjust(store(), b, "", 1));
  ASSERT_TRUE(returnables::adjust(store(), move(504, 2, "livré", "c2"), "", 1));
  // 2 lent less 3 brought back leaves -1.
  ASSERT_TRUE(returnables::give_back(store(), move(505, 3, "", "c2"), "", 1));

  // With no customer given the list covers all of them; c1's crates are missing from it because 5
  // - 5 is zero.
  EXPECT_EQ(returnables::balances(conn(), std::nullopt).value(),
            (std::vector<ReturnableBalance>{{"c1", bottle, 7}, {"c2", crate, -1}}));
  EXPECT_EQ(returnables::balances(conn(), std::string("c2")).value(),
            (std::vector<ReturnableBalance>{{"c2", crate, -1}}));
  // An unknown customer gives an empty list and no error.
  EXPECT_TRUE(returnables::balances(conn(), std::string("c9")).value().empty());
}

TEST_F(Returnables, LinksAreReplacedWhole) {
  ASSERT_TRUE(returnables::save_links(store(), "p1", {{"C", crate, 1}, {"C", bottle, 12}, {"U", bottle, 1}}));
  // The U link of the first save is gone, since the new list replaces the old one whole. Bottles
  // per C come twice and the later 12 wins over 6. The crate comes back first although a bottle
  // was given first, so the reading order is not that of the input.
  ASSERT_TRUE(returnables::save_links(store(), "p1", {{"C", bottle, 6}, {"C", crate, 1}, {"C", bottle, 12}}));
  EXPECT_EQ(returnables::links_of(conn(), "p1").value(),
            (std::vector<ReturnableLink>{{"C", crate, 1}, {"C", bottle, 12}}))
      << "the second link of one level and container replaces the first one's per";
  // An empty list is valid and clears the links of the product.
  ASSERT_TRUE(returnables::save_links(store(), "p1", {}));
  EXPECT_TRUE(returnables::links_of(conn(), "p1").value().empty());
}

TEST_F(Returnables, LinkRefusalsRollTheDeletionBack) {
  // The link that each refused save has to leave in place; without it a deletion that was not
  // undone would go unnoticed.
  ASSERT_TRUE(returnables::save_links(store(), "p1", {{"C", crate, 1}}));
  const auto before = dump();
  struct Case {
    const char* name;
    std::vector<ReturnableLink> links;
    ReturnableError error;
  };
  // Level codes are compared with their case, so "c" is not "C". The third row has both a bad
  // count and a bad level, and the count is reported. In the last row the first link is good, and
  // it must not remain after the second is refused.
  const Case cases[] = {
      {"per 0", {{"U", crate, 0}}, ReturnableError::Qty},
      {"per 100001", {{"U", crate, 100001}}, ReturnableError::Qty},
      {"per checked before the level", {{"X", crate, 0}}, ReturnableError::Qty},
      {"level the product lacks", {{"X", crate, 1}}, ReturnableError::Level},
      {"level of another case", {{"c", crate, 1}}, ReturnableError::Level},
      {"unknown container", {{"U", id7(88), 1}}, ReturnableError::Unknown},
      {"a good link then a bad one", {{"U", crate, 1}, {"U", bottle, -2}}, ReturnableError::Qty},
  };
  for (const auto& c : cases) {
    auto done = returnables::save_links(store(), "p1", c.links);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), refused(c.error)) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
  run("UPDATE returnables SET active = 0 WHERE id = '" + bottle + "'");
  // Uses the highest count allowed, 100000, as well.
  EXPECT_TRUE(returnables::save_links(store(), "p1", {{"U", bottle, 100000}})) << "a retired type may be linked";
}

// Adds a product with a proper id, which a priced line needs and 'p1' is not, and books sales of
// it. One case of the product lends 1 crate and 12 bottles.
class SaleContainers : public Returnables {
 protected:
  void SetUp() override {
    Returnables::SetUp();
    // The level quantities are in thousandths: B is one unit and C is twelve.
    run("INSERT INTO products (id, name_fr, name_ar, vat, decimal) VALUES ('" + product.to_string() +
        "', 'Limonade', 'ليموناضة', 'N', 0);"
        "INSERT INTO product_levels (product, position, code, per_milli) VALUES ('" + product.to_string() +
        "', 0, 'B', 1000), ('" + product.to_string() + "', 1, 'C', 12000);");
    ASSERT_TRUE(returnables::save_links(store(), product.to_string(), {{"C", crate, 1}, {"C", bottle, 12}}));
  }

  // A sale to c1's partner id with one priced line per count, all of level C.
  SaleRecord sale(std::vector<std::int64_t> counts, bool with_customer = true) {
    const kernel::money::Currency dzd = *kernel::money::Currency::make("DZD", 2);
    // The record starts with an empty pricing rather than none, so the loop below can add lines to
    // it. The customer stays unset unless asked for.
    SaleRecord record{{}, document.bytes(), "S1", kernel::day::Day{20100}, {}, {0, dzd}, std::nullopt, {}, {}, SalePricing{}};
    if (with_customer) record.customer = customer.bytes();
    for (const auto count : counts) {
      // Counts are thousandths of a case: 3000 is three cases and 2500 is two and a half.
      record.pricing->priced.push_back(
          counter_sale::PricedLine{product, "C", kernel::Qty{count}, {100, dzd}, {100, dzd}, "N"});
    }
    return record;
  }

  HubResult<void> book(const SaleRecord& record) {
    // book_sale is run inside a transaction opened here, as one part of a larger booking. An error
    // returns before the commit, so the moves written until then are not kept.
    auto tx = begin_immediate(store());
    if (!tx) return tl::unexpected(tx.error());
    if (auto done = returnables::book_sale(store(), record); !done) return done;
    if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
    return {};
  }

  std::string moves() {
    // The inner select fixes the order by id before the rows are joined into one text.
    // group_concat over no rows is NULL, which COALESCE turns into the empty text the tests
    // compare with.
    return testing::text_of(conn(),
                            "SELECT COALESCE(group_concat(id || ' ' || qty || ' ' || customer || ' ' || source || ' ' ||"
                            " day || ' ' || at_ms || ' [' || by_user || note || ']', '; '), '')"
                            " FROM (SELECT * FROM returnable_moves ORDER BY id)");
  }

  // Dereferenced at once, so id7 must give texts that parse.
  const kernel::ids::ProductId product = *kernel::ids::ProductId::parse(id7(60));
  const kernel::Id<void> document = *kernel::Id<void>::parse(id7(70));
  const kernel::Id<void> customer = *kernel::Id<void>::parse(id7(80));
};

TEST_F(SaleContainers, WholeLinesBookTheirLinkedContainers) {
  // 3 cases book 3 crates and 36 bottles; 2.5 cases nothing; line 2 is 1 case.
  ASSERT_TRUE(book(sale({3000, 2500, 1000})));
  const std::string doc = document.to_string();
  const std::string who = customer.to_string();
  // Day 20100 comes from the sale; the time is 0, and user and note are empty for moves that a
  // sale books.
  const std::string tail = " " + who + " " + doc + " 20100 0 []";
  // A move id is made of document, line and container. Lines are counted from 0 with skipped ones
  // included, so the third line has number 2. Bottles are 3 x 12 = 36 and 1 x 12 = 12.
  EXPECT_EQ(moves(), doc + ":0:" + crate + " 3" + tail + "; " + doc + ":0:" + bottle + " 36" + tail + "; " + doc +
                         ":2:" + crate + " 1" + tail + "; " + doc + ":2:" + bottle + " 12" + tail);
  // of_source adds up the lines of a document: 3 + 1 crates and 36 + 12 bottles.
  EXPECT_EQ(returnables::of_source(conn(), doc).value(),
            (std::vector<std::tuple<std::string, std::int64_t>>{{crate, 4}, {bottle, 48}}));
  // Two booked lines with two containers each make four moves, each with its own journal entry.
  EXPECT_EQ(count("SELECT COUNT(*) FROM journal WHERE fact LIKE 'returnable_move:%'"), 4);
}

// A crate goes with a case whatever the case cost: the free cases' crates
// are booked after the priced lines, a fractional free count books nothing.
TEST_F(SaleContainers, FreeCasesLendTheirCratesToo) {
  // Ten paid cases, to which one free case and half a free case are added.
  SaleRecord record = sale({10000});
  record.pricing->free = {counter_sale::FreeLine{product, "C", kernel::Qty{1000}},
                          counter_sale::FreeLine{product, "C", kernel::Qty{500}}};
  ASSERT_TRUE(book(record));
  // 10 + 1 = 11 crates and 11 x 12 = 132 bottles; the half case adds none.
  EXPECT_EQ(returnables::of_source(conn(), document.to_string()).value(),
            (std::vector<std::tuple<std::string, std::int64_t>>{{crate, 11}, {bottle, 132}}));
  // Line numbers run on from the priced lines: with one of those, number 0, the first free line is
  // number 1.
  const std::string free_crate = document.to_string() + ":1:" + crate;
  EXPECT_EQ(count("SELECT COUNT(*) FROM returnable_moves WHERE id = '" + free_crate + "' AND qty = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM journal WHERE fact = 'returnable_move:" + free_crate + "'"), 1);
}

TEST_F(SaleContainers, SalesThatBookNothing) {
  struct Case {
    const char* name;
    SaleRecord sale;
  };
  auto no_pricing = sale({3000});
  // Takes the pricing away altogether, which is not the same as the last case, where a pricing
  // exists but has no lines.
  no_pricing.pricing.reset();
  const Case cases[] = {
      {"no customer", sale({3000}, false)},
      {"no pricing", no_pricing},
      {"only fractional counts", sale({2500, 500})},
      {"no priced line", sale({})},
  };
  // The cases can share one document id because none of them leaves a move behind.
  for (const auto& c : cases) {
    ASSERT_TRUE(book(c.sale)) << c.name;
    EXPECT_EQ(moves(), "") << c.name;
  }
  // The link to the bottle stays in place; the sale passes over it because the type is retired and
  // books only the 2 crates.
  run("UPDATE returnables SET active = 0 WHERE id = '" + bottle + "'");
  ASSERT_TRUE(book(sale({2000})));
  EXPECT_EQ(returnables::of_source(conn(), document.to_string()).value(),
            (std::vector<std::tuple<std::string, std::int64_t>>{{crate, 2}}))
      << "a retired container is not booked";
}

TEST_F(SaleContainers, CountBeyond64BitsIsOverflow) {
  // The highest count a link allows, to make the product below as large as possible.
  ASSERT_TRUE(returnables::save_links(store(), product.to_string(), {{"C", crate, 100000}}));
  const auto before = dump();
  // The count itself fits in 64 bits and is a whole 9,000,000,000,000,000 cases. Times 100000
  // crates per case that is 9 x 10^20, far above the signed maximum of about 9.2 x 10^18, so the
  // multiplication has to be checked.
  auto done = book(sale({9'000'000'000'000'000'000}));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), HubError(HubErrorKind::Overflow));
  // Nothing of the failed sale may remain, since the transaction was not committed.
  EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace hub
