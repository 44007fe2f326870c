// Stock transfers between depots and vans.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hub/derived_ids.hpp"
#include "hub/outbox.hpp"
#include "hub/transfers.hpp"
#include "tests/hub/stock_moves_support.hpp"

namespace hub::warehouses {
namespace {

using testing::day_of;
using testing::id_no;
using testing::int_of;
using testing::text_of;

TEST(DerivedIds, FirstSixteenBytesOfSha256AsVersion7) {
  // SHA-256("abc") begins ba7816bf 8f01cfea 414140de 5dae2223.
  EXPECT_EQ(id_text(sha256_derived_id("abc")), "ba7816bf-8f01-7fea-8141-40de5dae2223");
  const IdBytes transfer = id_no(300);
  EXPECT_EQ(transfer_movement_id(transfer, 3, true), sha256_derived_id("transfer\n" + id_text(transfer) + "\n3\ntrue"));
  EXPECT_EQ(transfer_movement_id(transfer, 3, false), sha256_derived_id("transfer\n" + id_text(transfer) + "\n3\nfalse"));
}

class Transfers : public testing::StockBooks {
 protected:
  void SetUp() override {
    StockBooks::SetUp();
    add_movement(901, 1, 10, "receipt", 5000);
    add_movement(902, 2, 10, "receipt", 3000);
    add_movement(903, 3, 20, "receipt", 4000);
  }
  TransferRecord load_van() {
    return TransferRecord{{{id_no(1), 5000}, {id_no(2), 1000}}, "staff-7", "  Chargement\n tournée  ", id_no(300),
                          id_no(10), id_no(20), 1'741'600'000'000, day_of(2025, 3, 10)};
  }
  std::int64_t held(std::uint64_t product, std::uint64_t warehouse) {
    return int_of(conn(), "SELECT COALESCE(SUM(qty_milli), 0) FROM stock_movements WHERE product = '" +
                              text(product) + "' AND warehouse = '" + text(warehouse) + "'");
  }
};

TEST_F(Transfers, BooksPairsOfMovementsAndQueuesTheTransfer) {
  const TransferRecord t = load_van();
  auto done = transfer(*store, t);
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(*done);

  EXPECT_EQ(held(1, 10), 0) << "exactly what was on hand";
  EXPECT_EQ(held(1, 20), 5000);
  EXPECT_EQ(held(2, 10), 2000);
  const std::string out0 = id_text(transfer_movement_id(t.id, 0, true)), in0 = id_text(transfer_movement_id(t.id, 0, false));
  const std::string out1 = id_text(transfer_movement_id(t.id, 1, true)), in1 = id_text(transfer_movement_id(t.id, 1, false));
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(id || ' ' || product || ' ' || warehouse || ' ' || kind || ' ' ||"
                            " qty_milli || ' ' || line || ' ' || coalesce(reason, '-') || coalesce(cost_e4, '-') ||"
                            " coalesce(provisional, '-'), ';') FROM (SELECT * FROM stock_movements WHERE source = '" +
                                text(300) + "' ORDER BY line)"),
            out0 + " " + text(1) + " " + text(10) + " transfer_out -5000 0 ---;" + in0 + " " + text(1) + " " +
                text(20) + " transfer_in 5000 1 ---;" + out1 + " " + text(2) + " " + text(10) +
                " transfer_out -1000 2 ---;" + in1 + " " + text(2) + " " + text(20) + " transfer_in 1000 3 ---");
  EXPECT_EQ(text_of(conn(), "SELECT from_wh || to_wh || day || by_user || at_ms || note || digest FROM transfers"),
            text(10) + text(20) + std::to_string(t.day) + "staff-71741600000000Chargement tournée" +
                std::to_string(transfer_digest(t)));
  EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM journal WHERE key LIKE 'fact:movement:%'"), 4);
  EXPECT_EQ(count_of("valuation"), 0);

  EXPECT_EQ(text_of(conn(), "SELECT lane FROM outbox WHERE id = 'transfer:" + text(300) + "'"), "stock:" + text(10));
  auto payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox"));
  payload.erase("journal");
  const std::string want = R"({"date":"2025-03-10","from":")" + text(10) + R"(","kind":"transfer","lines":[{"in":")" +
                           in0 + R"(","out":")" + out0 + R"(","product":")" + text(1) + R"(","qty":"5"},{"in":")" +
                           in1 + R"(","out":")" + out1 + R"(","product":")" + text(2) +
                           R"(","qty":"1"}],"note":"Chargement tournée","to":")" + text(20) + R"(","transfer":")" +
                           text(300) + R"("})";
  EXPECT_EQ(json_text(payload), want);
  EXPECT_EQ(int_of(conn(), "SELECT digest FROM outbox"), fnv1a64(want));
}

