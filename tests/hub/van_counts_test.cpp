// Van stock and end-of-round counts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hub/derived_ids.hpp"
#include "hub/outbox.hpp"
#include "hub/vans.hpp"
#include "tests/hub/stock_moves_support.hpp"

namespace hub::vans {
namespace {

using testing::day_of;
using testing::id_no;
using testing::int_of;
using testing::text_of;

// Each test starts from books with a van whose holdings are positive, negative and nil, so one
// count sheet can show a loss, a surplus and goods found.
class VanCounts : public testing::StockBooks {
 protected:
  // Van 20 holds 5 of product 1 and -2 of product 2; product 3 is in the depot only.
  void SetUp() override {
    // The base fixture goes first, since the movements below are written into the books it sets
    // up.
    StockBooks::SetUp();
    // Quantities are in thousandths of a unit: the 5000 held here appears as "5" in the outbox
    // payload.
    add_movement(901, 1, 20, "transfer_in", 5000);
    add_movement(902, 2, 20, "sale", -2000);
    add_movement(903, 3, 10, "receipt", 9000);
  }
  // A valid sheet, built anew on each call so a test can alter its copy. Counted and expected
  // quantities are paired by index: 3000 against 5000 gives -2000, 0 against -2000 gives 2000, and
  // 2000 against 0 gives 2000. The untidy spaces in the note are deliberate, as the stored text
  // must come out cleaned.
  VanCountRecord round() {
    return VanCountRecord{{{id_no(1), 3000}, {id_no(2), 0}, {id_no(3), 2000}},
                          {5000, -2000, 0},
                          "staff-7",
                          " fin   de tournée ",
                          id_no(400),
                          id_no(20),
                          1'741'600'000'000,
                          day_of(2025, 3, 10)};
  }
  // Movement ids are derived from the count's id and the line index, so a test can work out the id
  // to look for without reading it back.
  std::string movement_of(std::size_t line) { return id_text(count_movement_id(id_no(400), line)); }
  // The count's movements as one text, in line order thanks to the sorted subquery. Cost and
  // provisional are coalesced because a NULL makes the whole concatenation NULL and group_concat
  // would then drop that movement without a trace. The outer coalesce turns no movements at all
  // into an empty text.
  std::string movements() {
    return text_of(conn(), "SELECT coalesce(group_concat(id || ' ' || product || ' ' || warehouse || ' ' || kind ||"
                           " ' ' || qty_milli || ' ' || line || ' ' || reason || ' ' || coalesce(cost_e4, '-') || ' ' ||"
                           " coalesce(provisional, '-'), ';'), '') FROM (SELECT * FROM stock_movements WHERE source = '" +
                               text(400) + "' ORDER BY line)");
  }
};

TEST_F(VanCounts, StockListsNonZeroProductsOfTheWarehouse) {
  // In and out cancel, so product 3 sums to 0 on the van and must be left out of the list. Its
  // 9000 in the depot must not leak in either.
  add_movement(904, 3, 20, "transfer_in", 1000);
  add_movement(905, 3, 20, "transfer_out", -1000);
  auto held = stock(conn(), text(20));
  ASSERT_TRUE(held) << held.error();
  ASSERT_EQ(held->size(), 2u);
  EXPECT_EQ(std::get<0>((*held)[0]).bytes(), id_no(1));
  EXPECT_EQ(std::get<1>((*held)[0]), 5000);
  EXPECT_EQ(std::get<1>((*held)[1]), -2000);
}

TEST_F(VanCounts, EveryDifferenceBecomesACountMovement) {
  auto done = count(*store, round());
  ASSERT_TRUE(done) << done.error();
  // The flag says whether this was a replay; the rows hold product, expected and counted quantity.
  EXPECT_EQ(*done, (VanCountOutcome{false,
                                    {{id_no(1), 5000, 3000}, {id_no(2), -2000, 0}, {id_no(3), 0, 2000}}}));
  // No valuation rows: the movements stay without cost.
  EXPECT_EQ(movements(), movement_of(0) + " " + text(1) + " " + text(20) + " count -2000 0 Retour de tournée - -;" +
                             movement_of(1) + " " + text(2) + " " + text(20) + " count 2000 1 Retour de tournée - -;" +
                             movement_of(2) + " " + text(3) + " " + text(20) + " count 2000 2 Retour de tournée - -");
  // The columns are joined without separators, so "staff-7" runs straight into the timestamp. The
  // note is stored trimmed and with its inner run of spaces reduced to one.
  EXPECT_EQ(text_of(conn(), "SELECT van || day || by_user || at_ms || note || digest FROM van_counts"),
            text(20) + std::to_string(round().day) + "staff-71741600000000fin de tournée" +
                std::to_string(count_digest(round())));
  EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM journal WHERE key LIKE 'fact:movement:%'"), 3);
  // Counting products that have no valuation row must not create one.
  EXPECT_EQ(count_of("valuation"), 0);

  // The lane carries the van's id, not the count's, so two counts of one van share a lane.
  EXPECT_EQ(text_of(conn(), "SELECT lane FROM outbox WHERE id = 'count:" + text(400) + "'"), "stock:" + text(20));
  auto payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox"));
  // The journal member is taken out before comparing: the expected text does not hold it, and
  // neither does the digest checked last.
  payload.erase("journal");
  const std::string want = R"({"by":"staff-7","count":")" + text(400) +
                           R"(","date":"2025-03-10","kind":"van_count","lines":[)" +
                           R"({"counted":"3","difference":"-2","expected":"5","product":")" + text(1) + R"("},)" +
                           R"({"counted":"0","difference":"2","expected":"-2","product":")" + text(2) + R"("},)" +
                           R"({"counted":"2","difference":"2","expected":"0","product":")" + text(3) +
                           R"("}],"note":"fin de tournée","van":")" + text(20) + R"("})";
  EXPECT_EQ(json_text(payload), want);
  // The stored digest is that of the payload text without its journal member.
  EXPECT_EQ(int_of(conn(), "SELECT digest FROM outbox"), fnv1a64(want));
}

