// Supplier payments: the replay digest, the drawer's cash cap, and what one
// payment leaves in the books, the journal and the outbox.
#include <gtest/gtest.h>

#include <string>

#include "hub/account_payment.hpp"
#include "hub/cash.hpp"
#include "hub/outbox.hpp"
#include "hub/payables.hpp"
#include "hub/values.hpp"
#include "tests/hub/accounts_support.hpp"

namespace hub {
namespace {

using namespace account_method;
using kernel::card::CardNetwork;
using payables::SupplierPaymentRecord;
using testing::id7;
using testing::money;
using testing::ymd;

// Parses without a check, like the other test ids, so `n` must give a valid id text.
IdBytes bytes_of(int n) { return kernel::Id<void>::parse(id7(n))->bytes(); }

const kernel::day::Day kDay = ymd(2025, 4, 10);
constexpr std::string_view kDrawer = "COMPTOIR-1";

TEST(SupplierPaymentDigest, IsFnvOfItsText) {
  const SupplierPaymentRecord record{Cheque{"1234567", "Banque", kernel::day::Day{20200}}, bytes_of(1), bytes_of(2),
                                     bytes_of(3), money(2000000), kernel::day::Day{20190}};
  // The text is command, payment, supplier, day, minor amount, currency and method. The cheque's
  // texts carry their lengths, 7 for "1234567" and 6 for "Banque", so a character moved from one
  // field to the other gives a different text.
  const std::string text = "supplier_payment|" + id7(1) + "|" + id7(2) + "|" + id7(3) +
                           "|20190|2000000|DZD|cheque:7:1234567:6:Banque:20200";
  EXPECT_EQ(payables::payment_digest(record), static_cast<std::uint64_t>(fnv1a64(text)));
  auto traite = record;
  // A traite is stored with the method "cheque", so only the digest's own text can tell a replay
  // with the other method apart.
  traite.method = Traite{"1234567", "Banque", kernel::day::Day{20200}};
  EXPECT_NE(payables::payment_digest(traite), payables::payment_digest(record));
}

class SupplierPaymentsTest : public testing::AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    save(supplier(3));
    save(supplier(4));
  }
  // Opens the drawer with a float, and a cash receipt of 500.00 into it.
  void open_drawer(std::string_view code = "DZD") {
    // The float of 10000 and the receipt of 50000 below make 60000 of expected cash. Only the
    // float follows `code`; the receipt row is in DZD.
    auto opened = cash::open_session(*store, *cash::SessionId::parse(id7(90)), kDrawer, *staff::StaffId::parse(id7(91)),
                                     money(10000, code), 1000);
    ASSERT_TRUE(opened) << opened.error();
    testing::exec(conn(), "INSERT INTO customer_receipts (id, customer, day, amount_minor, currency, method, session)"
                          " VALUES ('r', 'c', 1, 50000, 'DZD', 'cash', '" + id7(90) + "')");
  }
  // A payment of command n, id n + 1000, to supplier 3.
  static SupplierPaymentRecord payment(int n, AccountPaymentMethod method = Cash{}, std::int64_t minor = 2000000) {
    // Command and payment ids differ by 1000, so payment(1) has command id7(1) and payment
    // id7(1001). The day is `kDay`; tests that need another day, currency or supplier change the
    // returned copy.
    return SupplierPaymentRecord{std::move(method), bytes_of(n), bytes_of(n + 1000), bytes_of(3), money(minor), kDay};
  }
};

