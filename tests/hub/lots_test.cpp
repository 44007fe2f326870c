// Lots of receipts, their balances first expired first out, and expiring lots.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hub/lots.hpp"
#include "hub/transfers.hpp"
#include "tests/hub/stock_moves_support.hpp"

namespace hub::lots {
namespace {

using testing::day_of;
using testing::id_no;
using testing::int_of;

// Each test writes movements with add_movement, attaches lots to receipts with record, then reads
// them back through of_movement, receipts_of_product, product_balance or expiring. Small numbers
// stand for ids: the 500 given to add_movement is the movement id_no(500) finds.
class Lots : public testing::StockBooks {
 protected:
  // Counts by key prefix over the whole journal, so a test compares totals before and after a call
  // to see whether record appended anything.
  std::int64_t journal_lines() { return int_of(conn(), "SELECT count(*) FROM journal WHERE key LIKE 'fact:lots:%'"); }
};

// Movement 500 already holds two valid lots before the refusals start, so a call that deleted the
// old lots before checking the new ones would show in the final dump as well as one that inserted.
TEST_F(Lots, RecordRefusesBeforeWritingAnything) {
  add_movement(500, 1, 10, "receipt", 10000);
  add_movement(501, 1, 10, "sale", -1000);
  add_movement(502, 1, 20, "transfer_in", 1000);
  const std::vector<LotInput> two = {{"L1", day_of(2025, 6, 1), 4000}, {"L2", std::nullopt, 6000}};
  ASSERT_TRUE(record(*store, id_no(500), two, "u", 1));
  const std::string before = dump();

  // One more than the fifty the next test accepts. The codes differ and the quantities add up to
  // 51 out of 10000 received, so the number of lots is the one thing wrong.
  std::vector<LotInput> fifty_one;
  for (int i = 0; i < 51; ++i) fifty_one.push_back({"L" + std::to_string(i), std::nullopt, 1});
  // kMax + 1 does not fit in 64 bits. The case expects Overflow, not Quantity, although kMax alone
  // already exceeds the 10000 received, so the sum has to be checked for overflow before it is
  // compared with the receipt.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* label;
    IdBytes movement;
    std::vector<LotInput> lots;
    HubError want;
  };
  // Each case breaks one rule. The bytes c2 85 are the UTF-8 form of the control character U+0085,
  // and the literal is split after them because the following 1 would otherwise be read as part of
  // the hex escape. "A  B" and " A B" clash since both tidy to "A B". 5000 + 5001 is 10001 against
  // 10000 received. The last three give a valid lot, so only the movement can be refused.
  const Case cases[] = {
      {"51 lots", id_no(500), fifty_one, HubError::lots(LotsError::Code)},
      {"a code of spaces", id_no(500), {{" \t ", std::nullopt, 1}}, HubError::lots(LotsError::Code)},
      {"a code of 33 characters", id_no(500), {{std::string(33, 'c'), std::nullopt, 1}},
       HubError::lots(LotsError::Code)},
      {"a control character", id_no(500), {{"L\xc2\x85" "1\x01", std::nullopt, 1}}, HubError::lots(LotsError::Code)},
      {"not UTF-8", id_no(500), {{"L\xff", std::nullopt, 1}}, HubError::lots(LotsError::Code)},
      {"one code in two spacings", id_no(500), {{"A  B", std::nullopt, 1}, {" A B", std::nullopt, 1}},
       HubError::lots(LotsError::Code)},
      {"a quantity of 0", id_no(500), {{"A", std::nullopt, 0}}, HubError::lots(LotsError::Quantity)},
      {"a sum beyond 64 bits", id_no(500), {{"A", std::nullopt, kMax}, {"B", std::nullopt, 1}},
       HubError(HubErrorKind::Overflow)},
      {"one thousandth more than received", id_no(500), {{"A", std::nullopt, 5000}, {"B", std::nullopt, 5001}},
       HubError::lots(LotsError::Quantity)},
      {"a sale movement", id_no(501), {{"A", std::nullopt, 1}}, HubError::lots(LotsError::Movement)},
      {"a transfer movement", id_no(502), {{"A", std::nullopt, 1}}, HubError::lots(LotsError::Movement)},
      {"no movement", id_no(599), {{"A", std::nullopt, 1}}, HubError::lots(LotsError::Movement)},
  };
  for (const auto& c : cases) {
    auto refused = record(*store, c.movement, c.lots, "u", 2);
    // This must stop the test on success, as error() may only be read from a result that holds no
    // value.
    ASSERT_FALSE(refused) << c.label;
    EXPECT_EQ(refused.error(), c.want) << c.label << ": " << refused.error();
  }
  EXPECT_EQ(dump(), before);
}

// Recording is a replacement, not an addition: fifty lots become three, the same three again
// change nothing, and an empty list leaves none.
TEST_F(Lots, RecordReplacesTheLotsOfAReceipt) {
  add_movement(500, 1, 10, "receipt", 60000);
  std::vector<LotInput> fifty;
  // Fifty lots of 1000 make 50000 of the 60000 received, so the lots may cover only part of a
  // receipt.
  for (int i = 0; i < 50; ++i) fifty.push_back({"L" + std::to_string(100 + i), std::nullopt, 1000});
  ASSERT_TRUE(record(*store, id_no(500), fifty, "u", 1)) << "50 lots";

  // These sit on the limits: 4000 + 6000 + 50000 is exactly the 60000 received, and 32 characters
  // is the longest code, 33 being refused above. The first code loses its outer spaces and its tab
  // becomes one space, giving "lot b", which stays distinct from "LOT B" because case counts.
  const std::vector<LotInput> lots = {{"  lot\tb ", day_of(2025, 6, 1), 4000},
                                      {"LOT B", std::nullopt, 6000},
                                      {std::string(32, 'z'), std::nullopt, 50000}};
  ASSERT_TRUE(record(*store, id_no(500), lots, "staff-7", 99)) << "the full receipt, codes differing in case";
  auto lines = of_movement(*store, id_no(500));
  ASSERT_TRUE(lines) << lines.error();
  // Lines come back by code with capitals before small letters, neither in the order given nor by
  // expiry.
  EXPECT_EQ(*lines, (std::vector<LotLine>{
                        {"LOT B", std::nullopt, 6000}, {"lot b", day_of(2025, 6, 1), 4000}, {std::string(32, 'z'), std::nullopt, 50000}}));
  // The query glues user and time together, so "staff-7" and 99 read as "staff-799". Exactly three
  // of them also proves that none of the fifty earlier rows, written by "u", is left.
  EXPECT_EQ(testing::text_of(conn(), "SELECT group_concat(by_user || at_ms) FROM lots"), "staff-799,staff-799,staff-799");
  const auto journalled = journal_lines();
  // One journal line for each of the two recordings, however many lots each held.
  EXPECT_EQ(journalled, 2);
  // The user and the time differ from the last call, yet nothing is appended: only the lots
  // themselves decide whether there is a change.
  ASSERT_TRUE(record(*store, id_no(500), lots, "someone", 100));
  EXPECT_EQ(journal_lines(), journalled) << "the same lots again append nothing";

  ASSERT_TRUE(record(*store, id_no(500), {}, "u", 101));
  EXPECT_EQ(count_of("lots"), 0);
}

TEST_F(Lots, ReceiptsOfAProductNewestFirstWithTheirDocuments) {
  // The document's id is text(700), the same number the movements below pass as their source; that
  // match is what gives a receipt its number and day.
  testing::exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency, day) VALUES ('" + text(700) +
                            "', 'purchase', 'S:FA-1', 100, 'DZD', " + std::to_string(day_of(2025, 2, 3)) + ")");
  add_movement(501, 1, 10, "receipt", 1000, 700);
  add_movement(502, 1, 10, "receipt", 2000);  // opening stock: its source is no document
  add_movement(503, 1, 10, "sale", -500, 700);
  add_movement(504, 2, 10, "receipt", 3000, 700);
  add_movement(505, 1, 10, "receipt", 4000, 700);
  ASSERT_TRUE(record(*store, id_no(501), {{"B", std::nullopt, 500}, {"A", day_of(2025, 9, 1), 500}}, "", 0));

