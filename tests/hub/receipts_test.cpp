// Customer receipts: the method model, the replay digest, and what one
// receipt leaves in the books, the drawer, the journal and the outbox.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hub/account_payment.hpp"
#include "hub/cash.hpp"
#include "hub/outbox.hpp"
#include "hub/receivables.hpp"
#include "hub/values.hpp"
#include "tests/hub/accounts_support.hpp"

namespace hub {
namespace {

using namespace account_method;
using kernel::card::CardNetwork;
using receivables::CustomerReceiptRecord;
using testing::id7;
using testing::money;
using testing::ymd;

// Records carry ids as bytes while the tables and payloads show them as text. Using the same n
// with id7 gives the matching text for an expected value.
IdBytes bytes_of(int n) { return kernel::Id<void>::parse(id7(n))->bytes(); }

// Serves both as the day of the receipts and as the day against which a due date is judged.
const kernel::day::Day kDay = ymd(2025, 4, 10);

// The digest text puts a length before each free text, so a reference that holds a colon cannot
// run into the next field. Completeness is a separate question: an incomplete method still has a
// digest text.
TEST(AccountMethod, DigestTextsAndCompleteness) {
  const auto yesterday = kernel::day::Day{kDay.number - 1};
  const std::string due = std::to_string(kDay.number);
  struct Case {
    const char* label;
    AccountPaymentMethod method;
    std::string text;
    bool complete;
  };
  const Case cases[] = {
      {"cash", Cash{}, "cash", true},
      {"on account", OnAccount{}, "on_account", false},
      {"transfer", Transfer{"VIR 0042"}, "transfer:8:VIR 0042", true},
      {"transfer of spaces", Transfer{" \t "}, "transfer:3: \t ", false},
      {"card", Card{CardNetwork::edahabia, "A1"}, "card:edahabia:2:A1", true},
      {"card without reference", Card{CardNetwork::cib, ""}, "card:cib:0:", false},
      {"cheque due today", Cheque{"1234567", "Banque", kDay}, "cheque:7:1234567:6:Banque:" + due, true},
      {"cheque due yesterday", Cheque{"1234567", "Banque", yesterday},
       "cheque:7:1234567:6:Banque:" + std::to_string(yesterday.number), false},
      {"cheque without bank", Cheque{"1", "\u00a0", kDay}, "cheque:1:1:2:\u00a0:" + due, false},
      {"traite, byte lengths", Traite{"N\u00b07", "BNA", kDay}, "traite:4:N\u00b07:3:BNA:" + due, true},
      {"traite without reference", Traite{"", "BNA", kDay}, "traite:0::3:BNA:" + due, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(method_digest_text(c.method), c.text) << c.label;
    EXPECT_EQ(payment_complete(c.method, money(1), kDay), c.complete) << c.label;
    // A zero amount makes even a well-filled method incomplete.
    EXPECT_FALSE(payment_complete(c.method, money(0), kDay)) << c.label;
  }
  EXPECT_FALSE(payment_complete(Cash{}, money(-5), kDay));
}

TEST(AccountMethod, ReceiptDigestIsFnvOfItsText) {
  const CustomerReceiptRecord record{Transfer{"VIR 0042"}, bytes_of(1), bytes_of(2), bytes_of(3), money(-150050), kDay};
  // Command, receipt and customer get the different numbers 1, 2 and 3, so swapping two of them
  // would change the text. The amount goes in as signed minor units, -150050, and the day as its
  // number.
  const std::string text = "receipt|" + id7(1) + "|" + id7(2) + "|" + id7(3) + "|" + std::to_string(kDay.number) +
                           "|-150050|DZD|transfer:8:VIR 0042";
  EXPECT_EQ(receivables::receipt_digest(record), static_cast<std::uint64_t>(fnv1a64(text)));
}

// Customers 3 and 4 exist before each test. Receipts go to customer 3 unless a test changes the
// record, which leaves 4 as an account without entries.
class ReceiptsTest : public testing::AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    save(customer(3));
    save(customer(4));
  }
  void open_drawer(std::string_view code = "DZD") {
    // Opens session id7(90) with 10000 minor units in the drawer, the base of the expected cash
    // later on. Its currency is the one the drawer will accept.
    auto opened = cash::open_session(*store, *cash::SessionId::parse(id7(90)), "COMPTOIR-1",
                                     *staff::StaffId::parse(id7(91)), money(10000, code), 1000);
    // A failed ASSERT leaves only this helper; the calling test would carry on.
    ASSERT_TRUE(opened) << opened.error();
  }
  // A receipt of command n, id n + 1000, from customer 3.
  static CustomerReceiptRecord receipt(int n, AccountPaymentMethod method = Cash{}, std::int64_t minor = 250000) {
    // Deriving both ids from n keeps receipts with different n apart, as command and as receipt: n
    // = 1 gives command 1 and receipt 1001. The default amount is 2500.00.
    return CustomerReceiptRecord{std::move(method), bytes_of(n), bytes_of(n + 1000), bytes_of(3), money(minor), kDay};
  }
  static constexpr std::string_view kDrawer = "COMPTOIR-1";
};

TEST_F(ReceiptsTest, CashReceiptInTheDrawerSession) {
  open_drawer();
  const auto record = receipt(1);
  auto posted = receivables::receive_payment(*store, record, kDrawer);
  ASSERT_TRUE(posted) << posted.error();
  // The flag is false for a receipt booked now and true for one answered from an earlier booking.
  EXPECT_EQ(*posted, (PostingReceipt{id7(1001), false}));

  // Joining a NULL with || would make the whole text NULL, so the nullable columns go through
  // quote(), which prints the word NULL. The final 00 is the correction flag followed by the
  // traite flag.
  EXPECT_EQ(testing::text_of(conn(), "SELECT id || '|' || customer || '|' || day || '|' || amount_minor || '|' || currency"
                                     " || '|' || method || '|' || quote(reference) || quote(bank) || quote(due_day) || '|' ||"
                                     " session || '|' || correction || traite FROM customer_receipts"),
            id7(1001) + "|" + id7(3) + "|" + std::to_string(kDay.number) + "|250000|DZD|cash|NULLNULLNULL|" + id7(90) + "|00");
  // 10000 at opening plus 250000 received.
  EXPECT_EQ(cash::expected_cash(conn(), id7(90)).value(), 260000);
  EXPECT_EQ(testing::int_of(conn(), "SELECT count(*) FROM journal WHERE key = 'fact:receipt:" + id7(1001) + "#1'"), 1);

  // The digest is an unsigned 64-bit number but SQLite integers are signed, so the expected value
  // is cast the same way; a digest above the signed maximum shows as negative.
  const auto digest = static_cast<std::int64_t>(receivables::receipt_digest(record));
  const auto row = last_outbox();
  // The outbox row is named after the command, not after the receipt; the receipt id travels in
  // the payload.
  EXPECT_EQ(row.id, "command:" + id7(1));
  EXPECT_EQ(row.lane, "customers");
  EXPECT_EQ(row.digest, digest);
  // 250000 minor units become "2500.00". The bank, due day and reference appear as null when the
  // method has none, whereas the traite and correction members are left out altogether.
  EXPECT_EQ(json_text(row.payload), R"({"amount":{"amount":"2500.00","currency":"DZD"},"bank":null,"customer":")" + id7(3) +
                                        R"(","date":"2025-04-10","due":null,"kind":"customer_receipt","method":"cash","receipt":")" +
                                        id7(1001) + R"(","reference":null})");
  // The record of the command keeps the receipt id as its number, with the same digest as the
  // outbox row.
  EXPECT_EQ(testing::text_of(conn(), "SELECT number || '|' || digest FROM command_receipts"), id7(1001) + "|" + std::to_string(digest));
}

