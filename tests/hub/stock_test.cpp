/*
 * Exercises stock movements and the per-product valuation against a fresh store for each test. A
 * movement row is written first and then passed to the valuation, which keeps a running quantity
 * and average cost and writes cost and provisional flag back on that row. On-hand is summed per
 * product and warehouse, while the valuation covers a product across warehouses. Opening stock
 * takes a separate path that also journals the movement and queues it in the outbox. Helpers turn
 * results and rows into short strings, so that most checks compare one text.
 */
#include "hub/stock.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "hub/outbox.hpp"
#include "hub/query.hpp"
#include "hub/values.hpp"
#include "tests/hub/support.hpp"

namespace {

using hub::HubError;
using hub::HubErrorKind;
using hub::IdBytes;
using hub::MovementError;
using hub::MovementKind;
using hub::MovementRecord;
using hub::testing::int_of;
using hub::testing::TempDir;
using hub::testing::text_of;
using kernel::money::Currency;
using kernel::money::Money;

// A version-7 id whose last digits are `n`.
IdBytes id(unsigned n) {
  // The id takes 36 characters and a terminator. Zero padding to twelve hex digits keeps the last
  // group at its fixed width: 0xa1 ends in 0000000000a1.
  char text[40];
  std::snprintf(text, sizeof text, "0190f5c2-7b1e-7a3c-8d4e-%012x", n);
  return kernel::Id<void>::parse(text).value().bytes();
}

const IdBytes kProduct = id(0xa1);
const IdBytes kOther = id(0xa2);
const IdBytes kDepot = id(0xb1);
const IdBytes kVan = id(0xb2);
const IdBytes kSource = id(0xc1);

Currency dzd() { return *Currency::make("DZD", 2); }
Currency eur() { return *Currency::make("EUR", 2); }

// Turning results into text lets the case tables hold the expected outcome as a string, such as
// "ok" or "Movement(Zero)".
std::string shown(const hub::HubResult<void>& r) { return r ? "ok" : hub::debug_text(r.error()); }

class StockBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = hub::open_store(dir_.file("hub.sqlite"));
    // A fatal failure here makes GoogleTest skip the test body, so no test dereferences an empty
    // store_.
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }
  hub::Store& store() { return *store_; }
  hub::Connection& conn() { return store_->connection(); }

  // A movement of `qty` with the next free id.
  MovementRecord movement(MovementKind kind, std::int64_t qty, const IdBytes& product = kProduct,
                          const IdBytes& warehouse = kDepot) {
    return MovementRecord{id(++next_), product, warehouse, kind, qty, kSource, 0, std::nullopt};
  }
  // Inserts the movement and passes it through the valuation.
  std::string move(MovementKind kind, std::int64_t qty, std::optional<std::int64_t> cost = std::nullopt,
                   Currency currency = dzd(), const IdBytes& product = kProduct) {
    // last_ is set before the insert so that last_cost() can look the row up afterwards, even when
    // the valuation refuses the movement. The insert and the valuation are separate steps: a
    // refusal in the second leaves the row of the first in place.
    last_ = movement(kind, qty, product);
    auto inserted = hub::insert_movement(store(), last_);
    if (!inserted) return shown(inserted);
    std::optional<Money> unit;
    // The amount is on the cost_e4 scale, not in whole minor units: a receipt given 1250 here
    // leaves 1250 in cost_e4.
    if (cost) unit = Money{*cost, currency};
    return shown(hub::update_valuation_cost(store(), last_, currency, unit));
  }
  // The same for a movement past the books' ceiling, which no writer takes
  // any more: its row as books written before kept it, then the valuation.
  std::string move_kept(MovementKind kind, std::int64_t qty, std::optional<std::int64_t> cost = std::nullopt) {
    last_ = movement(kind, qty);
    // The row has to exist before the valuation runs, since the cost is written back onto it.
    keep(last_);
    std::optional<Money> unit;
    if (cost) unit = Money{*cost, dzd()};
    return shown(hub::update_valuation_cost(store(), last_, dzd(), unit));
  }
  // Writes the row directly, past the sign, reason and size checks of insert_movement. The reason
  // and cost columns are left out, and the line is 0 whatever the record says.
  void keep(const MovementRecord& m) {
    hub::testing::exec(conn(), "INSERT INTO stock_movements (id, product, warehouse, kind, qty_milli, source, line)"
                               " VALUES ('" + hub::id_text(m.id) + "', '" + hub::id_text(m.product) + "', '" +
                                   hub::id_text(m.warehouse) + "', '" + std::string(inventory::to_word(m.kind)) +
                                   "', " + std::to_string(m.qty_milli) + ", '" + hub::id_text(m.source) + "', 0)");
  }
  std::int64_t held(const IdBytes& product = kProduct) {
    // Reads the depot only, so movements in the van never show up here.
    return hub::on_hand(store(), product, kDepot).value();
  }
  // qty|cost|currency|exponent|costed of the product's valuation, or "none".
  std::string valuation(const IdBytes& product = kProduct) {
    // Counting first separates a product without a valuation from one whose valuation holds zeros.
    if (int_of(conn(), "SELECT count(*) FROM valuation WHERE product = '" + hub::id_text(product) + "'") == 0) {
      return "none";
    }
    return text_of(conn(), "SELECT qty_milli || '|' || cost_e4 || '|' || currency || '|' || exponent || '|' || costed"
                           " FROM valuation WHERE product = '" + hub::id_text(product) + "'");
  }
  // cost_e4|provisional of the last movement ("NULL" for none).
  std::string last_cost() {
    // In SQL, joining text with NULL gives NULL, so each column is coalesced on its own; an
    // uncosted row then reads "NULL|NULL" instead of vanishing as a whole.
    return text_of(conn(), "SELECT COALESCE(cost_e4, 'NULL') || '|' || COALESCE(provisional, 'NULL')"
                           " FROM stock_movements WHERE id = '" + hub::id_text(last_.id) + "'");
  }
  std::int64_t rows(const std::string& table) { return int_of(conn(), "SELECT count(*) FROM " + table); }

  // Members are destroyed in reverse order, so the store goes before the directory that holds its
  // file.
  TempDir dir_;
  std::optional<hub::Store> store_;
  // Starting here keeps generated movement ids clear of the small fixed ids such as 0xa1 and 0xd1.
  unsigned next_ = 0x1000;
  MovementRecord last_{};
};