  // Of the five movements, 503 is a sale and 504 belongs to product 2, which leaves 505, 502 and
  // 501, newest first. Receipts with no lots are still listed, with an empty list.
  auto all = receipts_of_product(*store, id_no(1), 10);
  ASSERT_TRUE(all) << all.error();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0], (LotReceipt{id_no(505), 4000, "S:FA-1", day_of(2025, 2, 3), {}}));
  EXPECT_EQ((*all)[1], (LotReceipt{id_no(502), 2000, std::nullopt, std::nullopt, {}}));
  EXPECT_EQ((*all)[2], (LotReceipt{id_no(501), 1000, "S:FA-1", day_of(2025, 2, 3),
                                   {{"A", day_of(2025, 9, 1), 500}, {"B", std::nullopt, 500}}}));
  // The limit keeps the newest receipts, so a limit of 1 drops the older two.
  auto latest = receipts_of_product(*store, id_no(1), 1);
  ASSERT_TRUE(latest);
  ASSERT_EQ(latest->size(), 1u);
  EXPECT_EQ((*latest)[0].movement, id_no(505));
}

// What left the stock empties dated lots by expiry, then undated lots, then the part of the
// receipts that no lot covers. The remainder is listed by code, with the uncovered part last under
// no code.
TEST_F(Lots, BalanceChargesWhatLeftToTheSoonestExpiryFirst) {
  const std::int32_t mar1 = day_of(2025, 3, 1), mar10 = day_of(2025, 3, 10);
  struct Case {
    const char* label;
    std::vector<std::int64_t> receipts;                       // receipt movements of product 1, in order
    std::vector<std::pair<std::size_t, LotInput>> lots;       // receipt index, lot
    std::int64_t out;                                         // everything sold, from two warehouses
    std::vector<LotBalance> want;
  };
  // In the first case 70000 left: L2, expiring on 1 March, gives its 50000 and L1 the other 20000,
  // keeping 80000. In the fourth, 15000 takes all 10000 of "a" and 5000 of "b", while undated "Z"
  // is untouched and 70000 of the 100000 has no lot. Selling 10001 of 10000 gives an empty list,
  // not a negative line.
  const Case cases[] = {
      {"soonest expiry emptied first", {150000}, {{0, {"L1", mar10, 100000}}, {0, {"L2", mar1, 50000}}}, 70000,
       {{"L1", mar10, 80000}}},
      {"lots before the part without a lot", {100000, 40000}, {{0, {"L1", std::nullopt, 100000}}}, 120000,
       {{std::nullopt, std::nullopt, 20000}}},
      {"nothing left the stock", {100000}, {{0, {"B", mar10, 30000}}, {0, {"A", std::nullopt, 30000}}}, 0,
       {{"A", std::nullopt, 30000}, {"B", mar10, 30000}, {std::nullopt, std::nullopt, 40000}}},
      {"dated before undated, equal expiries by code", {100000},
       {{0, {"Z", std::nullopt, 10000}}, {0, {"b", mar1, 10000}}, {0, {"a", mar1, 10000}}}, 15000,
       {{"Z", std::nullopt, 10000}, {"b", mar1, 5000}, {std::nullopt, std::nullopt, 70000}}},
      {"one code, two expiries", {10000, 10000}, {{0, {"L", mar10, 10000}}, {1, {"L", mar1, 10000}}}, 12000,
       {{"L", mar10, 8000}}},
      {"everything sold", {10000}, {{0, {"L", mar1, 4000}}}, 10000, {}},
      {"more sold than received", {10000}, {{0, {"L", mar1, 4000}}}, 10001, {}},
  };
  // One counter numbers both products and movements, so every case gets a product of its own and
  // no earlier case's movements enter its balance.
  std::uint64_t next = 1000;
  for (const auto& c : cases) {
    const std::uint64_t product = next++;
    add_product(product);
    std::vector<IdBytes> receipts;
    for (auto qty : c.receipts) {
      add_movement(next, product, 10, "receipt", qty);
      receipts.push_back(id_no(next++));
    }
    for (std::size_t r = 0; r < receipts.size(); ++r) {
      // All lots of a receipt are gathered first and recorded in one call, because a second call
      // for the same receipt would replace the first one's lots.
      std::vector<LotInput> mine;
      for (const auto& [index, lot] : c.lots) {
        if (index == r) mine.push_back(lot);
      }
      ASSERT_TRUE(record(*store, receipts[r], mine, "", 0)) << c.label;
    }
    if (c.out > 0) {
      // The last unit is sold from warehouse 11, which received nothing, so the expected figures
      // hold only if the balance is taken over the whole product and not per warehouse.
      add_movement(next++, product, 10, "sale", -(c.out - 1));
      add_movement(next++, product, 11, "sale", -1);
    }
    auto balance = product_balance(*store, id_no(product));
    ASSERT_TRUE(balance) << c.label << ": " << balance.error();
    EXPECT_EQ(*balance, c.want) << c.label;
  }
}

