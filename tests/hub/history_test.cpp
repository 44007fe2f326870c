// The sales history: the list of a range of days, a sale's lines and priced
// detail, the customer of a document, and a customer's position sale by sale.
#include "hub/history.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/hub/reports_support.hpp"

namespace hub {
namespace {

using kernel::day::Day;
using testing::v7;

// Joins the numbers into one text, so a single comparison checks which rows came back and in what
// order; no rows give an empty text.
std::string numbers(const std::vector<history::DocumentRow>& rows) {
  std::string out;
  for (const auto& row : rows) out += (out.empty() ? "" : " ") + row.number;
  return out;
}

// Writes each line as id=charged/paid, in the order received, since the order of the lines is part
// of what is tested.
std::string shown(const std::vector<history::PositionLine>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += (out.empty() ? "" : " ") + line.id + "=" + std::to_string(line.charged) + "/" + std::to_string(line.paid);
  }
  return out;
}

kernel::ids::ProductId product(unsigned n) { return *kernel::ids::ProductId::parse(v7(n)); }

// The customer lookup takes an id's bytes, not its text. The product id type serves here only to
// parse the same text that the document was stored under.
IdBytes bytes_of(unsigned n) { return product(n).bytes(); }

class History : public testing::ReportBooks {};

// Days 99 to 101: three sales recorded in order on day 100 (the second one
// with a smaller id, so only the recording order puts it in place), one on
// each neighbouring day, and a credit note that is no sale.
TEST_F(History, DocumentsOfARangeNewestFirst) {
  // V-3 has id 2 and V-2 has id 3. Sorting day 100 by id, newest first, would give V-4 V-2 V-3;
  // the recording order gives V-4 V-3 V-2.
  sale(v7(1), "V-1", 99, 1000);
  sale(v7(3), "V-2", 100, 2000, "c1");
  sale(v7(2), "V-3", 100, 3000);
  sale(v7(4), "V-4", 100, 4000);
  sale(v7(5), "V-5", 101, 5000);
  credit_note(v7(6), "A-1", 100, -500, v7(3), "c1");

  struct Case {
    std::int32_t from, to;
    std::uint32_t limit;
    const char* want;
  };
  // Both ends of the range are included. The limit keeps the newest rows, so 1 leaves V-4 alone. A
  // limit of 0 and a range that ends before it starts give an empty list, not an error.
  const Case cases[] = {
      {100, 100, 10, "V-4 V-3 V-2"},
      {100, 101, 10, "V-5 V-4 V-3 V-2"},
      {99, 101, 10, "V-5 V-4 V-3 V-2 V-1"},
      {100, 100, 1, "V-4"},
      {100, 100, 0, ""},
      {102, 200, 10, ""},
      {101, 100, 10, ""},
  };
  for (const auto& c : cases) {
    auto rows = history::documents(books(), Day{c.from}, Day{c.to}, c.limit);
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(numbers(*rows), c.want) << c.from << ".." << c.to << " limit " << c.limit;
  }
}

// The credited amount is the sum of the credit notes with the sign turned: 3000 + 2000 = 5000.
TEST_F(History, DocumentRowCarriesCreditsAndMethods) {
  sale(v7(1), "V-1", 100, 10000, "c1");
  credit_note(v7(2), "A-1", 101, -3000, v7(1), "c1");
  credit_note(v7(3), "A-2", 102, -2000, v7(1), "c1");
  payment(v7(1), 0, "cash", 4000);
  payment(v7(1), 2, "on_account", 1000);
  payment(v7(1), 1, "cash", 5000);
  sale(v7(4), "V-2", 100, 700);

  auto rows = history::documents(books(), Day{100}, Day{100}, 10);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  // A sale without a customer or payments is still listed, with no customer, nothing credited and
  // no methods. It comes first because it was recorded later on the same day.
  const history::DocumentRow walk_in{v7(4), "V-2", Day{100}, std::nullopt, 700, "DZD", 0, {}};
  const history::DocumentRow credited{
      v7(1), "V-1", Day{100}, "c1", 10000, "DZD", 5000, {"cash", "cash", "on_account"}};
  EXPECT_EQ((*rows)[0], walk_in);
  EXPECT_EQ((*rows)[1], credited);  // credit notes of later days count too
}

// Stock leaves as a negative movement and is shown as a positive quantity, so -3000 reads as 3000.
// The lines follow their line number, not the order in which they were entered.
TEST_F(History, SaleLinesAreWhatLeftTheStock) {
  sale(v7(1), "V-1", 100, 1000);
  movement(v7(0x11), v7(1), 2, v7(0xb), "sale", -1500);
  movement(v7(0x12), v7(1), 1, v7(0xa), "sale", -3000);
  credit_note(v7(2), "A-1", 100, -100, v7(1));
  // The goods returned belong to the credit note's own document, so the sale still shows the full
  // 3000 that left.
  movement(v7(0x13), v7(2), 1, v7(0xa), "customer_return", 1000);
  sale(v7(3), "V-2", 100, 0);

  auto lines = history::sale_lines(books(), v7(1));
  ASSERT_TRUE(lines) << lines.error();
  const std::vector<history::SoldLine> want{{1, product(0xa), 3000}, {2, product(0xb), 1500}};
  EXPECT_EQ(*lines, want);
  // A sale that moved no stock and an id that is not in the books both give an empty list, not an
  // error.
  EXPECT_EQ(history::sale_lines(books(), v7(3)).value(), std::vector<history::SoldLine>{});
  EXPECT_EQ(history::sale_lines(books(), "no such document").value(), std::vector<history::SoldLine>{});
}

TEST_F(History, StoredValuesThatDoNotReadBackAreCorrupt) {
  sale(v7(1), "V-1", 100, 1000);
  struct Case {
    const char* label;
    std::function<void()> seed;
    std::function<HubResult<bool>()> read;
  };
  // The smallest 64-bit value has no positive counterpart: negating it would overflow, so the read
  // has to refuse it before turning the sign.
  const std::string min = std::to_string(std::numeric_limits<std::int64_t>::min());
  // The two reads return different types; mapping each success to true gives the cases one
  // signature, and an error passes through the map unchanged. The priced product has the shape of
  // an id but is written with capital hexadecimal digits, and that too must be refused.
  const Case cases[] = {
      {"a sold quantity that cannot be negated", [&] { movement(v7(0x11), v7(1), 1, v7(0xa), "sale", 0); },
       [&]() -> HubResult<bool> {
         exec("UPDATE stock_movements SET qty_milli = " + min);
         return history::sale_lines(books(), v7(1)).map([](const auto&) { return true; });
       }},
      {"a sold product that is no id", [&] { movement(v7(0x11), v7(1), 1, "PRODUIT-1", "sale", -1000); },
       [&] { return history::sale_lines(books(), v7(1)).map([](const auto&) { return true; }); }},
      {"a priced product that is no id",
       [&] {
         exec("INSERT INTO sale_prices (document, n, product, level, count_milli, unit_minor, net_minor, vat) VALUES ('" +
              v7(1) + "', 0, '0190F1A2-0000-7000-8000-000000000001', 'U', 1000, 1000, 1000, 'N')");
       },
       [&] { return history::sale_detail(books(), v7(1)).map([](const auto&) { return true; }); }},
  };
  for (const auto& c : cases) {
    // The sale stays for all the cases, so the rows of the previous case must go first, or its bad
    // value would answer for the next one.
    exec("DELETE FROM stock_movements; DELETE FROM sale_prices");
    c.seed();
    auto read = c.read();
    ASSERT_FALSE(read) << c.label;
    EXPECT_EQ(read.error(), HubError(HubErrorKind::Corrupt)) << c.label;
  }
}

TEST_F(History, SaleDetailForReprints) {
  sale(v7(1), "V-1", 100, 11900, "c1");
  exec("INSERT INTO sale_prices (document, n, product, level, count_milli, unit_minor, net_minor, vat) VALUES"
       " ('" + v7(1) + "', 1, '" + v7(0xb) + "', 'C', 2000, 2500, 5000, 'R'),"
       " ('" + v7(1) + "', 0, '" + v7(0xa) + "', 'U', 5000, 1000, 5000, 'N')");
  // The rate is in hundredths of a percent: 900 on a base of 5000 gives 450, and 1900 gives 950.
  tax(v7(1), "R", 900, 5000, 450);  // recorded first, listed first whatever the code
  tax(v7(1), "N", 1900, 5000, 950);
  payment(v7(1), 1, "cheque", 6900, "CH-7", "BNA", 100);
  payment(v7(1), 0, "cash", 5000);
  sale(v7(2), "V-2", 100, 500);  // posted without prices
  payment(v7(2), 0, "cash", 500);
  credit_note(v7(3), "A-1", 100, -500, v7(1));

  auto detail = history::sale_detail(books(), v7(1));
  ASSERT_TRUE(detail) << detail.error();
  // The outer result tells whether the read worked, the inner optional whether there is a priced
  // sale to show.
  ASSERT_TRUE(detail->has_value());
  const history::SaleDetail want{"DZD",
                                 {{product(0xa), "U", 5000, 1000, 5000, "N"}, {product(0xb), "C", 2000, 2500, 5000, "R"}},
                                 {{"R", 900, 5000, 450}, {"N", 1900, 5000, 950}},
                                 {{"cash", 5000, std::nullopt}, {"cheque", 6900, "CH-7"}}};
  EXPECT_EQ(**detail, want);

  // A sale posted without prices, a credit note and an unknown id all read well and give no
  // detail.
  for (const auto& none : {v7(2), v7(3), v7(9)}) {
    auto read = history::sale_detail(books(), none);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->has_value()) << none;
  }
}