// ---- movements and on-hand ----

TEST_F(StockBooks, SignRulesDecideBeforeAnythingIsWritten) {
  // A count may go either way without a reason, a loss needs a non-empty one without a leading
  // blank, and 120 characters is the longest accepted. Sales must be negative, receipts and
  // incoming transfers positive, and zero is refused even for a count.
  struct Row {
    const char* name;
    MovementKind kind;
    std::int64_t qty;
    std::optional<std::string> reason;
    const char* expected;
  };
  const std::string reason120(120, 'x');
  const Row cases[] = {
      {"count down without reason", MovementKind::count, -500, std::nullopt, "ok"},
      {"count up without reason", MovementKind::count, 500, std::nullopt, "ok"},
      {"loss without reason", MovementKind::loss, -500, std::nullopt, "Movement(Reason)"},
      {"loss with a leading blank", MovementKind::loss, -500, " casse", "Movement(Reason)"},
      {"loss with a trimmed reason", MovementKind::loss, -500, "casse", "ok"},
      {"loss with an empty reason", MovementKind::loss, -500, "", "Movement(Reason)"},
      {"reason of 120 characters", MovementKind::receipt, 1, reason120, "ok"},
      {"reason of 121 characters", MovementKind::receipt, 1, reason120 + "x", "Movement(Reason)"},
      {"sale going in", MovementKind::sale, 1, std::nullopt, "Movement(Direction)"},
      {"receipt going out", MovementKind::receipt, -1, std::nullopt, "Movement(Direction)"},
      {"transfer in going out", MovementKind::transfer_in, -1, std::nullopt, "Movement(Direction)"},
      {"zero count", MovementKind::count, 0, std::nullopt, "Movement(Zero)"},
  };
  for (const auto& c : cases) {
    const auto before = rows("stock_movements");
    auto m = movement(c.kind, c.qty);
    m.reason = c.reason;
    EXPECT_EQ(shown(hub::insert_movement(store(), m)), c.expected) << c.name;
    // The row count must rise by one on success and stay put on refusal. The expected text is
    // wrapped in a std::string because comparing two char pointers would compare addresses.
    EXPECT_EQ(rows("stock_movements"), before + (std::string(c.expected) == "ok" ? 1 : 0)) << c.name;
  }
}