// With 30 days from 1 June the last day listed is 1 July, so K is in and N, a day later, is out. U
// has no expiry and cannot be listed.
TEST_F(Lots, ExpiringListsOutOfDateAndSoonLotsOnly) {
  const std::int32_t june1 = day_of(2025, 6, 1);
  add_movement(500, 1, 10, "receipt", 10000);
  add_movement(501, 2, 10, "receipt", 10000);
  add_movement(502, 3, 10, "receipt", 10000);
  ASSERT_TRUE(record(*store, id_no(500),
                     {{"K", day_of(2025, 7, 1), 1000},
                      {"M", day_of(2025, 5, 31), 1000},
                      {"N", day_of(2025, 7, 2), 1000},
                      {"U", std::nullopt, 1000}},
                     "", 0));
  ASSERT_TRUE(record(*store, id_no(501), {{"B", june1, 1000}, {"A", june1, 1000}}, "", 0));
  ASSERT_TRUE(record(*store, id_no(502), {{"C", june1, 1000}}, "", 0));
  add_movement(503, 3, 10, "sale", -10001);  // below zero: no balance, so nothing listed

  auto found = expiring(*store, june1, 30);
  ASSERT_TRUE(found) << found.error();
  // Sorted by expiry, with A before B on the same day though B was recorded first. The flag is
  // false only for M, which expired the day before; a lot expiring today still counts as in date.
  EXPECT_EQ(*found, (std::vector<ExpiringLot>{
                        {"M", day_of(2025, 5, 31), id_no(1), 1000, false},
                        {"A", june1, id_no(2), 1000, true},
                        {"B", june1, id_no(2), 1000, true},
                        {"K", day_of(2025, 7, 1), id_no(1), 1000, true},
                    }));
}