TEST_F(SupplierPaymentsTest, CashUpToTheExpectedCash) {
  open_drawer();
  ASSERT_EQ(cash::expected_cash(conn(), id7(90)).value(), 60000);
  const std::string before = testing::content_dump(conn());
  // One minor unit above the 60000 expected is refused, and the dump shows that nothing was
  // written.
  EXPECT_EQ(payables::pay_supplier(*store, payment(1, Cash{}, 60001), kDrawer),
            tl::unexpected(HubError(HubErrorKind::CashAmount)));
  EXPECT_EQ(testing::content_dump(conn()), before);

  // Reuses command 1 of the refused attempt. It goes through as a first posting, so a refusal does
  // not use up the command id. Paying exactly 60000 is allowed and empties the drawer.
  const auto record = payment(1, Cash{}, 60000);
  EXPECT_EQ(payables::pay_supplier(*store, record, kDrawer), (PostingReceipt{id7(1001), false}));
  EXPECT_EQ(cash::expected_cash(conn(), id7(90)).value(), 0);
  // In SQL, joining text with NULL gives NULL, so the columns that may be empty go through
  // quote(), which writes the word NULL. The final "00" is `correction` followed by `traite`.
  EXPECT_EQ(testing::text_of(conn(), "SELECT id || '|' || supplier || '|' || day || '|' || amount_minor || '|' || currency"
                                     " || '|' || method || '|' || quote(reference) || quote(bank) || quote(due_day) || '|' ||"
                                     " session || '|' || correction || traite FROM supplier_payments"),
            id7(1001) + "|" + id7(3) + "|" + std::to_string(kDay.number) + "|60000|DZD|cash|NULLNULLNULL|" + id7(90) + "|00");
  EXPECT_EQ(testing::int_of(conn(), "SELECT count(*) FROM journal WHERE key = 'fact:supplier_payment:" + id7(1001) + "#1'"), 1);

  // SQLite integers are signed 64-bit, so the unsigned digest is compared as the signed number
  // with the same bits.
  const auto digest = static_cast<std::int64_t>(payables::payment_digest(record));
  const auto row = last_outbox();
  EXPECT_EQ(row.id, "command:" + id7(1));
  EXPECT_EQ(row.lane, "suppliers");
  EXPECT_EQ(row.digest, digest);
  // 60000 minor units appear as "600.00". Absent values such as the bank are written as null,
  // while `correction` and `traite` do not appear at all for an ordinary cash payment.
  EXPECT_EQ(json_text(row.payload), R"({"amount":{"amount":"600.00","currency":"DZD"},"bank":null,"date":"2025-04-10","due":null,)"
                                    R"("kind":"supplier_payment","method":"cash","payment":")" + id7(1001) +
                                        R"(","reference":null,"supplier":")" + id7(3) + R"("})");
  EXPECT_EQ(testing::text_of(conn(), "SELECT number || '|' || digest FROM command_receipts"),
            id7(1001) + "|" + std::to_string(digest));

  // Replayed: the first answer, nothing written; other content: Conflict.
  const std::string after = testing::content_dump(conn());
  // The drawer's expected cash is 0 by now, so a replay checked against the cap again would be
  // refused. The earlier answer must therefore be found before the cap is applied; the flag turns
  // to true.
  EXPECT_EQ(payables::pay_supplier(*store, record, kDrawer), (PostingReceipt{id7(1001), true}));
  // Same command with 59999 instead of 60000 gives another digest. It is also above the empty
  // drawer's cash, yet the answer is Conflict, so the command is compared first.
  EXPECT_EQ(payables::pay_supplier(*store, payment(1, Cash{}, 59999), kDrawer), tl::unexpected(HubError::conflict()));
  EXPECT_EQ(testing::content_dump(conn()), after);
}