TEST_F(StockBooks, InsertedRowHoldsEveryFieldAndNoCost) {
  auto m = movement(MovementKind::loss, -2500);
  m.line = 7;
  m.reason = "casse";
  ASSERT_EQ(shown(hub::insert_movement(store(), m)), "ok");
  // The closing "11" is the two IS NULL tests: neither cost nor provisional flag is set until the
  // valuation has run.
  EXPECT_EQ(text_of(conn(), "SELECT id || '|' || product || '|' || warehouse || '|' || kind || '|' || qty_milli"
                            " || '|' || source || '|' || line || '|' || reason || '|' || (cost_e4 IS NULL)"
                            " || (provisional IS NULL) FROM stock_movements"),
            hub::id_text(m.id) + "|" + hub::id_text(kProduct) + "|" + hub::id_text(kDepot) + "|loss|-2500|" +
                hub::id_text(kSource) + "|7|casse|11");
  // Inserting the same id again is a conflict even with identical values, unlike
  // record_stock_movement, which accepts an exact repeat.
  EXPECT_EQ(shown(hub::insert_movement(store(), m)), "Conflict");
  EXPECT_EQ(rows("stock_movements"), 1);
  // Inserting a movement alone touches neither journal, outbox nor valuation; the counts cannot be
  // negative, so a zero sum means each is zero.
  EXPECT_EQ(rows("journal") + rows("outbox") + rows("valuation"), 0);
}

TEST_F(StockBooks, OnHandIsTheSumOfTheWarehouseMovementsAndMayGoNegative) {
  EXPECT_EQ(held(), 0);
  ASSERT_EQ(shown(hub::insert_movement(store(), movement(MovementKind::receipt, 2000))), "ok");
  ASSERT_EQ(shown(hub::insert_movement(store(), movement(MovementKind::receipt, 9000, kProduct, kVan))), "ok");
  ASSERT_EQ(shown(hub::insert_movement(store(), movement(MovementKind::receipt, 4000, kOther))), "ok");
  ASSERT_EQ(shown(hub::insert_movement(store(), movement(MovementKind::sale, -5000))), "ok");
  // Only the depot rows of this product count: 2000 in and 5000 out leave -3000. The 9000 in the
  // van and the 4000 of the other product stay out.
  EXPECT_EQ(held(), -3000);
  EXPECT_EQ(hub::on_hand(store(), kProduct, kVan).value(), 9000);
  EXPECT_EQ(held(kOther), 4000);
}

TEST_F(StockBooks, OnHandBeyond64BitsIsOverflow) {
  const auto most = std::numeric_limits<std::int64_t>::max();
  // A sum of exactly the 64-bit maximum is still answered; the one further thousandth added below
  // must give an error rather than wrap to a negative stock.
  keep(movement(MovementKind::receipt, most));
  EXPECT_EQ(held(), most);
  keep(movement(MovementKind::receipt, 1));
  auto sum = hub::on_hand(store(), kProduct, kDepot);
  ASSERT_FALSE(sum);
  EXPECT_EQ(sum.error(), HubError(HubErrorKind::Overflow));
}

// ---- opening stock ----

