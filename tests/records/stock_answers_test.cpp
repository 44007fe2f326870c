/*
 * Pins the compact JSON text written for stock, warehouses, promotions, van sheets and counts,
 * lots, snapshots, returnables and deliveries. One helper supplies a delivery that is used alone,
 * as the base of a variant with a customer, and inside the run sheet, whose expected text reuses
 * kWalkIn. Struct members come out in a fixed order, whereas the free-form JSON inside a snapshot
 * comes out with sorted keys. When editing the tables, keep three shapes apart: absent optionals
 * become null, pairs become two-element arrays, and empty lists stay as [].
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/stock_answers.hpp"
#include "tests/records/answer_table.hpp"

namespace {

using namespace desktop::dto;
using records_test::answer;
using records_test::check_goldens;

// customer, handed_out and customer_holds are left at their defaults, which must be written as
// null, [] and []. Setting the other members by name keeps neighbouring strings from being swapped
// unnoticed. Each call returns a fresh value, so a test may change its own copy.
DeliveryDto walk_in_delivery() {
  DeliveryDto d;
  d.id = "d1";
  d.sale = "s1";
  d.number = "DFA-DEMO1-2025-000007";
  d.customer_name = "";
  d.phone = "";
  d.day = "2025-03-04";
  d.driver = "Karim";
  d.vehicle = "";
  d.address = "Cité 5";
  d.note = "";
  d.status = "planned";
  d.reason = "";
  d.total = "1200.00";
  d.due = "0.00";
  d.credited = "0.00";
  // Midnight UTC of 2025-03-04 in milliseconds, a number that does not fit in 32 bits.
  d.updated_ms = 1741046400000;
  return d;
}

// customer is null while customer_name is an empty string, because only the first is optional.
// This has to remain one complete object, since the run sheet row places it inside an array.
const char* kWalkIn =
    R"({"id":"d1","sale":"s1","number":"DFA-DEMO1-2025-000007","customer":null,"customer_name":"","phone":"",)"
    R"("day":"2025-03-04","driver":"Karim","vehicle":"","address":"Cité 5","note":"","status":"planned","reason":"",)"
    R"("total":"1200.00","due":"0.00","credited":"0.00","updated_ms":1741046400000,"handed_out":[],"customer_holds":[]})";

TEST(StockAnswers, GoldenCompactTexts) {
  // 12 at 30.0000 gives the value 360.00. Without a minimum there is no fill either, so both are
  // written as null.
  StockRowDto no_minimum{"p1", "Eau", "ماء", "12", "30.0000", "360.00", false, false, false, std::nullopt, false,
                         std::nullopt};
  // The cost is known but the value is absent, with -3 on hand. A fill of 0 is a real number and
  // must not turn into null, unlike the row above.
  StockRowDto negative{"p2", "Gaz", "غاز", "-3", "500.00", std::nullopt, true, false, true, "5", true, 0};
  StockRowDto unknown_cost{"p3", "Sel", "ملح", "20", std::nullopt, std::nullopt, false, true, false, "10", false,
                           1000};

  DeliveryDto with_customer = walk_in_delivery();
  with_customer.customer = "c1";
  with_customer.customer_name = "Amine";
  // Written as an array of [name, count] pairs. Counts are signed, as the -1 below shows.
  with_customer.handed_out = {{"Bouteille", 2}};
  with_customer.customer_holds = {{"0190a0b0-0000-7000-8000-000000000001", -1}};

  VanSnapshotDto snapshot;
  // Keys are out of order at all three object levels, while the expected text has them sorted.
  // Array elements must keep their place, so 2 stays ahead of the inner object. The plain
  // nlohmann::json type sorts keys by default; ordered_json would keep the order of the input.
  snapshot.snapshot = nlohmann::json::parse(R"({"zeta":1,"alpha":{"b":[2,{"y":0,"x":1}],"a":null}})");
  // The outer braces become an object because each element is a pair that starts with a string,
  // while the inner two strings become an array. Keys sort by bytes and not by number, so p10
  // comes out ahead of p2.
  snapshot.names = nlohmann::json{{"p2", {"Gaz", "غاز"}}, {"p10", {"Eau", "ماء"}}};
  snapshot.version = 4294967295u;
  snapshot.demo = true;
  snapshot.warehouse = "w1";

  // In the warehouse stock row the pair with quantity 0 is kept. A promotion without a last day
  // has an empty string in until, whereas a lot without expiry has null. In the van count, 22.5
  // counted less 24 expected gives -1.5. The smallest i64 is spelled as -9223372036854775807LL - 1
  // because 9223372036854775808 does not fit in a long long before the minus sign is applied.
  check_goldens({
      {"stock valuation",
       answer(StockDto{{no_minimum}, "360.00", "DZD", {"std", "red"}}),
       R"({"rows":[{"product":"p1","name_fr":"Eau","name_ar":"ماء","on_hand":"12","unit_cost":"30.0000",)"
       R"("value":"360.00","negative":false,"provisional":false,"mismatch":false,"minimum":null,"low":false,)"
       R"("fill":null}],"total_value":"360.00","currency":"DZD","vat_classes":["std","red"]})"},
      {"negative on hand keeps cost, no value, empty gauge", answer(negative),
       R"({"product":"p2","name_fr":"Gaz","name_ar":"غاز","on_hand":"-3","unit_cost":"500.00","value":null,)"
       R"("negative":true,"provisional":false,"mismatch":true,"minimum":"5","low":true,"fill":0})"},
      {"unknown cost, full gauge", answer(unknown_cost),
       R"({"product":"p3","name_fr":"Sel","name_ar":"ملح","on_hand":"20","unit_cost":null,"value":null,)"
       R"("negative":false,"provisional":true,"mismatch":false,"minimum":"10","low":false,"fill":1000})"},
      {"stock by warehouse keeps a zero pair",
       answer(std::vector<WarehouseStockDto>{{"p1", "Eau", "ماء", {{"u", "1"}, {"pack", "6"}}, {{"w1", "0"}, {"w2", "7.5"}}}}),
       R"([{"product":"p1","name_fr":"Eau","name_ar":"ماء","levels":[["u","1"],["pack","6"]],"by":[["w1","0"],["w2","7.5"]]}])"},
      {"warehouses", answer(std::vector<CounterWarehouseDto>{{"w1", "Dépôt principal", true, true, false},
                                                               {"v1", "Van 1", false, false, true}}),
       R"([{"id":"w1","name":"Dépôt principal","active":true,"counter":true,"van":false},)"
       R"({"id":"v1","name":"Van 1","active":false,"counter":false,"van":true}])"},
      {"no active van", answer(std::vector<CounterWarehouseDto>{}), "[]"},
      {"promotion without last day", answer(std::vector<PromotionDto>{{"pr1", "p1", "u", "10", "1", "2025-01-01", "", true}}),
       R"([{"id":"pr1","product":"p1","level":"u","buy":"10","free":"1","from":"2025-01-01","until":"","active":true}])"},
      {"van sheet", answer(std::vector<VanSheetLineDto>{{"p1", "Eau", "ماء", {{"u", "1"}}, "24"}}),
       R"([{"product":"p1","name_fr":"Eau","name_ar":"ماء","levels":[["u","1"]],"expected":"24"}])"},
      {"van count", answer(std::vector<VanCountResultDto>{{"p1", "24", "22.5", "-1.5"}}),
       R"([{"product":"p1","expected":"24","counted":"22.5","difference":"-1.5"}])"},
      {"lots",
       answer(ProductLotsDto{{{"L1", "2025-06-30", "10"}, {"L2", std::nullopt, "4"}},
                             {{"m1", "14", "ACH-7", "2025-01-02", {{"L1", "2025-06-30", "10"}, {"L2", std::nullopt, "4"}}},
                              {"m2", "3", std::nullopt, std::nullopt, {}}}}),
       R"({"balances":[{"code":"L1","expiry":"2025-06-30","qty":"10"},{"code":"L2","expiry":null,"qty":"4"}],)"
       R"("receipts":[{"movement":"m1","qty":"14","number":"ACH-7","date":"2025-01-02","lots":[)"
       R"({"code":"L1","expiry":"2025-06-30","qty":"10"},{"code":"L2","expiry":null,"qty":"4"}]},)"
       R"({"movement":"m2","qty":"3","number":null,"date":null,"lots":[]}]})"},
      {"expiring lot", answer(std::vector<ExpiringLotDto>{{"p1", "Lait", "حليب", "L9", "2025-03-04", "2", "soon"}}),
       R"([{"product":"p1","name_fr":"Lait","name_ar":"حليب","code":"L9","expiry":"2025-03-04","qty":"2","state":"soon"}])"},
      {"snapshot keys sorted at every level", answer(snapshot),
       R"({"snapshot":{"alpha":{"a":null,"b":[2,{"x":1,"y":0}]},"zeta":1},"names":{"p10":["Eau","ماء"],"p2":["Gaz","غاز"]},)"
       R"("version":4294967295,"demo":true,"warehouse":"w1"})"},
      {"empty snapshot", answer(VanSnapshotDto{nlohmann::json::object(), nlohmann::json::object(), 0, false, ""}),
       R"({"snapshot":{},"names":{},"version":0,"demo":false,"warehouse":""})"},
      {"returnables", answer(std::vector<ReturnableDto>{{"r1", "Casier", "صندوق", true}}),
       R"([{"id":"r1","name_fr":"Casier","name_ar":"صندوق","active":true}])"},
      {"returnable balance may be negative",
       answer(std::vector<ReturnableBalanceDto>{{"c1", "Amine", "r1", "Casier", "صندوق", -9223372036854775807LL - 1}}),
       R"([{"customer":"c1","customer_name":"Amine","returnable":"r1","name_fr":"Casier","name_ar":"صندوق",)"
       R"("qty":-9223372036854775808}])"},
      {"delivery of a walk-in sale", answer(walk_in_delivery()), kWalkIn},
      {"delivery with containers", answer(with_customer),
       R"({"id":"d1","sale":"s1","number":"DFA-DEMO1-2025-000007","customer":"c1","customer_name":"Amine","phone":"",)"
       R"("day":"2025-03-04","driver":"Karim","vehicle":"","address":"Cité 5","note":"","status":"planned","reason":"",)"
       R"("total":"1200.00","due":"0.00","credited":"0.00","updated_ms":1741046400000,"handed_out":[["Bouteille",2]],)"
       R"("customer_holds":[["0190a0b0-0000-7000-8000-000000000001",-1]]})"},
      {"no delivery for the sale", answer(std::optional<DeliveryDto>{}), "null"},
      {"run sheet", answer(RunSheetDto{"2025-03-04", "Karim", {walk_in_delivery()}, "0.00"}),
       std::string(R"({"day":"2025-03-04","driver":"Karim","deliveries":[)") + kWalkIn + R"(],"to_collect":"0.00"})"},
  });
}

}  // namespace