TEST_F(SupplierPaymentsTest, MethodsAsStored) {
  open_drawer();
  // Thirty days after 10 April 2025 is 10 May, the due date expected in the payloads.
  const auto due = kernel::day::Day{kDay.number + 30};
  const std::string due_n = std::to_string(due.number);
  struct Case {
    const char* label;
    AccountPaymentMethod method;
    std::optional<std::string_view> drawer;
    std::string columns;  // method|reference|bank|due_day|traite|session
    std::string payload;  // bank, due, method, reference, traite members of the payload
  };
  // Cheque and traite both store the method "cheque"; the `traite` column, and a payload member
  // that only a traite has, tell them apart. A card keeps its network in the bank column. The
  // transfer's reference keeps its outer spaces, so it is stored as given.
  const Case cases[] = {
      {"cheque without drawer", Cheque{"0001", "CPA", due}, std::nullopt, "cheque|0001|CPA|" + due_n + "|0|NULL",
       R"({"bank":"CPA","due":"2025-05-10","method":"cheque","reference":"0001"})"},
      {"traite", Traite{"T-9", "BNA", due}, std::nullopt, "cheque|T-9|BNA|" + due_n + "|1|NULL",
       R"({"bank":"BNA","due":"2025-05-10","method":"cheque","reference":"T-9","traite":true})"},
      {"transfer", Transfer{" VIR 7 "}, std::nullopt, "transfer| VIR 7 |NULL|NULL|0|NULL",
       R"({"bank":null,"due":null,"method":"transfer","reference":" VIR 7 "})"},
      // A drawer given with another method ties the row to the session, with no cash cap.
      {"card through the drawer", Card{CardNetwork::edahabia, "REF-7"}, kDrawer, "card|REF-7|edahabia|NULL|0|" + id7(90),
       R"({"bank":"edahabia","due":null,"method":"card","reference":"REF-7"})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    auto posted = payables::pay_supplier(*store, payment(n, c.method), c.drawer);
    ASSERT_TRUE(posted) << c.label << ": " << posted.error();
    EXPECT_EQ(testing::text_of(conn(), "SELECT method || '|' || ifnull(reference, 'NULL') || '|' || ifnull(bank, 'NULL') || '|' ||"
                                       " ifnull(due_day, 'NULL') || '|' || traite || '|' || ifnull(session, 'NULL')"
                                       " FROM supplier_payments WHERE id = '" + id7(n + 1000) + "'"),
              c.columns)
        << c.label;
    auto row = last_outbox();
    nlohmann::json part;
    // Copies only the members that are present, so a missing `traite` stays missing in the
    // comparison and is not confused with one that is null.
    for (const char* key : {"bank", "due", "method", "reference", "traite"}) {
      if (row.payload.contains(key)) part[key] = row.payload[key];
    }
    EXPECT_EQ(json_text(part), c.payload) << c.label;
  }
  // The card payment is tied to the session but is not cash, so the expected amount is still 10000
  // + 50000.
  EXPECT_EQ(cash::expected_cash(conn(), id7(90)).value(), 60000);  // no cash left the drawer
}

TEST_F(SupplierPaymentsTest, RefusalsLeaveTheBooksUnchanged) {
  open_drawer();
  // The purchase in DZD gives supplier 3 an account currency, which the euro case then runs into.
  // March 2025 is locked for the payment dated on its last day.
  testing::exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency, supplier) VALUES"
                        " ('p', 'purchase', 'A-1', 900000, 'DZD', '" + id7(3) + "');"
                        "INSERT INTO periods VALUES (2025, 3, 'locked')");
  // Posted so that payment id7(1001) is already taken when the cases run.
  ASSERT_TRUE(payables::pay_supplier(*store, payment(1, Transfer{"V"}, 100), std::nullopt));
  const auto err = [](HubErrorKind k) { return HubResult<PostingReceipt>(tl::unexpected(HubError(k))); };
  auto euros = payment(2, Transfer{"V"});
  euros.amount = money(100, "EUR");
  auto locked = payment(3, Transfer{"V"});
  locked.day = ymd(2025, 3, 31);
  auto same_id = payment(4, Transfer{"V"});
  // Command 4 is new, so this is no replay: the conflict comes from the payment id that the
  // transfer above already uses.
  same_id.id = bytes_of(1001);
  struct Case {
    const char* label;
    SupplierPaymentRecord record;
    std::optional<std::string_view> drawer;
    HubResult<PostingReceipt> want;
  };
  // Each record differs from a valid payment in one point, so the error names that point. A
  // negative cash amount is refused as Payments, not as a cash problem. A blank drawer name gives
  // CashAmount, while a proper name with no open session gives NoCashSession.
  const Case cases[] = {
      {"on account", payment(5, OnAccount{}), std::nullopt, err(HubErrorKind::Payments)},
      {"cheque due the day before", payment(6, Cheque{"1", "B", kernel::day::Day{kDay.number - 1}}), std::nullopt,
       err(HubErrorKind::Payments)},
      {"transfer reference of spaces", payment(7, Transfer{"   "}), std::nullopt, err(HubErrorKind::Payments)},
      {"negative amount", payment(8, Cash{}, -1), kDrawer, err(HubErrorKind::Payments)},
      {"payment id taken", same_id, std::nullopt, err(HubErrorKind::Conflict)},
      {"euros to a supplier in dinars", euros, std::nullopt, err(HubErrorKind::MixedCurrency)},
      {"locked month", locked, std::nullopt, err(HubErrorKind::PeriodLocked)},
      {"blank drawer", payment(9, Cash{}, 1), "  ", err(HubErrorKind::CashAmount)},
      {"drawer without session", payment(10, Cash{}, 1), "COMPTOIR-2", err(HubErrorKind::NoCashSession)},
  };
  // One dump is taken before all cases and one after, so a write by any of the refused payments
  // would show.
  const std::string before = testing::content_dump(conn());
  for (const auto& c : cases) EXPECT_EQ(payables::pay_supplier(*store, c.record, c.drawer), c.want) << c.label;
  EXPECT_EQ(testing::content_dump(conn()), before);
}

TEST_F(SupplierPaymentsTest, CurrenciesOfSessionAndAccount) {
  open_drawer("EUR");
  // The session was opened in euros, so even one minor unit of dinars cannot leave this drawer.
  auto dinars = payment(1, Cash{}, 1);
  EXPECT_EQ(payables::pay_supplier(*store, dinars, kDrawer), tl::unexpected(HubError(HubErrorKind::SessionCurrency)));
  // The first payment to a supplier without history sets its currency.
  auto euros = payment(2, Transfer{"V"});
  euros.amount = money(700, "EUR");
  ASSERT_TRUE(payables::pay_supplier(*store, euros, std::nullopt));
  auto later = payment(3, Transfer{"V"});
  EXPECT_EQ(payables::pay_supplier(*store, later, std::nullopt), tl::unexpected(HubError(HubErrorKind::MixedCurrency)));
  // Sends the refused command again for supplier 4, who has no history. It passes, which shows
  // that the currency is held per supplier and that the refusal kept no trace of the command.
  later.supplier = bytes_of(4);
  EXPECT_TRUE(payables::pay_supplier(*store, later, std::nullopt));
}

TEST_F(SupplierPaymentsTest, ReopenedMonthIsACorrection) {
  // `kDay` falls in April 2025, so the payment lands in the reopened month. It is accepted, unlike
  // one in a locked month, but marked as a correction in both the row and the outbox payload.
  testing::exec(conn(), "INSERT INTO periods VALUES (2025, 4, 'reopened')");
  ASSERT_TRUE(payables::pay_supplier(*store, payment(1, Transfer{"V"}), std::nullopt));
  EXPECT_EQ(testing::int_of(conn(), "SELECT correction FROM supplier_payments"), 1);
  EXPECT_EQ(last_outbox().payload["correction"], true);
}

}  // namespace
}  // namespace hub