TEST_F(VanCounts, LinesWithoutDifferenceLeaveNoMovement) {
  VanCountRecord same = round();
  // Product 1 is counted as expected, while product 2 goes from -2000 to 0. Product 3 may be left
  // off the sheet, since the van holds none of it.
  same.lines = {{id_no(1), 5000}, {id_no(2), 0}};
  same.expected = {5000, -2000};
  ASSERT_TRUE(count(*store, same));
  EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM stock_movements WHERE id = '" + movement_of(0) + "'"), 0);
  EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM stock_movements WHERE id = '" + movement_of(1) + "'"), 1);
  auto payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox"));
  // The payload still reports the line that left no movement.
  EXPECT_EQ(payload["lines"][0]["difference"], "0");
}

TEST_F(VanCounts, CountsGoThroughTheValuation) {
  // Product 1 costed at 10.00 with 5 held; product 2 valued but never costed; product 3 has no row.
  testing::exec(conn(), "INSERT INTO valuation VALUES ('" + text(1) + "', 5000, 10000000, 'DZD', 2, 1), ('" + text(2) +
                            "', -2000, 0, 'DZD', 2, 0)");
  VanCountRecord r = round();
  ASSERT_TRUE(count(*store, r));
  // Product 1 leaves at its average cost and is not provisional. The other two carry no cost, for
  // different reasons: product 2 has a row that was never costed, product 3 has no row.
  EXPECT_EQ(movements(), movement_of(0) + " " + text(1) + " " + text(20) +
                             " count -2000 0 Retour de tournée 10000000 0;" + movement_of(1) + " " + text(2) + " " +
                             text(20) + " count 2000 1 Retour de tournée - -;" + movement_of(2) + " " + text(3) + " " +
                             text(20) + " count 2000 2 Retour de tournée - -");
  // The loss takes 5000 down to 3000 and leaves the unit cost alone; product 2 goes from -2000 to
  // 0. Product 3 still has no row, hence two entries.
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(qty_milli || ':' || cost_e4 || ':' || costed, ' ') FROM"
                            " (SELECT * FROM valuation ORDER BY product)"),
            "3000:10000000:1 0:0:0");

  // Goods found of a costed product enter at the average, not provisional.
  VanCountRecord found{{{id_no(1), 4000}, {id_no(3), 2000}}, {3000, 2000}, "", "", id_no(401), id_no(20), 0,
                       day_of(2025, 3, 11)};
  // The expected 3000 and 2000 are what the first count left. Product 2 now stands at 0 and needs
  // no line.
  ASSERT_TRUE(count(*store, found));
  EXPECT_EQ(text_of(conn(), "SELECT cost_e4 || ':' || provisional FROM stock_movements WHERE id = '" +
                                id_text(count_movement_id(id_no(401), 0)) + "'"),
            "10000000:0");
  // The 1000 found brings 3000 up to 4000, and entering at the average leaves that average as it
  // was.
  EXPECT_EQ(text_of(conn(), "SELECT qty_milli || ':' || cost_e4 FROM valuation WHERE product = '" + text(1) + "'"),
            "4000:10000000");

  // The row's currency is made unreadable. The next sheet matches the holdings of 4000 and 2000,
  // so the refusal comes from the valuation and not from a stale sheet.
  testing::exec(conn(), "UPDATE valuation SET currency = 'dz' WHERE product = '" + text(1) + "'");
  VanCountRecord unreadable{{{id_no(1), 1000}, {id_no(3), 2000}}, {4000, 2000}, "", "", id_no(402), id_no(20), 0,
                            day_of(2025, 3, 12)};
  EXPECT_EQ(count(*store, unreadable), tl::unexpected(HubError(HubErrorKind::Corrupt)));
}