TEST_F(StockBooks, OpeningStockIsRecordedOnceJournalledAndQueued) {
  const IdBytes m = id(0xd1);
  ASSERT_EQ(shown(hub::record_stock_movement(store(), m, kProduct, kDepot, 12500, kSource)), "ok");
  // An exact repeat of the call succeeds without adding anything, so a caller may retry with the
  // same id; the single row, journal entry and outbox entry checked below depend on that.
  ASSERT_EQ(shown(hub::record_stock_movement(store(), m, kProduct, kDepot, 12500, kSource)), "ok");

  EXPECT_EQ(rows("stock_movements"), 1);
  // The three trailing ones stand for a missing reason, cost and provisional flag: opening stock
  // is a receipt that carries no cost.
  EXPECT_EQ(text_of(conn(), "SELECT kind || '|' || line || '|' || (reason IS NULL) || (cost_e4 IS NULL) ||"
                            " (provisional IS NULL) FROM stock_movements"),
            "receipt|0|111");
  EXPECT_EQ(held(), 12500);
  EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM journal WHERE key LIKE 'fact:movement:%'"), 1);
  EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM journal WHERE key LIKE 'fact:document:%'"), 0)
      << "the source is a command, not a document";
  ASSERT_EQ(rows("outbox"), 1);
  const std::string mid = hub::id_text(m);
  const std::string wid = hub::id_text(kDepot);
  // The outbox id is built from the movement and the lane from the warehouse, so movements of one
  // warehouse share a lane.
  EXPECT_EQ(text_of(conn(), "SELECT id || ' ' || lane || ' ' || state FROM outbox"),
            "movement:" + mid + " stock:" + wid + " pending");
  // Keys are in alphabetical order and the quantity is a decimal string, 12500 thousandths
  // becoming "12.5". The digest depends on this exact text, so a change of order or format changes
  // it.
  const std::string payload = "{\"kind\":\"receipt\",\"movement\":\"" + mid + "\",\"product\":\"" +
                              hub::id_text(kProduct) + "\",\"qty\":\"12.5\",\"source\":\"" + hub::id_text(kSource) +
                              "\",\"warehouse\":\"" + wid + "\"}";
  EXPECT_EQ(int_of(conn(), "SELECT digest FROM outbox"), hub::fnv1a64(payload)) << "digest of the payload as built";
  // The stored payload also has a journal member that the digest does not cover, so it is removed
  // before comparing.
  EXPECT_EQ(text_of(conn(), "SELECT json_remove(payload, '$.journal') FROM outbox"), payload);
}