TEST_F(ReceiptsTest, ReplayAndConflict) {
  const auto first = receipt(1, Cheque{"0001", "CPA", kDay});
  ASSERT_TRUE(receivables::receive_payment(*store, first, std::nullopt));
  const std::string before = testing::content_dump(conn());
  // The same command with the same content succeeds again, names the receipt first booked and sets
  // the replay flag.
  EXPECT_EQ(receivables::receive_payment(*store, first, std::nullopt), (PostingReceipt{id7(1001), true}));

  struct Case {
    const char* label;
    std::function<void(CustomerReceiptRecord&)> change;
  };
  // Each case changes one thing and keeps the command id. The method case swaps the cheque for a
  // traite with equal reference, bank and due day, so only the kind of method tells them apart.
  const Case cases[] = {
      {"amount", [](CustomerReceiptRecord& r) { r.amount = money(250001); }},
      {"method", [](CustomerReceiptRecord& r) { r.method = Traite{"0001", "CPA", kDay}; }},
      {"reference", [](CustomerReceiptRecord& r) { r.method = Cheque{"0002", "CPA", kDay}; }},
      {"bank", [](CustomerReceiptRecord& r) { r.method = Cheque{"0001", "BEA", kDay}; }},
      {"due day", [](CustomerReceiptRecord& r) { r.method = Cheque{"0001", "CPA", kernel::day::Day{kDay.number + 1}}; }},
      {"receipt id", [](CustomerReceiptRecord& r) { r.id = bytes_of(2000); }},
  };
  for (const auto& c : cases) {
    // Changes are made on a copy, so they do not pile up from case to case.
    auto changed = first;
    c.change(changed);
    EXPECT_EQ(receivables::receive_payment(*store, changed, std::nullopt), tl::unexpected(HubError::conflict())) << c.label;
  }
  // Neither the replay nor any of the conflicts may write a row.
  EXPECT_EQ(testing::content_dump(conn()), before);
}