// Lots are the product's: goods moved to a van or another depot and back
// stay in their lot, and only what left the books (sold, counted missing)
// is charged to the soonest expiry. Both readers agree, from the running
// sums and from SQLite's own (inside a transaction, where the sums do not
// answer).
TEST_F(Lots, MovesBetweenWarehousesLeaveEveryLotAsItWas) {
  const std::int32_t today = day_of(2025, 6, 1);
  add_movement(500, 1, 10, "receipt", 150000);
  ASSERT_TRUE(record(*store, id_no(500), {{"LA", today + 10, 50000}, {"LB", today + 40, 100000}}, "", 0));
  std::uint64_t transfer_no = 600;
  // Every call takes a new transfer number. The ASSERT inside returns from this lambda only, which
  // is why the loop below checks HasFatalFailure after each step.
  auto move = [&](std::uint64_t from, std::uint64_t to, std::int64_t qty) {
    const warehouses::TransferRecord t{{{id_no(1), qty}}, "", "", id_no(transfer_no++), id_no(from), id_no(to), 0, today};
    auto done = warehouses::transfer(*store, t);
    ASSERT_TRUE(done) << done.error();
  };
  // The lambda returns a value, where gtest's ASSERT macros cannot be used, so a failed read is
  // reported with ADD_FAILURE and empty lists are returned.
  auto lots_now = [&](const char* when) {
    auto balance = product_balance(*store, id_no(1));
    auto listed = expiring(*store, today, 60);
    if (!balance || !listed) {
      ADD_FAILURE() << when << ": a read failed";
      return std::pair<std::vector<LotBalance>, std::vector<ExpiringLot>>();
    }
    return std::pair{*balance, *listed};
  };
  struct Step {
    const char* label;
    std::function<void()> act;
    std::int64_t la, lb;  // what each lot holds after the step
  };
  // Only sales and the count lower a lot. LA goes from 50000 to 41000 after the 9000 sold, then to
  // 34000 after 5000 sold and 2000 missing. The final 40000 takes LA's last 34000 and 6000 of LB,
  // leaving 94000.
  const Step steps[] = {
      {"60 to the van", [&] { move(10, 20, 60000); }, 50000, 100000},
      {"the 60 back", [&] { move(20, 10, 60000); }, 50000, 100000},
      {"9 sold at the counter", [&] { add_movement(501, 1, 10, "sale", -9000); }, 41000, 100000},
      {"40 to a second depot, 32 to the van", [&] { move(10, 11, 40000); move(10, 20, 32000); }, 41000, 100000},
      {"5 sold from the van, 2 counted missing there",
       [&] { add_movement(502, 1, 20, "sale", -5000); add_movement(503, 1, 20, "count", -2000); }, 34000, 100000},
      {"48 brought back", [&] { move(20, 10, 25000); move(11, 10, 23000); }, 34000, 100000},
      {"40 sold from the depot", [&] { add_movement(504, 1, 10, "sale", -40000); }, 0, 94000},
  };
  for (const auto& step : steps) {
    step.act();
    if (HasFatalFailure()) return;
    std::vector<LotBalance> want;
    // An emptied lot has no line at all, so LA is expected only while something is left in it.
    // Both expiries, 10 and 40 days ahead, fall within the 60 asked for, so the expiring list can
    // be built from the same lots.
    if (step.la > 0) want.push_back({"LA", today + 10, step.la});
    want.push_back({"LB", today + 40, step.lb});
    std::vector<ExpiringLot> listed;
    for (const auto& lot : want) listed.push_back({*lot.lot, *lot.expiry, id_no(1), lot.qty_milli, true});
    // The same expectations are checked twice per step, so a difference between the two ways of
    // summing shows up at the step that caused it.
    for (bool in_transaction : {false, true}) {
      std::optional<Transaction> tx;
      if (in_transaction) tx.emplace(*begin_immediate(*store));
      const auto [balance, found] = lots_now(step.label);
      EXPECT_EQ(balance, want) << step.label << (in_transaction ? ", SQLite's sums" : "");
      EXPECT_EQ(found, listed) << step.label << (in_transaction ? ", SQLite's sums" : "");
    }
  }
}

