// Expenses: the checks, the replay digest, cash out of the drawer session,
// the journal fact and outbox entry, and the month list.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "hub/cash.hpp"
#include "hub/expenses.hpp"
#include "hub/outbox.hpp"
#include "hub/store.hpp"
#include "tests/hub/support.hpp"

namespace hub::expenses {
namespace {

namespace m = account_method;

// Pads n with zeros to twelve digits, so id7(1) ends in 000000000001. Thanks to the fixed width,
// ids sort as text in the order of their numbers, which the queries ordered by id below rely on. n
// must not be negative.
std::string id7(int n) {
  std::string tail = std::to_string(n);
  return "0190f6d1-8a9b-7c0d-a1e2-" + std::string(12 - tail.size(), '0') + tail;
}
ExpenseId eid(int n) { return *ExpenseId::parse(id7(n)); }
// Amounts are in minor units with two decimals: 5000 is 50.00 DZD.
kernel::money::Money dzd(std::int64_t minor) { return {minor, *kernel::money::Currency::make("DZD", 2)}; }
// 2025-05-10
constexpr kernel::day::Day kDay{20218};

// The defaults make an expense that passes the field checks, so a test names only what it varies.
// The time is 1000 + n, so later numbers are also later in time.
ExpenseRecord expense(int n, std::int64_t minor = 5000, AccountPaymentMethod method = m::Cash{},
                      std::string label = "Carburant", std::string category = "fuel") {
  return ExpenseRecord{eid(n), kDay, 1000 + n, std::move(category), std::move(label), dzd(minor), std::move(method),
                       "staff-1"};
}

const std::string kDrawer = "COMPTOIR-1";

class Expenses : public testing::FreshBooks {
 protected:
  // The session always gets id 500, which the tests pass again when they read its cash. A failed
  // ASSERT leaves only this helper, not the test that called it.
  void open_drawer(std::int64_t float_minor, const char* currency = "DZD") {
    auto opened = cash::open_session(*store, *cash::SessionId::parse(id7(500)), kDrawer,
                                     *cash::StaffId::parse(id7(600)),
                                     {float_minor, *kernel::money::Currency::make(currency, 2)}, 1);
    ASSERT_TRUE(opened) << opened.error();
  }
  // Names the drawer, which ties the expense to that drawer's open session; tests that pass
  // nullopt instead record without one.
  HubResult<bool> record_cash(const ExpenseRecord& r) { return record(*store, r, kDrawer); }
  std::int64_t count(const std::string& table) { return testing::int_of(conn(), "SELECT count(*) FROM " + table); }

};

// No session is open and no drawer is named, so a refusal here can only come from the fields. A
// cash expense without a drawer is accepted, as the one good row shows.
TEST_F(Expenses, FieldChecksComeFirst) {
  struct Case {
    const char* label;
    ExpenseRecord record;
    std::optional<ExpenseError> refused;  // none: recorded
  };
  // The label's length is measured after cleaning. The good row has 2 + 60 + 2 + 59 = 123
  // characters; trimming the ends and turning the two tabs into one space leaves 60 + 1 + 59 =
  // 120, exactly the limit. A reference made only of blanks counts as missing, the no-break space
  // included.
  const Case cases[] = {
      {"capital R", expense(1, 5000, m::Cash{}, "Loyer", "Rent"), ExpenseError::Category},
      {"category with a space", expense(2, 5000, m::Cash{}, "Loyer", "rent "), ExpenseError::Category},
      {"label of spaces", expense(3, 5000, m::Cash{}, " \t "), ExpenseError::Label},
      {"121 characters", expense(4, 5000, m::Cash{}, std::string(121, 'x')), ExpenseError::Label},
      {"120 characters once cleaned", expense(5, 5000, m::Cash{}, "  " + std::string(60, 'x') + "\t\t" +
                                                                     std::string(59, 'y')),
       std::nullopt},
      {"a control character", expense(6, 5000, m::Cash{}, "Loyer\u0085mai\u0007"), ExpenseError::Label},
      {"zero amount", expense(7, 0), ExpenseError::Amount},
      {"negative amount", expense(8, -1), ExpenseError::Amount},
      {"cheque reference of spaces", expense(9, 5000, m::Cheque{"  ", "BNA", kDay}), ExpenseError::Method},
      {"cheque without bank", expense(10, 5000, m::Cheque{"123", "", kDay}), ExpenseError::Method},
      {"transfer without reference", expense(11, 5000, m::Transfer{"\u00A0"}), ExpenseError::Method},
      {"card without reference", expense(12, 5000, m::Card{kernel::card::CardNetwork::cib, ""}), ExpenseError::Method},
      {"on account", expense(13, 5000, m::OnAccount{}), ExpenseError::Method},
      {"traite", expense(14, 5000, m::Traite{"T1", "BNA", kDay}), ExpenseError::Method},
  };
  for (const auto& c : cases) {
    auto got = record(*store, c.record, std::nullopt);
    if (c.refused) {
      EXPECT_EQ(got, tl::unexpected(HubError::expense(*c.refused))) << c.label;
    } else {
      // False means newly recorded; true would mean that the same expense was already there.
      EXPECT_EQ(got, false) << c.label;
    }
  }
  // Only the good row may be stored, and with its cleaned label: a refusal writes nothing to the
  // table.
  EXPECT_EQ(count("expenses"), 1);
  EXPECT_EQ(testing::text_of(conn(), "SELECT label FROM expenses"), std::string(60, 'x') + " " + std::string(59, 'y'));
}

TEST_F(Expenses, StoredColumnsOfEachMethod) {
  struct Case {
    const char* label;
    AccountPaymentMethod method;
    ExpenseColumns want;
  };
  // The reference is stored as given, spaces included, although a blank one is refused. Columns
  // that a method does not use stay empty rather than holding an empty text.
  const Case cases[] = {
      {"cash", m::Cash{}, {"cash", std::nullopt, std::nullopt, std::nullopt}},
      {"cheque, untrimmed", m::Cheque{" 0042 ", "BNA", kernel::day::Day{20230}}, {"cheque", " 0042 ", "BNA", 20230}},
      {"transfer", m::Transfer{"VIR-7"}, {"transfer", "VIR-7", std::nullopt, std::nullopt}},
      {"card keeps its network as bank", m::Card{kernel::card::CardNetwork::edahabia, "A1"},
       {"card", "A1", "edahabia", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_method(c.method), c.want) << c.label;
}

// The digest tells a replay from a conflict, so its text must stay stable: another order or
// separator would no longer match a digest taken earlier. The day goes in as its number and the
// amount in minor units. Unused columns still leave their separators, hence "cash|||", so a value
// cannot slide into its neighbour's place.
TEST_F(Expenses, CanonicalDigestText) {
  const std::string head = "expense|" + id7(1) + "|20218|fuel|Carburant|5000|DZD|";
  EXPECT_EQ(digest(expense(1), "Carburant"), fnv1a64(head + "cash|||"));
  EXPECT_EQ(digest(expense(1, 5000, m::Cheque{"12", "CPA", kernel::day::Day{20230}}), "Carburant"),
            fnv1a64(head + "cheque|12|CPA|20230"));
  EXPECT_EQ(digest(expense(1, 5000, m::Card{kernel::card::CardNetwork::baridimob, "R"}), "Carburant"),
            fnv1a64(head + "card|R|baridimob|"));
  // A method that cannot pay an expense has no columns to digest, so the refusal comes back in
  // place of a hash.
  EXPECT_EQ(digest(expense(1, 5000, m::OnAccount{}), "Carburant"), tl::unexpected(HubError::expense(ExpenseError::Method)));
}

TEST_F(Expenses, ReplayByIdAndDigest) {
  ExpenseRecord first = expense(1, 5000, m::Transfer{"VIR-1"}, "  Loyer   mai ", "rent");
  ASSERT_EQ(record(*store, first, std::nullopt), false);
  // Comparing the whole content shows that neither the replay nor the conflict leaves a trace in
  // any table the dump covers.
  const std::string before = testing::content_dump(conn());

  ExpenseRecord again = first;
  again.at_ms = 99;           // not part of the digest
  again.by_user = "someone";  // nor this
  again.label = "Loyer mai";  // cleans to the same label
  EXPECT_EQ(record(*store, again, std::nullopt), true);
  EXPECT_EQ(testing::content_dump(conn()), before);

  // The same id with one minor unit more is another expense under a used id, so it is refused
  // instead of overwriting the first.
  ExpenseRecord other = first;
  other.amount = dzd(5001);
  EXPECT_EQ(record(*store, other, std::nullopt), tl::unexpected(HubError::conflict()));
  EXPECT_EQ(testing::content_dump(conn()), before);
}

// The steps build on one another: the float of 10000 is spent down to 0, and the later refusals
// depend on what is left at that point.
TEST_F(Expenses, CashComesOutOfTheDrawerSession) {
  EXPECT_EQ(record_cash(expense(1)), tl::unexpected(HubError(HubErrorKind::NoCashSession)));
  ASSERT_EQ(record(*store, expense(2, 5000, m::Transfer{"VIR"}), std::nullopt), false) << "no drawer, no session";
  EXPECT_EQ(testing::int_of(conn(), "SELECT session IS NULL FROM expenses WHERE id = '" + id7(2) + "'"), 1);

  open_drawer(10000);
  // A drawer name of blanks is refused even though a session is open.
  EXPECT_EQ(record(*store, expense(3), "  "), tl::unexpected(HubError(HubErrorKind::CashAmount)));
  EXPECT_EQ(record_cash(expense(4, 10001)), tl::unexpected(HubError(HubErrorKind::CashAmount)));
  EXPECT_EQ(record_cash(expense(5, 4000)), false);
  // 10000 - 4000 leaves 6000, and an expense may take all of it; after that even 1 is too much.
  EXPECT_EQ(record_cash(expense(6, 6000)), false) << "equal to the expected cash";
  EXPECT_EQ(cash::expected_cash(conn(), id7(500)), 0);
  EXPECT_EQ(record_cash(expense(7, 1)), tl::unexpected(HubError(HubErrorKind::CashAmount)));
  EXPECT_EQ(record_cash(expense(8, 900000, m::Cheque{"C1", "BNA", kDay})), false)
      << "a cheque tied to the drawer is not held to its cash";
  // Only expenses 2, 5, 6 and 8 were recorded. In id order the transfer without a drawer gives 0
  // and the three tied to the session give 1.
  EXPECT_EQ(testing::text_of(conn(), "SELECT group_concat(session IS NOT NULL, '') FROM"
                                     " (SELECT session FROM expenses ORDER BY id)"),
            "0111");
  // The cheque is reported among the session's payments that are not cash, while the expected cash
  // above counts only what left the drawer.
  EXPECT_EQ(cash::supplier_payments(conn(), id7(500), cash::MethodFilter::NotCash), 900000);
}

TEST_F(Expenses, DrawerInAnotherCurrency) {
  // The float of 10000 would cover the expense of 100, so the refusal comes from the currency and
  // not from the amount.
  open_drawer(10000, "EUR");
  EXPECT_EQ(record_cash(expense(1, 100)), tl::unexpected(HubError(HubErrorKind::SessionCurrency)));
  EXPECT_EQ(count("expenses"), 0);
}

TEST_F(Expenses, JournalAndOutboxEntry) {
  // May is reopened, so an expense dated in it is recorded but marked as a correction; June is
  // locked and refuses.
  testing::exec(conn(), "INSERT INTO periods (year, month, state) VALUES (2025, 5, 'reopened'), (2025, 6, 'locked')");
  ExpenseRecord r = expense(1, 123456, m::Cheque{"0042", "BNA", kernel::day::Day{20230}}, "Vidange  camion", "maintenance");
  ASSERT_EQ(record(*store, r, std::nullopt), false);

  EXPECT_EQ(testing::int_of(conn(), "SELECT correction FROM expenses"), 1);
  EXPECT_EQ(testing::int_of(conn(), "SELECT count(*) FROM journal WHERE fact = 'expense:" + id7(1) + "'"), 1);
  // The keys stand in alphabetical order without spaces because the outbox digest is checked
  // against the hash of exactly this text. The amount of 123456 is written as "1234.56", and days
  // 20218 and 20230 as dates.
  const std::string want =
      R"({"amount":{"amount":"1234.56","currency":"DZD"},"bank":"BNA","category":"maintenance","correction":true,)"
      R"("date":"2025-05-10","due":"2025-05-22","expense":")" + id7(1) +
      R"(","kind":"expense","label":"Vidange camion","method":"cheque","reference":"0042"})";
  EXPECT_EQ(testing::text_of(conn(), "SELECT id || ' ' || lane || ' ' || state FROM outbox"),
            "expense:" + id7(1) + " expenses pending");
  EXPECT_EQ(testing::int_of(conn(), "SELECT digest FROM outbox"), fnv1a64(want));
  auto sent = nlohmann::json::parse(testing::text_of(conn(), "SELECT payload FROM outbox"));
  // The payload sent also carries a journal member that the digest leaves out, so it is removed
  // before comparing.
  sent.erase("journal");
  EXPECT_EQ(sent, nlohmann::json::parse(want));