TEST_F(StockBooks, OpeningStockWithOtherValuesUnderTheSameIdIsConflict) {
  const IdBytes m = id(0xd1);
  ASSERT_EQ(shown(hub::record_stock_movement(store(), m, kProduct, kDepot, 12500, kSource)), "ok");
  const std::string before = hub::testing::content_dump(conn());
  struct Row {
    const char* name;
    IdBytes product, warehouse;
    std::int64_t qty;
    IdBytes source;
  };
  // Each row changes one field from the recorded movement, so a comparison that ignored that field
  // would answer "ok" for its row.
  const Row cases[] = {
      {"other quantity", kProduct, kDepot, 12000, kSource},
      {"other product", kOther, kDepot, 12500, kSource},
      {"other warehouse", kProduct, kVan, 12500, kSource},
      {"other source", kProduct, kDepot, 12500, id(0xc2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(hub::record_stock_movement(store(), m, c.product, c.warehouse, c.qty, c.source)), "Conflict")
        << c.name;
  }
  // Comparing the whole content shows that a conflict writes nothing at all, in any table the dump
  // covers.
  EXPECT_EQ(hub::testing::content_dump(conn()), before);
}

TEST_F(StockBooks, OpeningStockRefusesWhatAReceiptMayNotBe) {
  EXPECT_EQ(shown(hub::record_stock_movement(store(), id(0xd1), kProduct, kDepot, 0, kSource)), "Movement(Zero)");
  EXPECT_EQ(shown(hub::record_stock_movement(store(), id(0xd2), kProduct, kDepot, -5, kSource)),
            "Movement(Direction)");
  EXPECT_EQ(rows("stock_movements") + rows("journal") + rows("outbox"), 0);
}

TEST_F(StockBooks, OpeningStockRaisesAnExistingValuationWithoutCostingTheMovement) {
  ASSERT_EQ(move(MovementKind::receipt, 2000, 500), "ok");
  ASSERT_EQ(shown(hub::record_stock_movement(store(), id(0xd1), kProduct, kDepot, 3000, kSource)), "ok");
  ASSERT_EQ(shown(hub::record_stock_movement(store(), id(0xd2), kOther, kDepot, 3000, kSource)), "ok");
  // The quantity grows from 2000 to 5000 while the average cost stays 500. The product without a
  // valuation does not gain one, since there would be no cost to put in it.
  EXPECT_EQ(valuation(), "5000|500|DZD|2|1");
  EXPECT_EQ(valuation(kOther), "none");
  // Both opening movements stay uncosted; the first receipt is not counted because move() gave it
  // a cost.
  EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM stock_movements WHERE cost_e4 IS NULL AND provisional IS NULL"), 2);
}

// ---- valuation ----

TEST_F(StockBooks, SaleOfANeverCostedProductCreatesAProvisionalValuation) {
  ASSERT_EQ(move(MovementKind::sale, -3000), "ok");
  // With no cost known, the valuation goes to -3000 at cost 0 and stays uncosted, and the sale
  // itself is marked provisional.
  EXPECT_EQ(valuation(), "-3000|0|DZD|2|0");
  EXPECT_EQ(last_cost(), "0|1");
}

TEST_F(StockBooks, OutgoingCostIsProvisionalWhenCostedStockDoesNotCoverIt) {
  struct Row {
    const char* name;
    std::int64_t held;
    const char* cost;
  };
  // Selling exactly what is held is still covered; the flag appears only once the sale exceeds it,
  // as with 3000 sold out of 2000.
  const Row cases[] = {
      {"two held, three sold", 2000, "1250|1"},
      {"three held, three sold", 3000, "1250|0"},
      {"four held, three sold", 4000, "1250|0"},
  };
  for (const auto& c : cases) {
    // Deriving the product id from the quantity gives each case its own product, so no valuation
    // carries over.
    const IdBytes product = id(0xe000 + static_cast<unsigned>(c.held));
    ASSERT_EQ(move(MovementKind::receipt, c.held, 1250, dzd(), product), "ok") << c.name;
    ASSERT_EQ(move(MovementKind::sale, -3000, std::nullopt, dzd(), product), "ok") << c.name;
    EXPECT_EQ(last_cost(), c.cost) << c.name;
    // A sale lowers the quantity and leaves the average cost alone. Even at -1000 the product
    // stays costed; only the movement is provisional.
    EXPECT_EQ(valuation(product), std::to_string(c.held - 3000) + "|1250|DZD|2|1") << c.name;
  }
}

TEST_F(StockBooks, StockHeldInAnotherWarehouseCoversTheSale) {
  ASSERT_EQ(move(MovementKind::receipt, 5000, 1250), "ok");  // into the depot
  // Built by hand because move() works on the depot only. The van holds nothing, yet the sale is
  // not provisional: cover is judged by the product's valuation, not by the warehouse's stock.
  last_ = movement(MovementKind::sale, -3000, kProduct, kVan);
  ASSERT_EQ(shown(hub::insert_movement(store(), last_)), "ok");
  ASSERT_EQ(shown(hub::update_valuation_cost(store(), last_, dzd(), std::nullopt)), "ok");
  EXPECT_EQ(last_cost(), "1250|0");
}

TEST_F(StockBooks, ReceiptsAverageTheCost) {
  ASSERT_EQ(move(MovementKind::receipt, 10000, 1000000), "ok");
  EXPECT_EQ(last_cost(), "1000000|0");
  ASSERT_EQ(move(MovementKind::receipt, 5000, 1600000), "ok");
  // The average is weighted by quantity: (10000 × 1000000 + 5000 × 1600000) / 15000 is 1200000.
  // The movement keeps its own 1600000, not the new average.
  EXPECT_EQ(valuation(), "15000|1200000|DZD|2|1");
  EXPECT_EQ(last_cost(), "1600000|0");
  ASSERT_EQ(move(MovementKind::count, 3000, 1), "ok") << "a count going up is costed like a receipt";
  // 15000 at 1200000 plus 3000 at 1 averages just above 1000000 over 18000, and the fraction is
  // rounded off.
  EXPECT_EQ(valuation(), "18000|1000000|DZD|2|1");
}

TEST_F(StockBooks, AReceiptAfterSellingBelowZeroTakesItsOwnCost) {
  ASSERT_EQ(move(MovementKind::receipt, 10000, 1000000), "ok");
  ASSERT_EQ(move(MovementKind::sale, -12000), "ok");
  EXPECT_EQ(last_cost(), "1000000|1");
  ASSERT_EQ(move(MovementKind::receipt, 4000, 700000), "ok");
  // From -2000, a receipt of 4000 leaves 2000 at the receipt's own 700000. Averaging over the
  // negative quantity would give 400000, a cost at which nothing was bought.
  EXPECT_EQ(valuation(), "2000|700000|DZD|2|1");
}

TEST_F(StockBooks, ValuationRefusals) {
  ASSERT_EQ(move(MovementKind::receipt, 1000, 100), "ok");
  ASSERT_EQ(move(MovementKind::receipt, 1000, 100, eur(), kOther), "ok");
  struct Row {
    const char* name;
    MovementKind kind;
    std::int64_t qty;
    std::optional<std::int64_t> cost;
    Currency currency;
    IdBytes product;
    const char* expected;
  };
  // A product keeps the currency and exponent of its first valuation, for sales as well as
  // receipts. A receipt also needs a cost, and that cost may not be negative.
  const Row cases[] = {
      {"receipt in EUR of a DZD product", MovementKind::receipt, 1000, 100, eur(), kProduct, "Total"},
      {"receipt in another exponent", MovementKind::receipt, 1000, 100, *Currency::make("DZD", 3), kProduct, "Total"},
      {"sale in DZD of a EUR product", MovementKind::sale, -1000, std::nullopt, dzd(), kOther, "Total"},
      {"receipt without cost", MovementKind::receipt, 1000, std::nullopt, dzd(), kProduct, "Total"},
      {"negative cost", MovementKind::receipt, 1000, -1, dzd(), kProduct, "Total"},
  };
  const std::string before_product = valuation();
  const std::string before_other = valuation(kOther);
  for (const auto& c : cases) {
    EXPECT_EQ(move(c.kind, c.qty, c.cost, c.currency, c.product), c.expected) << c.name;
    // The movement row was inserted before the refusal, so it exists; NULL in both columns shows
    // that the valuation wrote nothing back to it.
    EXPECT_EQ(last_cost(), "NULL|NULL") << c.name;
  }
  // The valuation already holds 1000, so adding the 64-bit maximum cannot fit.
  EXPECT_EQ(move_kept(MovementKind::receipt, std::numeric_limits<std::int64_t>::max(), 100), "Overflow")
      << "quantity beyond 64 bits";
  EXPECT_EQ(last_cost(), "NULL|NULL") << "quantity beyond 64 bits";
  EXPECT_EQ(valuation(), before_product);
  EXPECT_EQ(valuation(kOther), before_other);
}

TEST_F(StockBooks, OutgoingBeyond64BitsIsOverflow) {
  const auto least = std::numeric_limits<std::int64_t>::min();
  // The least 64-bit value has no positive counterpart, so the sale must be refused before its
  // quantity is negated.
  ASSERT_EQ(move_kept(MovementKind::sale, least), "Overflow") << "the quantity cannot be negated";
  ASSERT_EQ(move(MovementKind::sale, -1000), "ok");
  // One more than the least value can be negated, so this case reaches the subtraction, where
  // -1000 takes the result below the range.
  ASSERT_EQ(move_kept(MovementKind::sale, least + 1), "Overflow") << "-1000 less the most leaves 64 bits";
  // Only the sale of 1000 is counted, so neither refused movement left a trace in the valuation.
  EXPECT_EQ(valuation(), "-1000|0|DZD|2|0");
}

TEST_F(StockBooks, ReadValuationAnswersTheRowOrAnEmptyOne) {
  // Without a row the answer is a success with zero quantity, uncosted and in the currency asked
  // for, so callers need not treat a new product as an error.
  auto empty = hub::read_valuation(store(), kProduct, dzd());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->qty_milli, 0);
  EXPECT_EQ(empty->cost_e4, 0);
  EXPECT_FALSE(empty->costed);
  EXPECT_EQ(empty->currency, dzd());
  ASSERT_EQ(move(MovementKind::receipt, 2000, 900), "ok");
  auto row = hub::read_valuation(store(), kProduct, dzd());
  ASSERT_TRUE(row);
  EXPECT_EQ(row->qty_milli, 2000);
  EXPECT_EQ(row->cost_e4, 900);
  EXPECT_TRUE(row->costed);
  // Once a row exists, asking in another currency is an error; the stored cost is not handed back
  // under the wrong one.
  EXPECT_EQ(hub::read_valuation(store(), kProduct, eur()).error(), HubError(HubErrorKind::Total));
  // This changes the quantity alone: 2000 less 500 leaves 1500, with cost and costed flag as they
  // were.
  ASSERT_EQ(shown(hub::add_valuation_qty(store(), kProduct, -500)), "ok");
  EXPECT_EQ(valuation(), "1500|900|DZD|2|1");
}

}  // namespace
