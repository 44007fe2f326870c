/*
 * Pins the exact JSON text that the row builders give for payments, sale, purchase and credit
 * lines, learned codes and stock movements, along with the hex and SHA-256 helpers. Each test
 * walks a table of inputs and expected texts, and the JSON ones compare through hub::json_text, so
 * a change of key order, spacing or number format fails them. Only the movement test needs a
 * database, and it runs its literal SELECTs on an in-memory one.
 */
#include "hub/rows_json.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "domain/kernel/hex.hpp"
#include "hub/values.hpp"

namespace {

using hub::IdBytes;

kernel::money::Currency dzd() { return *kernel::money::Currency::make("DZD", 2); }
// Amounts are in minor units with two decimals, so 1250 is written as "12.50" and 5 as "0.05".
kernel::money::Money dzd(std::int64_t minor) { return kernel::money::Money{minor, dzd()}; }

// 0190a8e4-5b1c-7000-8000-0000000000<n>
IdBytes id(std::uint8_t n) {
  // Only the last byte varies, so id(3) reads as the same text ending in 03 and the expected
  // strings can be written out by hand.
  return IdBytes{0x01, 0x90, 0xa8, 0xe4, 0x5b, 0x1c, 0x70, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, n};
}

TEST(PaymentJson, EachMethodWritesItsMembersInKeyOrder) {
  // The day number counts from 1970-01-01.
  const kernel::day::Day due{20154};  // 2025-03-07
  struct Row {
    const char* name;
    hub::SalePaymentEntry payment;
    const char* json;
  };
  // The last member of each entry is the traite flag. It adds "traite":true to a cheque and leaves
  // any other method's text unchanged, which the flagged cash row checks.
  const std::vector<Row> rows = {
      {"cash",
       {dzd(1250), payment::Cash{}, false},
       R"({"amount":{"amount":"12.50","currency":"DZD"},"method":"cash"})"},
      {"cheque",
       {dzd(100), payment::Cheque{"CH-7", "BNA", due}, false},
       R"({"amount":{"amount":"1.00","currency":"DZD"},"bank":"BNA","due":"2025-03-07","method":"cheque","number":"CH-7"})"},
      {"traite",
       {dzd(100), payment::Cheque{"T-1", "CPA", due}, true},
       R"({"amount":{"amount":"1.00","currency":"DZD"},"bank":"CPA","due":"2025-03-07","method":"cheque","number":"T-1","traite":true})"},
      {"traite flag ignored off a cheque",
       {dzd(5), payment::Cash{}, true},
       R"({"amount":{"amount":"0.05","currency":"DZD"},"method":"cash"})"},
      {"transfer",
       {dzd(-300), payment::Transfer{"VIR 9"}, false},
       R"({"amount":{"amount":"-3.00","currency":"DZD"},"method":"transfer","reference":"VIR 9"})"},
      {"card",
       {dzd(99), payment::Card{kernel::card::CardNetwork::edahabia, "slip/42"}, false},
       R"({"amount":{"amount":"0.99","currency":"DZD"},"method":"card","network":"edahabia","reference":"slip/42"})"},
      {"on account",
       {dzd(0), payment::OnAccount{}, false},
       R"({"amount":{"amount":"0.00","currency":"DZD"},"method":"on_account"})"},
  };
  for (const auto& row : rows) {
    const auto out = hub::payment_json({row.payment});
    // Fatal on purpose: out[0] below may only be read once the array is known to hold its one
    // entry.
    ASSERT_EQ(out.size(), 1u) << row.name;
    EXPECT_EQ(hub::json_text(out[0]), row.json) << row.name;
  }
}

TEST(RowsJson, ArraysKeepTheListOrderAndWriteQuantitiesAsStrings) {
  struct Row {
    const char* name;
    nlohmann::json built;
    const char* json;
  };
  // Quantities count thousandths and lose their trailing zeros: 250 becomes "0.25" and 1 becomes
  // "0.001". The sale lines come with id 2 before id 1, so a builder that sorted them would fail.
  // 4294967295 is the largest 32-bit unsigned value and must stay a plain number. The learned code
  // shows trimming, upper-casing and Arabic-Indic digits turned into ASCII ones.
  const std::vector<Row> rows = {
      {"sale lines", hub::sale_line_json({{id(2), id(1), kernel::Qty{3000}}, {id(1), id(2), kernel::Qty{250}}}),
       R"([{"movement":"0190a8e4-5b1c-7000-8000-000000000002","product":"0190a8e4-5b1c-7000-8000-000000000001","qty":"3"},)"
       R"({"movement":"0190a8e4-5b1c-7000-8000-000000000001","product":"0190a8e4-5b1c-7000-8000-000000000002","qty":"0.25"}])"},
      {"purchase line of one and a half units",
       hub::purchase_line_json({{id(3), dzd(45000), kernel::Qty{1500}, kernel::Qty{12000}}}),
       R"([{"per":"12","product":"0190a8e4-5b1c-7000-8000-000000000003","qty":"1.5",)"
       R"("unit_price":{"amount":"450.00","currency":"DZD"}}])"},
      {"credit line", hub::credit_line_json({{3, kernel::Qty{2000}, true}, {4294967295u, kernel::Qty{1}, false}}),
       R"([{"original_line":3,"qty":"2","returned":true},{"original_line":4294967295,"qty":"0.001","returned":false}])"},
      {"learned code normalised", hub::learned_code_json({{"  ab-\u0661\u0662 ", id(4), "carton"}}),
       R"([{"code":"AB-12","level":"carton","product":"0190a8e4-5b1c-7000-8000-000000000004"}])"},
      {"no learned code is an empty array", hub::learned_code_json({}), "[]"},
  };
  for (const auto& row : rows) EXPECT_EQ(hub::json_text(row.built), row.json) << row.name;
}

TEST(HexText, AppendsTwoLowerCaseDigitsPerByte) {
  struct Row {
    std::vector<std::uint8_t> bytes;
    const char* before;
    const char* after;
  };
  // The text already in the string must survive, and 0x0c must keep its leading zero.
  const std::vector<Row> rows = {
      {{0x00, 0xff, 0x10}, "", "00ff10"},
      {{}, "x", "x"},
      {{0xab, 0x0c}, "pre:", "pre:ab0c"},
  };
  for (const auto& row : rows) {
    std::string out = row.before;
    kernel::hex::append(out, row.bytes);
    EXPECT_EQ(out, row.after);
  }
}

TEST(HexText, Sha256OfAbcIsTheStandardVector) {
  std::string out;
  kernel::hex::append(out, hub::sha256("abc"));
  EXPECT_EQ(out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // append adds to what the string holds, so the first digest has to go before the second is
  // written.
  out.clear();
  kernel::hex::append(out, hub::sha256(""));
  EXPECT_EQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(MovementRowJson, ReadsTheFiveColumnsOrFailsAsARowReader) {
  auto conn = hub::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(conn);
  struct Row {
    const char* select;
    const char* expected;  // JSON text, or the debug text of the failure
  };
  // The builder goes by column position, as the first row works without any names. The aliases in
  // the failing rows are there because the error text quotes the column's index and name. A
  // fractional quantity is refused, not rounded.
  const std::vector<Row> rows = {
      {"SELECT 'm1', 'p1', 'w1', 'sale', -1500",
       R"({"kind":"sale","movement":"m1","product":"p1","qty":"-1.5","warehouse":"w1"})"},
      {"SELECT NULL AS id, 'p1', 'w1', 'sale', 1", R"(Sqlite("Invalid column type Null at index: 0, name: id"))"},
      {"SELECT 'm1', 'p1', 'w1', 'sale', 1.5 AS qty_milli",
       R"(Sqlite("Invalid column type Real at index: 4, name: qty_milli"))"},
  };
  for (const auto& row : rows) {
    auto stmt = conn->prepare(row.select);
    ASSERT_TRUE(stmt);
    // The statement must stand on a row before the builder reads its columns.
    ASSERT_TRUE(stmt->step().value_or(false));
    auto built = hub::movement_row_json(*stmt);
    EXPECT_EQ(built ? hub::json_text(*built) : hub::debug_text(built.error()), row.expected) << row.select;
  }
}

}  // namespace