// Three answers have to stay apart: a customer, a sale without one, and no such document. The last
// is an error here, unlike in the detail of a sale, where an unknown id is simply empty.
TEST_F(History, CustomerOfDocument) {
  sale(v7(1), "V-1", 100, 1000, "c1");
  sale(v7(2), "V-2", 100, 1000);
  EXPECT_EQ(customer_of_document(books(), bytes_of(1)).value(), std::optional<std::string>("c1"));
  EXPECT_EQ(customer_of_document(books(), bytes_of(2)).value(), std::nullopt);
  auto missing = customer_of_document(books(), bytes_of(3));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), HubError::sqlite("Query returned no rows"));
}

// Each case builds one customer's account (customer c1) and lists its position.
TEST_F(History, CustomerPositionAllocatesCreditsOldestFirst) {
  struct Case {
    const char* label;
    std::function<void(History&)> seed;
    const char* want;
  };
  const std::string s1 = v7(1), s2 = v7(2), s3 = v7(3);
  // A charge is what a sale left on account, plus its cheques that came back, not the sale's
  // total. The credits form one sum that pays the charges in order, and the expected text shows
  // how far it reached.
  const Case cases[] = {
      {"opening, then sales by day",
       [&](History& b) {
         // The opening balance comes first even though its day, 50, is after both sales. The
         // receipt of 15000 pays its 10000 and then 5000 of the 8000 from day 3, leaving nothing
         // for day 5. V-2 totals 9000 but is charged only the 5000 put on account.
         b.opening("c1", 10000, 50);
         b.sale(s2, "V-2", 5, 9000, "c1");
         b.payment(s2, 0, "on_account", 5000);
         b.sale(s1, "V-1", 3, 8000, "c1");
         b.payment(s1, 0, "on_account", 8000);
         b.receipt(v7(0x21), "c1", 15000);
       },
       "opening:c1=10000/10000 #1=8000/5000 #2=5000/0"},
      {"credits beyond every charge",
       [&](History& b) {
         // 50000 is far more than the 9000 owed; each line is paid up to its charge and the rest
         // appears nowhere.
         b.opening("c1", 1000, 50);
         b.sale(s1, "V-1", 3, 8000, "c1");
         b.payment(s1, 0, "on_account", 8000);
         b.receipt(v7(0x21), "c1", 50000);
       },
       "opening:c1=1000/1000 #1=8000/8000"},
      {"an opening credit pays the first sale",
       [&](History& b) {
         // A negative opening balance is a credit: it gets no line of its own, and its 4000 goes
         // to the sale.
         b.opening("c1", -4000, 50);
         b.sale(s1, "V-1", 3, 10000, "c1");
         b.payment(s1, 0, "on_account", 10000);
       },
       "#1=10000/4000"},
      {"negative credits pay nothing",
       [&](History& b) {
         b.opening("c1", 3000, 50);
         b.receipt(v7(0x21), "c1", 1000);
         // This debit belongs to a receipt, not a sale, so it lowers the credits: 1000 - 3000 =
         // -2000. A negative sum counts as nothing paid and does not raise any charge.
         b.cheque_debit("receipt:" + v7(0x22), 1, "c1", 3000);
         b.sale(s1, "V-1", 3, 6000, "c1");
         b.payment(s1, 0, "on_account", 6000);
       },
       "opening:c1=3000/0 #1=6000/0"},
      {"account refunds are credits, cash refunds are not",
       [&](History& b) {
         b.sale(s1, "V-1", 3, 6000, "c1");
         b.payment(s1, 0, "on_account", 6000);
         // Both credit notes concern the same sale, but only the one refunded to the account pays
         // 1000 of it; the 500 given back in cash never reaches the account.
         b.credit_note(v7(0x31), "A-1", 4, -1000, s1, "c1");
         b.refund(v7(0x31), "account", 1000, "c1");
         b.credit_note(v7(0x32), "A-2", 4, -500, s1, "c1");
         b.refund(v7(0x32), "cash", 500, "c1");
       },
       "#1=6000/1000"},
      {"a bounced then cleared cheque leaves no charge",
       [&](History& b) {
         b.sale(s1, "V-1", 3, 2500, "c1");
         b.payment(s1, 0, "cheque", 2500, "CH-1", "BNA", 10);
         // The two debits cancel out, 2500 - 2500 = 0, and a sale with nothing charged is left out
         // of the list.
         b.cheque_debit("sale:" + s1 + ":0", 1, "c1", 2500);
         b.cheque_debit("sale:" + s1 + ":0", 2, "c1", -2500);
       },
       ""},
      {"a bounced cheque adds to the sale's charge",
       [&](History& b) {
         b.sale(s1, "V-1", 3, 5000, "c1");
         b.payment(s1, 0, "cheque", 2500, "CH-1", "BNA", 10);
         b.payment(s1, 1, "on_account", 2500);
         // The returned cheque joins the amount on account: 2500 + 2500 = 5000, of which the
         // receipt pays 3000.
         b.cheque_debit("sale:" + s1 + ":0", 1, "c1", 2500);
         b.receipt(v7(0x21), "c1", 3000);
       },
       "#1=5000/3000"},
      {"one day's sales in the order they were recorded",
       [&](History& b) {
         // The sale with the larger id is recorded first, so it is paid first: 1000 of the 1500,
         // with 500 left for the other.
         b.sale(s3, "V-3", 7, 1000, "c1");
         b.payment(s3, 0, "on_account", 1000);
         b.sale(s1, "V-1", 7, 1000, "c1");
         b.payment(s1, 0, "on_account", 1000);
         b.receipt(v7(0x21), "c1", 1500);
       },
       "#3=1000/1000 #1=1000/500"},
      {"sales paid at the counter and other customers' sales are no charge",
       [&](History& b) {
         b.sale(s1, "V-1", 3, 1000, "c1");
         b.payment(s1, 0, "cash", 1000);
         b.sale(s2, "V-2", 3, 1000, "c2");
         b.payment(s2, 0, "on_account", 1000);
         b.sale(s3, "V-3", 3, 1000);
       },
       ""},
  };
  for (const auto& c : cases) {
    // Every case uses the same customer and document ids, so each needs empty books.
    fresh_books();
    c.seed(*this);
    auto lines = history::customer_position(books(), "c1");
    ASSERT_TRUE(lines) << c.label << ": " << lines.error();
    std::string got = shown(*lines);
    // Replaces the long ids with #1 to #3 so that the expected texts stay readable. The inner loop
    // ends because the short form does not contain the id it replaced.
    for (unsigned n = 1; n <= 3; ++n) {
      for (auto at = got.find(v7(n)); at != std::string::npos; at = got.find(v7(n))) got.replace(at, v7(n).size(), "#" + std::to_string(n));
    }
    EXPECT_EQ(got, c.want) << c.label;
  }
}

