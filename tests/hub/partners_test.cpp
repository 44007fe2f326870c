// Partners: the field checks of a save, what is stored, the reads and the import.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hub/opening.hpp"
#include "hub/partners.hpp"
#include "tests/hub/accounts_support.hpp"

namespace hub {
namespace {

using partners::CashOnly;
using partners::Limit;
using partners::PartnerKind;
using partners::PartnerRecord;
using partners::Unlimited;
using testing::id7;
using testing::money;

// Limits on text are tested by character, not by byte: 120 copies of a two-byte Arabic letter make
// 240 bytes and still pass as a name of 120. A count of zero gives an empty string.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The tests write through partners::set_terms or partners::import and then look at the result in
// two ways: through the partners reads, and with SQL on the same books through conn(). The second
// way shows columns the reads don't return, such as created_ms, and proves that a refused write
// left nothing behind.
class PartnersTest : public testing::AccountsTest {};

// The failure of a write, none for success.
std::optional<HubError> failure(const HubResult<void>& r) {
  if (r) return std::nullopt;
  return r.error();
}

// A save checks the id first, then the name, the terms and last the identifiers, and reports the
// first failure. Three rows break two rules at once to fix that order: a bad id with an empty name
// gives Id, an empty name with a limit of -1 gives Name, and a limit of -1 with a 41-character
// phone gives Terms.
TEST_F(PartnersTest, SaveChecksInOrder) {
  const std::optional<HubError> ok;
  const auto refused = [](PartnerError e) { return std::optional<HubError>(HubError::partner(e)); };
  struct Case {
    const char* label;
    // Applied to a valid customer, so whatever the save refuses comes from this change.
    std::function<void(PartnerRecord&)> change;
    std::optional<HubError> want;
  };
  // Lengths are measured after cleaning: 40 digits with two spaces before and a newline after are
  // 43 characters, yet pass as a phone of 40. Invisible characters such as U+200B are refused, not
  // removed. A customer may have a limit of zero, but a supplier must be cash only.
  const Case cases[] = {
      {"plain customer", [](PartnerRecord&) {}, ok},
      {"upper-case hex id", [](PartnerRecord& r) { r.id = "0190F5C2-7B1E-7A3C-8D4E-000000000001"; }, refused(PartnerError::Id)},
      {"version-4 id", [](PartnerRecord& r) { r.id = "0190f5c2-7b1e-4a3c-8d4e-000000000001"; }, refused(PartnerError::Id)},
      {"bad variant", [](PartnerRecord& r) { r.id = "0190f5c2-7b1e-7a3c-cd4e-000000000001"; }, refused(PartnerError::Id)},
      {"id checked before name", [](PartnerRecord& r) { r.id = "x"; r.name = ""; }, refused(PartnerError::Id)},
      {"name of spaces and tabs", [](PartnerRecord& r) { r.name = " \t \u3000"; }, refused(PartnerError::Name)},
      {"120 Arabic letters", [](PartnerRecord& r) { r.name = repeat("\u0628", 120); }, ok},
      {"121 Arabic letters", [](PartnerRecord& r) { r.name = repeat("\u0628", 121); }, refused(PartnerError::Name)},
      {"name with a zero-width space", [](PartnerRecord& r) { r.name = "Sarl\u200b Nour"; }, refused(PartnerError::Name)},
      {"name checked before terms", [](PartnerRecord& r) { r.name = ""; r.terms = Limit{money(-1)}; }, refused(PartnerError::Name)},
      {"customer limit of zero", [](PartnerRecord& r) { r.terms = Limit{money(0)}; }, ok},
      {"customer negative limit", [](PartnerRecord& r) { r.terms = Limit{money(-1)}; }, refused(PartnerError::Terms)},
      {"customer cash only", [](PartnerRecord& r) { r.terms = CashOnly{}; }, ok},
      {"supplier unlimited", [](PartnerRecord& r) { r.kind = PartnerKind::supplier; }, refused(PartnerError::Terms)},
      {"supplier with a limit", [](PartnerRecord& r) { r.kind = PartnerKind::supplier; r.terms = Limit{money(5)}; }, refused(PartnerError::Terms)},
      {"supplier cash only", [](PartnerRecord& r) { r.kind = PartnerKind::supplier; r.terms = CashOnly{}; }, ok},
      {"terms checked before identifiers", [](PartnerRecord& r) { r.terms = Limit{money(-1)}; r.phone = repeat("1", 41); }, refused(PartnerError::Terms)},
      {"phone of 40", [](PartnerRecord& r) { r.phone = repeat("1", 40); }, ok},
      {"phone of 41", [](PartnerRecord& r) { r.phone = repeat("1", 41); }, refused(PartnerError::Identifier)},
      {"phone of 40 after cleaning", [](PartnerRecord& r) { r.phone = "  " + repeat("1", 40) + "\n"; }, ok},
      {"address of 200", [](PartnerRecord& r) { r.address = repeat("\u0645", 200); }, ok},
      {"address of 201", [](PartnerRecord& r) { r.address = repeat("a", 201); }, refused(PartnerError::Identifier)},
      {"nif with U+200B", [](PartnerRecord& r) { r.nif = "0001\u200b2"; }, refused(PartnerError::Identifier)},
      {"nis of 41", [](PartnerRecord& r) { r.nis = repeat("9", 41); }, refused(PartnerError::Identifier)},
      {"rc with a bidi override", [](PartnerRecord& r) { r.rc = "16/00\u202e"; }, refused(PartnerError::Identifier)},
      {"ai with a byte-order mark", [](PartnerRecord& r) { r.ai = "\ufeff1"; }, refused(PartnerError::Identifier)},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new number for each case keeps the supplier rows from meeting a customer already stored
    // under the same id, which would fail with Kind instead of the expected result.
    PartnerRecord record = customer(++n, "Sarl Nour");
    c.change(record);
    const std::string before = testing::content_dump(conn());
    EXPECT_EQ(failure(partners::set_terms(*store, record, 1000)), c.want) << c.label;
    // Accepted saves do change the books, so just the refused ones are compared with the dump.
    // That dump also holds the partners accepted by earlier cases, which must survive as they
    // were.
    if (c.want) {
      EXPECT_EQ(testing::content_dump(conn()), before) << c.label;
    }
  }
}

// Cleaning trims both ends and turns each run of white space into one space. Tabs, newlines and
// the no-break space count as white space, so "12 rue\nDidouche" is stored as "12 rue Didouche".
TEST_F(PartnersTest, StoredCleanedAndReadBack) {
  PartnerRecord record = customer(1, "  Sarl \t El   Baraka\u00a0 ");
  record.terms = Limit{money(5000000)};
  record.phone = " 0555  12 34 56 ";
  record.address = "12 rue\nDidouche";
  record.nif = " 000016001234567 ";
  save(record);
  // Joining with || gives NULL as soon as one column is NULL, so this also shows that each column
  // named here is filled. The limit is kept as 5000000 minor units with exponent 2, which is
  // 50000.00 DZD.
  EXPECT_EQ(testing::text_of(conn(), "SELECT name || '|' || phone || '|' || address || '|' || nif || '|' || terms || '|'"
                                     " || limit_minor || '|' || currency || '|' || exponent || '|' || created_ms FROM partners"),
            "Sarl El Baraka|0555 12 34 56|12 rue Didouche|000016001234567|limit|5000000|DZD|2|1000");

  // Starts as a copy of what was saved, so the fields not replaced below must come back unchanged.
  PartnerRecord want = record;
  want.name = "Sarl El Baraka";
  want.phone = "0555 12 34 56";
  want.address = "12 rue Didouche";
  want.nif = "000016001234567";
  EXPECT_EQ(partners::by_id(*store, id7(1)).value(), want);
  // An unknown id is a successful read of nothing, not an error.
  EXPECT_EQ(partners::by_id(*store, id7(2)).value(), std::nullopt);
  // The id must match exactly.
  EXPECT_EQ(partners::by_id(*store, "0190F5C2-7B1E-7A3C-8D4E-000000000001").value(), std::nullopt);
}

TEST_F(PartnersTest, ResaveKeepsKindAndCreationReplacesTheRest) {
  PartnerRecord record = customer(1, "Ancien");
  record.phone = "021 00 00 00";
  record.terms = Limit{money(100)};
  save(record);

  // The same id as the stored customer but the other kind. The save must fail and leave the name,
  // phone and limit of the first save in place.
  PartnerRecord as_supplier = supplier(1, "Autre");
  const std::string before = testing::content_dump(conn());
  EXPECT_EQ(failure(partners::set_terms(*store, as_supplier, 2000)), HubError::partner(PartnerError::Kind));
  EXPECT_EQ(testing::content_dump(conn()), before);

  // This record has no phone and no limit. A save replaces the whole record apart from the
  // creation time, so fields left empty erase what was stored instead of keeping it.
  PartnerRecord again = customer(1, "Nouveau");
  again.active = false;
  ASSERT_TRUE(partners::set_terms(*store, again, 5000));
  EXPECT_EQ(partners::by_id(*store, id7(1)).value(), again);  // phone emptied, limit gone, retired
  // Saved at 5000, but created_ms stays at the 1000 of the first save. Each IS NULL gives 1, so
  // "111" means that amount, currency and exponent were all cleared with the limit.
  EXPECT_EQ(testing::text_of(conn(), "SELECT kind || '|' || created_ms || '|' || (limit_minor IS NULL) || (currency IS NULL)"
                                     " || (exponent IS NULL) FROM partners"),
            "customer|1000|111");
}

// Names sort without regard to case: by bytes, "Beta" would come before "alpha". Equal names sort
// by id, so Beta#2 precedes Beta#4 although it was saved later. Retired partners stay in the list.
TEST_F(PartnersTest, ListByKindInNameOrder) {
  save(customer(5, "gamma"));
  save(customer(4, "Beta"));
  save(customer(3, "alpha"));
  save(customer(2, "Beta"));
  save(supplier(1, "Aardvark"));
  PartnerRecord retired = customer(6, "delta");
  retired.active = false;
  save(retired);

  std::vector<std::string> got;
  const auto listed = partners::list(*store, PartnerKind::customer).value();
  // A UUID text has 36 characters, so substr(35) is its last digit, enough to tell the two
  // partners named Beta apart.
  for (const auto& p : listed) got.push_back(p.name + "#" + p.id.substr(35));
  EXPECT_EQ(got, (std::vector<std::string>{"alpha#3", "Beta#2", "Beta#4", "delta#6", "gamma#5"}));
  EXPECT_EQ(partners::list(*store, PartnerKind::supplier).value().size(), 1u);
}

TEST_F(PartnersTest, UnreadableRowsAreCorrupt) {
  save(customer(1, "Bon"));
  const auto corrupt = HubError(HubErrorKind::Corrupt);
  struct Case {
    const char* label;
    const char* set;
  };
  // Each case sets all four terms columns, so nothing carries over from the case before. Exponent
  // 256 would become 0 if it were cut to eight bits before the range check, and the row would then
  // look valid.
  const Case cases[] = {
      {"limit without amount", "terms = 'limit', limit_minor = NULL, currency = 'DZD', exponent = 2"},
      {"limit without currency", "terms = 'limit', limit_minor = 5, currency = NULL, exponent = 2"},
      {"limit in a lower-case currency", "terms = 'limit', limit_minor = 5, currency = 'dzd', exponent = 2"},
      {"limit with exponent 4", "terms = 'limit', limit_minor = 5, currency = 'DZD', exponent = 4"},
      {"limit with exponent 256", "terms = 'limit', limit_minor = 5, currency = 'DZD', exponent = 256"},
  };
  for (const auto& c : cases) {
    testing::exec(conn(), std::string("UPDATE partners SET ") + c.set);
    EXPECT_EQ(partners::by_id(*store, id7(1)), tl::unexpected(corrupt)) << c.label;
    // One unreadable row fails the whole list instead of being left out of it.
    EXPECT_EQ(partners::list(*store, PartnerKind::customer), tl::unexpected(corrupt)) << c.label;
  }
  // cash_only and unlimited ignore whatever the limit columns hold.
  testing::exec(conn(), "UPDATE partners SET terms = 'unlimited', limit_minor = 5, currency = 'dzd', exponent = 9");
  EXPECT_TRUE(std::holds_alternative<Unlimited>(partners::by_id(*store, id7(1)).value()->terms));

  // The CHECK constraints keep other texts out of the table; a row that has
  // one anyway (an older or damaged file) still reads as Corrupt.
  partners::PartnerRow row{id7(1), "customer", "x", "", "", "", "", "", "", "credit", 5, "DZD", 2, true};
  EXPECT_EQ(partners::from_row(row), tl::unexpected(corrupt));
  // Makes the terms valid again, so that the capital letter in the kind is what fails next.
  row.terms = "cash_only";
  row.kind = "Customer";
  EXPECT_EQ(partners::from_row(row), tl::unexpected(corrupt));
}

TEST_F(PartnersTest, ImportCountsCreatedAndUpdated) {
  save(customer(1, "Existant"));
  // Partner 1 is already stored and counts as updated. Partners 2 and 3 are created, and the
  // second row for partner 2 updates what the first one wrote, which gives two of each. That
  // second row has no opening balance and leaves the 150000 of the first in place.
  const std::vector<partners::PartnerImportRow> rows = {
      {customer(1, "Existant renommé"), std::nullopt},
      {customer(2, "Nouveau"), money(150000)},
      {supplier(3, "Grossiste"), money(-2500)},
      {customer(2, "Nouveau encore"), std::nullopt},
  };
  auto result = partners::import(*store, rows, testing::ymd(2025, 1, 1), "owner", 7000);
  ASSERT_TRUE(result) << result.error().error;
  EXPECT_EQ(*result, (partners::PartnerImportResult{2, 2}));
  EXPECT_EQ(testing::text_of(conn(), "SELECT group_concat(name, '|') FROM (SELECT name FROM partners ORDER BY id)"),
            "Existant renommé|Nouveau encore|Grossiste");
  EXPECT_EQ(testing::text_of(conn(), "SELECT customer || '|' || day || '|' || amount_minor || '|' || by_user || '|' || at_ms"
                                     " FROM opening_balances"),
            id7(2) + "|" + std::to_string(testing::ymd(2025, 1, 1).number) + "|150000|owner|7000");
  // A supplier's opening balance goes to a table of its own and may be negative.
  EXPECT_EQ(testing::int_of(conn(), "SELECT amount_minor FROM supplier_opening_balances"), -2500);

  // An import without rows succeeds and counts nothing.
  auto empty = partners::import(*store, {}, testing::ymd(2025, 1, 1), "owner", 7000);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (partners::PartnerImportResult{0, 0}));
}

TEST_F(PartnersTest, FailingRowRollsBackTheWholeImport) {
  const std::string before = testing::content_dump(conn());
  struct Case {
    const char* label;
    partners::PartnerImportRow third;
    HubError want;
  };
  // The last case has the id of the customer in the first row, so the kind check must see rows
  // written earlier in the same import.
  const Case cases[] = {
      {"zero opening balance", {customer(3), money(0)}, HubError(HubErrorKind::Opening)},
      {"bad name", {customer(3, " "), std::nullopt}, HubError::partner(PartnerError::Name)},
      {"kind changed within the file", {supplier(1), std::nullopt}, HubError::partner(PartnerError::Kind)},
  };
  for (const auto& c : cases) {
    // The first two rows are valid and the first brings an opening balance, so there are writes to
    // undo when the third fails. The failure names the row counted from zero, hence 2.
    const std::vector<partners::PartnerImportRow> rows = {{customer(1), money(100)}, {customer(2), std::nullopt}, c.third};
    auto result = partners::import(*store, rows, testing::ymd(2025, 1, 1), "owner", 7000);
    EXPECT_EQ(result, tl::unexpected(partners::PartnerImportFailure{2, c.want})) << c.label;
    EXPECT_EQ(testing::content_dump(conn()), before) << c.label;
  }
  // A locked month fails the first row with an opening balance.
  testing::exec(conn(), "INSERT INTO periods VALUES (2025, 1, 'locked')");
  // The first row has no opening balance and passes in spite of the locked month, so the failure
  // is at row 1. The customer it wrote must be gone as well, which the count of 0 confirms.
  auto locked = partners::import(*store, {{customer(1), std::nullopt}, {customer(2), money(5)}}, testing::ymd(2025, 1, 9),
                                 "owner", 7000);
  EXPECT_EQ(locked, tl::unexpected(partners::PartnerImportFailure{1, HubError(HubErrorKind::PeriodLocked)}));
  EXPECT_EQ(count("partners"), 0);
}

}  // namespace
}  // namespace hub