TEST_F(Transfers, ReplayWritesNothingAndAnyOtherRequestConflicts) {
  ASSERT_TRUE(transfer(*store, load_van()));
  const std::string after = dump();
  auto again = transfer(*store, load_van());
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(*again);
  EXPECT_EQ(dump(), after);

  struct Case {
    const char* label;
    std::function<void(TransferRecord&)> change;
  };
  const Case cases[] = {
      {"note differing only in white space", [](TransferRecord& t) { t.note = "Chargement tournée"; }},
      {"the next business day", [](TransferRecord& t) { t.day += 1; }},
      {"another quantity", [](TransferRecord& t) { t.lines[1].qty_milli = 1001; }},
      {"another destination", [](TransferRecord& t) { t.to = id_no(21); }},
  };
  for (const auto& c : cases) {
    TransferRecord t = load_van();
    c.change(t);
    auto refused = transfer(*store, t);
    ASSERT_FALSE(refused) << c.label;
    EXPECT_EQ(refused.error(), HubError::conflict()) << c.label;
  }
  const TransferRecord by_other = [&] {
    TransferRecord t = load_van();
    t.by_user = "someone else", t.at_ms += 5;  // not part of the request digest
    return t;
  }();
  EXPECT_EQ(transfer(*store, by_other), true);
  EXPECT_EQ(dump(), after);
}

TEST_F(Transfers, RefusalsLeaveTheBooksUntouched) {
  lock_month(2025, 1, "locked");
  const std::string long_note(201, 'n');
  struct Case {
    const char* label;
    std::function<void(TransferRecord&)> change;
    HubError want;
  };
  using E = WarehousesError;
  const Case cases[] = {
      {"same warehouse, though retired", [](TransferRecord& t) { t.from = t.to = id_no(12); }, HubError::warehouses(E::Same)},
      {"missing source", [](TransferRecord& t) { t.from = id_no(19); }, HubError::warehouses(E::Unknown)},
      {"retired depot as destination", [](TransferRecord& t) { t.to = id_no(12); }, HubError::warehouses(E::Unknown)},
      {"retired van as destination, bad note", [](TransferRecord& t) { t.to = id_no(22), t.note = "\x01"; },
       HubError::warehouses(E::Unknown)},
      {"201 characters", [&](TransferRecord& t) { t.note = long_note; }, HubError::warehouses(E::Note)},
      {"control character", [](TransferRecord& t) { t.note = "a\xc2\x90" "b"; }, HubError::warehouses(E::Note)},
      {"not UTF-8", [](TransferRecord& t) { t.note = "a\xff"; }, HubError::warehouses(E::Note)},
      {"no line", [](TransferRecord& t) { t.lines.clear(); }, HubError::warehouses(E::Lines)},
      {"201 lines", [](TransferRecord& t) { t.lines.resize(201, {id_no(1), 1}); }, HubError::warehouses(E::Lines)},
      {"zero quantity", [](TransferRecord& t) { t.lines[1].qty_milli = 0; }, HubError::warehouses(E::Lines)},
      {"negative quantity", [](TransferRecord& t) { t.lines[0].qty_milli = -1; }, HubError::warehouses(E::Lines)},
      {"product twice", [](TransferRecord& t) { t.lines[1].product = id_no(1), t.lines[1].qty_milli = 7; },
       HubError::warehouses(E::Lines)},
      {"locked month", [](TransferRecord& t) { t.day = day_of(2025, 1, 31); }, HubError(HubErrorKind::PeriodLocked)},
      {"unknown product on the second line", [](TransferRecord& t) { t.lines[1].product = id_no(9); },
       HubError::warehouses(E::Product)},
      {"one thousandth more than held, second line", [](TransferRecord& t) { t.lines[1].qty_milli = 3001; },
       HubError::warehouses(E::NotEnough)},
      {"source holding nothing of it", [](TransferRecord& t) { t.lines[1].product = id_no(3); },
       HubError::warehouses(E::NotEnough)},
  };
  const std::string before = dump();
  for (const auto& c : cases) {
    TransferRecord t = load_van();
    c.change(t);
    auto refused = transfer(*store, t);
    ASSERT_FALSE(refused) << c.label;
    EXPECT_EQ(refused.error(), c.want) << c.label << ": " << refused.error();
  }
  EXPECT_EQ(dump(), before);

  add_movement(904, 3, 11, "sale", -2000);
  TransferRecord negative = load_van();
  negative.from = id_no(11), negative.lines = {{id_no(3), 1}};
  EXPECT_EQ(transfer(*store, negative), tl::unexpected(HubError::warehouses(E::NotEnough)));
}

TEST_F(Transfers, LimitsAndCorrections) {
  // 200 lines of 200 products, between two vans, with a note of 200 characters after cleaning.
  TransferRecord full = load_van();
  full.from = id_no(20), full.to = id_no(21), full.lines.clear();
  full.note = "\t" + std::string(198, 'x') + "\n\xc3\xa9 ";
  for (std::uint64_t p = 1000; p < 1200; ++p) {
    add_product(p);
    add_movement(p + 5000, p, 20, "receipt", 1000);
    full.lines.push_back({id_no(p), 1000});
  }
  lock_month(2025, 3, "reopened");
  auto done = transfer(*store, full);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(line) FROM (SELECT line FROM stock_movements WHERE id IN ('" +
                                id_text(transfer_movement_id(full.id, 3, true)) + "', '" +
                                id_text(transfer_movement_id(full.id, 3, false)) + "') ORDER BY line)"),
            "6,7");
  EXPECT_EQ(int_of(conn(), "SELECT count(*) FROM stock_movements WHERE source = '" + text(300) + "'"), 400);
  EXPECT_EQ(text_of(conn(), "SELECT note FROM transfers"), std::string(198, 'x') + " \xc3\xa9");
  auto payload = nlohmann::json::parse(text_of(conn(), "SELECT payload FROM outbox"));
  EXPECT_EQ(payload.value("correction", false), true);
}

}  // namespace
}  // namespace hub::warehouses