TEST_F(ReceiptsTest, MethodsAsStored) {
  // Thirty days after 10 April is 10 May, the due date in the payloads.
  const auto due = kernel::day::Day{kDay.number + 30};
  struct Case {
    const char* label;
    AccountPaymentMethod method;
    std::string columns;  // method|reference|bank|due_day|traite
    std::string payload;  // bank, due, method, reference, traite members of the payload
  };
  const std::string due_n = std::to_string(due.number);
  // A traite is stored as a cheque with its flag set, and a card puts its network in the bank
  // column. The reference " 0001 " keeps its spaces in both the table and the payload.
  const Case cases[] = {
      {"cheque", Cheque{" 0001 ", "CPA", due}, "cheque| 0001 |CPA|" + due_n + "|0",
       R"({"bank":"CPA","due":"2025-05-10","method":"cheque","reference":" 0001 "})"},
      {"traite", Traite{"T-9", "BNA", due}, "cheque|T-9|BNA|" + due_n + "|1",
       R"({"bank":"BNA","due":"2025-05-10","method":"cheque","reference":"T-9","traite":true})"},
      {"transfer", Transfer{"VIR 0042"}, "transfer|VIR 0042|NULL|NULL|0",
       R"({"bank":null,"due":null,"method":"transfer","reference":"VIR 0042"})"},
      {"card", Card{CardNetwork::edahabia, "REF-7"}, "card|REF-7|edahabia|NULL|0",
       R"({"bank":"edahabia","due":null,"method":"card","reference":"REF-7"})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new n per case gives each receipt its own command and id, so none is taken for a replay.
    ++n;
    auto posted = receivables::receive_payment(*store, receipt(n, c.method), std::nullopt);
    ASSERT_TRUE(posted) << c.label << ": " << posted.error();
    // quote(session) adds the word NULL straight after the traite flag, which is why the expected
    // text ends in "NULL": without a drawer no session is recorded.
    EXPECT_EQ(testing::text_of(conn(), "SELECT method || '|' || ifnull(reference, 'NULL') || '|' || ifnull(bank, 'NULL') || '|' ||"
                                       " ifnull(due_day, 'NULL') || '|' || traite || quote(session) FROM customer_receipts"
                                       " WHERE id = '" + id7(n + 1000) + "'"),
              c.columns + "NULL")
        << c.label;
    auto row = last_outbox();
    nlohmann::json part;
    for (const char* key : {"bank", "due", "method", "reference", "traite"}) {
      // Only a traite has the traite member. Indexing the payload for a missing key would add it
      // as null, so its presence is tested first.
      if (row.payload.contains(key)) part[key] = row.payload[key];
    }
    EXPECT_EQ(json_text(part), c.payload) << c.label;
  }
}

TEST_F(ReceiptsTest, RefusalsLeaveTheBooksUnchanged) {
  open_drawer();
  // This booking gives customer 3 a DZD account and takes receipt id 1001; the currency and
  // taken-id cases below depend on it.
  ASSERT_TRUE(receivables::receive_payment(*store, receipt(1, Transfer{"V"}), std::nullopt));  // the account is in DZD
  // March is locked while kDay, in April, stays open, so only records moved to 31 March meet the
  // lock.
  testing::exec(conn(), "INSERT INTO periods VALUES (2025, 3, 'locked')");
  const auto err = [](HubErrorKind k) { return HubResult<PostingReceipt>(tl::unexpected(HubError(k))); };
  struct Case {
    const char* label;
    CustomerReceiptRecord record;
    std::optional<std::string_view> drawer;
    HubResult<PostingReceipt> want;
  };
  auto euros = receipt(2);
  euros.amount = money(100, "EUR");
  auto locked = receipt(3, Transfer{"V"});
  locked.day = ymd(2025, 3, 31);
  // Command 4 is new, but receipt id 1001 already belongs to command 1. The conflict therefore
  // comes from the id and not from a replay.
  auto same_id = receipt(4, Transfer{"V"});
  same_id.id = bytes_of(1001);
  // Has two faults at once, a blank reference and a locked month; the expected Payments error
  // fixes which check goes first. It shares command 3 with the locked case, which works because a
  // refusal leaves no record of the command.
  auto incomplete_and_locked = locked;
  incomplete_and_locked.method = Transfer{""};
  const Case cases[] = {
      {"zero amount", receipt(5, Cash{}, 0), kDrawer, err(HubErrorKind::Payments)},
      {"on account", receipt(6, OnAccount{}), std::nullopt, err(HubErrorKind::Payments)},
      {"cheque due before the day", receipt(7, Cheque{"1", "B", kernel::day::Day{kDay.number - 1}}), std::nullopt,
       err(HubErrorKind::Payments)},
      {"completeness before the period", incomplete_and_locked, std::nullopt, err(HubErrorKind::Payments)},
      {"receipt id taken", same_id, std::nullopt, err(HubErrorKind::Conflict)},
      {"second currency on the account", euros, kDrawer, err(HubErrorKind::MixedCurrency)},
      {"locked month", locked, std::nullopt, err(HubErrorKind::PeriodLocked)},
      {"blank drawer", receipt(8), " \t", err(HubErrorKind::CashAmount)},
      {"drawer without session", receipt(9), "COMPTOIR-2", err(HubErrorKind::NoCashSession)},
  };
  // One dump serves the whole table of cases, as none of them may change the books.
  const std::string before = testing::content_dump(conn());
  for (const auto& c : cases) EXPECT_EQ(receivables::receive_payment(*store, c.record, c.drawer), c.want) << c.label;
  EXPECT_EQ(testing::content_dump(conn()), before);
}

TEST_F(ReceiptsTest, SessionCurrencyAndFirstCurrency) {
  open_drawer("EUR");
  // The refused receipt leaves no entry behind, so customer 3 is still free to start in euros
  // below.
  EXPECT_EQ(receivables::receive_payment(*store, receipt(1), kDrawer), tl::unexpected(HubError(HubErrorKind::SessionCurrency)));
  // A customer without entries takes any currency; the drawer is only asked for cash.
  auto euros = receipt(2);
  euros.amount = money(500, "EUR");
  ASSERT_TRUE(receivables::receive_payment(*store, euros, kDrawer));
  auto dinars = receipt(3, Transfer{"V"});
  // No drawer is given, so the refusal comes from the account, which the receipt above has fixed
  // to EUR, and not from the session.
  EXPECT_EQ(receivables::receive_payment(*store, dinars, std::nullopt), tl::unexpected(HubError(HubErrorKind::MixedCurrency)));
  // Command 3 is used again for another customer. That is no conflict, since its refused attempt
  // was not recorded.
  dinars.customer = bytes_of(4);
  EXPECT_TRUE(receivables::receive_payment(*store, dinars, std::nullopt));
}

TEST_F(ReceiptsTest, ReopenedMonthIsACorrection) {
  // April 2025 is the month of kDay. Unlike a locked month, a reopened one takes the receipt but
  // marks it as a correction, both in the table and in the payload.
  testing::exec(conn(), "INSERT INTO periods VALUES (2025, 4, 'reopened')");
  ASSERT_TRUE(receivables::receive_payment(*store, receipt(1, Transfer{"V"}), std::nullopt));
  EXPECT_EQ(testing::int_of(conn(), "SELECT correction FROM customer_receipts"), 1);
  EXPECT_EQ(last_outbox().payload["correction"], true);
}

}  // namespace
}  // namespace hub