TEST_F(VanCounts, ReplayRebuildsTheOutcomeEvenAfterLaterSales) {
  auto first = count(*store, round());
  ASSERT_TRUE(first);
  // The van now holds 2000 of product 1, so an outcome worked out from present stock would differ
  // from the first one.
  add_movement(910, 1, 20, "sale", -1000);
  const std::string after = dump();
  VanCountRecord again = round();
  again.note = "fin de tournée";  // the digest takes the cleaned note
  again.expected = {0, 0, 0};     // and not the expected quantities
  // On a first count these expected zeros would be refused as changed. The known count id must
  // therefore be recognised before holdings are compared.
  auto replay = count(*store, again);
  ASSERT_TRUE(replay) << replay.error();
  EXPECT_TRUE(replay->replayed);
  EXPECT_EQ(replay->rows, first->rows);
  EXPECT_EQ(dump(), after);

  VanCountRecord next_day = round();
  // The day is part of what identifies a replay, so the same count id with another day is a
  // conflict.
  next_day.day += 1;
  EXPECT_EQ(count(*store, next_day), tl::unexpected(HubError::conflict()));
  EXPECT_EQ(dump(), after);
}

TEST_F(VanCounts, RefusalsLeaveTheBooksUntouched) {
  // Just the locked-month case is dated in January; the others keep the sheet's day in March.
  lock_month(2025, 1, "locked");
  using E = WarehousesError;
  struct Case {
    const char* label;
    std::function<void(VanCountRecord&)> change;
    HubError want;
  };
  // Most cases break one thing in a valid sheet, so the error can be pinned on it. The one with an
  // unknown warehouse and no line also fixes an order: the warehouse is checked before the lines.
  // In the last case the sheet says -1000 where the van holds -2000.
  const Case cases[] = {
      {"a depot", [](VanCountRecord& r) { r.van = id_no(10); }, HubError::warehouses(E::Unknown)},
      {"a retired van", [](VanCountRecord& r) { r.van = id_no(22); }, HubError::warehouses(E::Unknown)},
      {"no such warehouse, no line", [](VanCountRecord& r) { r.van = id_no(29), r.lines.clear(); },
       HubError::warehouses(E::Unknown)},
      {"note with a control character", [](VanCountRecord& r) { r.note = "a\x7f"; }, HubError::warehouses(E::Note)},
      {"note of 201 characters", [](VanCountRecord& r) { r.note = std::string(201, 'n'); },
       HubError::warehouses(E::Note)},
      {"no line", [](VanCountRecord& r) { r.lines.clear(), r.expected.clear(); }, HubError::warehouses(E::Lines)},
      {"201 lines", [](VanCountRecord& r) { r.lines.resize(201, {id_no(1), 0}), r.expected.resize(201, 0); },
       HubError::warehouses(E::Lines)},
      {"an expected quantity short", [](VanCountRecord& r) { r.expected.pop_back(); }, HubError::warehouses(E::Lines)},
      {"a negative count", [](VanCountRecord& r) { r.lines[2].counted = -1; }, HubError::warehouses(E::Lines)},
      {"a product twice", [](VanCountRecord& r) { r.lines[2].product = id_no(1); }, HubError::warehouses(E::Lines)},
      {"a negative holding left out", [](VanCountRecord& r) { r.lines.erase(r.lines.begin() + 1), r.expected = {5000, 0}; },
       HubError::warehouses(E::Lines)},
      {"locked month", [](VanCountRecord& r) { r.day = day_of(2025, 1, 2); }, HubError(HubErrorKind::PeriodLocked)},
      {"unknown product", [](VanCountRecord& r) { r.lines[2].product = id_no(9); }, HubError::warehouses(E::Product)},
      {"sheet older than a sale", [](VanCountRecord& r) { r.expected[1] = -1000; }, HubError::warehouses(E::Changed)},
  };
  const std::string before = dump();
  for (const auto& c : cases) {
    VanCountRecord r = round();
    c.change(r);
    auto refused = count(*store, r);
    ASSERT_FALSE(refused) << c.label;
    EXPECT_EQ(refused.error(), c.want) << c.label << ": " << refused.error();
  }
  // One comparison after the loop covers all the refusals, as a write by any of them would still
  // show here.
  EXPECT_EQ(dump(), before);
}

TEST_F(VanCounts, LineNumberIsTheFormIndexAndReopenedMonthsAreCorrections) {
  // The sheet's day, 10 March 2025, falls in this month, which accepts the count but marks it as a
  // correction.
  lock_month(2025, 3, "reopened");
  VanCountRecord r = round();
  for (std::uint64_t p = 4; p < 6; ++p) {
    add_product(p);
    // Product 4 is counted 0 against 0 and product 5 gets 1000, so index 3 leaves no movement and
    // index 4 does.
    r.lines.push_back({id_no(p), p == 5 ? 1000 : 0});
    r.expected.push_back(0);
  }
  ASSERT_TRUE(count(*store, r));
  // This is the fourth movement written, yet its line is 4, the index on the form.
  EXPECT_EQ(int_of(conn(), "SELECT line FROM stock_movements WHERE id = '" + movement_of(4) + "'"), 4);
  // The derivation is spelled out because a replay finds its movements by these ids: changing the
  // text would change the ids of counts already stored.
  EXPECT_EQ(movement_of(4), id_text(sha256_derived_id("van-count\n" + text(400) + "\n4")));
  auto payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox"));
  EXPECT_EQ(payload.value("correction", false), true);
}

}  // namespace
}  // namespace hub::vans