  ExpenseRecord june = expense(2);
  june.day = kernel::day::Day{20240};  // 2025-06-01
  EXPECT_EQ(record(*store, june, std::nullopt), tl::unexpected(HubError(HubErrorKind::PeriodLocked)));
  ExpenseRecord may = expense(3, 700, m::Transfer{"V"});
  ASSERT_EQ(record(*store, may, std::nullopt), false);
  auto plain = nlohmann::json::parse(testing::text_of(conn(), "SELECT payload FROM outbox ORDER BY seq DESC LIMIT 1"));
  EXPECT_EQ(plain["correction"], true);  // still May, reopened
  EXPECT_EQ(plain["bank"], nullptr);
  EXPECT_EQ(plain["due"], nullptr);
}

TEST_F(Expenses, ListOrdersByDayTimeAndId) {
  auto at = [](int n, std::int32_t day, std::int64_t at_ms) {
    ExpenseRecord r = expense(n, 100, m::Transfer{"V"});
    r.day = kernel::day::Day{day};
    r.at_ms = at_ms;
    return r;
  };
  // Recorded out of order on purpose. Expenses 2 and 3 share day and time, so the id decides and 2
  // comes first although 3 was recorded earlier; 1 follows at time 10, then 4 on the next day.
  // Expense 5 lies outside the range, whose last day is included.
  for (const auto& r : {at(4, 20219, 5), at(3, 20218, 9), at(2, 20218, 9), at(1, 20218, 10), at(5, 20250, 1)}) {
    ASSERT_EQ(record(*store, r, std::nullopt), false);
  }
  auto rows = list(conn(), 20218, 20219);
  ASSERT_TRUE(rows) << rows.error();
  std::string order;
  for (const auto& row : *rows) order += row.id.substr(row.id.size() - 1);
  EXPECT_EQ(order, "2314");
  EXPECT_EQ((*rows)[0], (ExpenseRow{id7(2), 20218, "fuel", "Carburant", 100, "DZD", "transfer", "V", std::nullopt,
                                    "staff-1"}));
}

}  // namespace
}  // namespace hub::expenses