// The day answered is that of the first charge not fully paid, in the same order as the position:
// the opening balance, then the sales by day.
TEST_F(History, DocumentDayIsTheOldestOpenCharge) {
  struct Case {
    const char* label;
    std::function<void(History&)> seed;
    std::optional<std::int32_t> want;
  };
  const Case cases[] = {
      {"nothing on account", [](History&) {}, std::nullopt},
      {"everything paid",
       [](History& b) {
         b.opening("c1", 1000, 40);
         b.sale(v7(1), "V-1", 60, 1000, "c1");
         b.payment(v7(1), 0, "on_account", 1000);
         b.receipt(v7(0x21), "c1", 2000);
       },
       std::nullopt},
      {"the opening balance still open",
       [](History& b) {
         b.opening("c1", 1000, 40);
         b.sale(v7(1), "V-1", 60, 1000, "c1");
         b.payment(v7(1), 0, "on_account", 1000);
         // One unit short of the opening's 1000, so the opening is still open and its day 40 is
         // the answer.
         b.receipt(v7(0x21), "c1", 999);
       },
       40},
      {"the opening paid, a sale part paid",
       [](History& b) {
         b.opening("c1", 1000, 40);
         b.sale(v7(1), "V-1", 60, 1000, "c1");
         b.payment(v7(1), 0, "on_account", 1000);
         b.sale(v7(2), "V-2", 70, 1000, "c1");
         b.payment(v7(2), 0, "on_account", 1000);
         // 1500 pays the opening's 1000 and half of V-1. A charge paid in part still counts as
         // open, so the answer is day 60 and not V-2's 70.
         b.receipt(v7(0x21), "c1", 1500);
       },
       60},
  };
  for (const auto& c : cases) {
    fresh_books();
    c.seed(*this);
    auto day = history::document_day(books(), "c1");
    ASSERT_TRUE(day) << c.label << ": " << day.error();
    std::optional<std::int32_t> got;
    if (day->has_value()) got = (*day)->number;
    EXPECT_EQ(got, c.want) << c.label;
  }
}

}  // namespace
}  // namespace hub