// What the lots leave out is read by the transfers' own index, never by a
// pass over everything the product sold.
TEST_F(Lots, TransfersAreSummedByTheirIndex) {
  // EXPLAIN QUERY PLAN describes the query without running it, so its parameters can stay unbound.
  // Column 3 of each row is the readable detail.
  auto plan = conn().prepare(std::string("EXPLAIN QUERY PLAN ") + kTransferTotalsSql);
  ASSERT_TRUE(plan);
  std::string lines;
  while (true) {
    auto row = plan->step();
    ASSERT_TRUE(row);
    if (!*row) break;
    lines += std::string(plan->column_text(3)) + ";";
  }
  // This matches SQLite's own wording, so renaming the index fails the test, and so would a plan
  // reported as USING COVERING INDEX.
  EXPECT_NE(lines.find("USING INDEX stock_transfers (product=?)"), std::string::npos) << lines;
}

// One supplier's batch delivered twice, same code and expiry: the expiring
// list holds what both deliveries left, as the product's own lots do.
TEST_F(Lots, ExpiringSumsALotDeliveredTwice) {
  const std::int32_t june1 = day_of(2025, 6, 1);
  add_movement(500, 1, 10, "receipt", 2000000);
  add_movement(501, 1, 10, "receipt", 3000000);
  add_movement(502, 2, 10, "receipt", 1000000);
  ASSERT_TRUE(record(*store, id_no(500), {{"B7", june1 + 3, 2000000}}, "", 0));
  ASSERT_TRUE(record(*store, id_no(501), {{"B7", june1 + 3, 3000000}}, "", 0));
  ASSERT_TRUE(record(*store, id_no(502), {{"B7", june1 + 3, 1000000}}, "", 0));  // another product's lot of that code

  auto balance = product_balance(*store, id_no(1));
  ASSERT_TRUE(balance) << balance.error();
  // The two deliveries, 2000000 and 3000000, merge into one line of 5000000 because code and
  // expiry are both equal.
  EXPECT_EQ(*balance, (std::vector<LotBalance>{{"B7", june1 + 3, 5000000}}));
  auto found = expiring(*store, june1, 30);
  ASSERT_TRUE(found) << found.error();
  // Product 2 has the same code and expiry but keeps its own line of 1000000, so the sum is made
  // per product as well as per code and expiry.
  EXPECT_EQ(*found, (std::vector<ExpiringLot>{{"B7", june1 + 3, id_no(1), 5000000, true},
                                              {"B7", june1 + 3, id_no(2), 1000000, true}}))
      << "a lot code and expiry delivered twice is listed with both deliveries summed";
}

}  // namespace
}  // namespace hub::lots
