#pragma once
// The stock side's answers: valuation, stock by warehouse, warehouses, van
// sheets and counts, lots, the counter snapshot, returnable balances and
// deliveries. Every key is always written; an absent value is null. The
// promotion rows and the returnable rows are the forms' own records
// (PromotionDto, ReturnableDto).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/catalogue_forms.hpp"
#include "records/promotion_forms.hpp"
#include "records/reader.hpp"
#include "records/writer.hpp"

namespace desktop::dto {

struct StockRowDto {
  std::string product;
  std::string name_fr;
  std::string name_ar;
  std::string on_hand;                   // quantity text over all warehouses
  std::optional<std::string> unit_cost;  // amount text, weighted average; none when unknown
  std::optional<std::string> value;      // amount text; none when the cost is unknown or on hand below zero
  bool negative = false;                 // on hand below zero
  bool provisional = false;              // unit cost unknown
  bool mismatch = false;                 // valuation quantity differs from the movements' sum
  std::optional<std::string> minimum;    // quantity text
  bool low = false;                      // minimum set and on hand at or below it
  std::optional<std::uint16_t> fill;     // gauge in per mille, 0..1000; none without a minimum above zero
};

struct StockDto {
  std::vector<StockRowDto> rows;
  std::string total_value;  // amount text: sum of the rows' values
  std::string currency;
  std::vector<std::string> vat_classes;  // the classes the counter can price, the product form's choice
};

struct WarehouseStockDto {
  std::string product;
  std::string name_fr;
  std::string name_ar;
  std::vector<std::pair<std::string, std::string>> levels;  // [level code, base units in one unit]
  std::vector<std::pair<std::string, std::string>> by;      // [warehouse id, quantity text], zero sums kept
};

struct CounterWarehouseDto {
  std::string id;
  std::string name;
  bool active = false;
  bool counter = false;  // the settings' counter warehouse
  bool van = false;
};

struct VanSheetLineDto {
  std::string product;
  std::string name_fr;
  std::string name_ar;
  std::vector<std::pair<std::string, std::string>> levels;  // [level code, base units in one unit]
  std::string expected;                                     // quantity text on hand in the van
};

struct VanCountResultDto {
  std::string product;
  std::string expected;    // quantity text
  std::string counted;     // quantity text
  std::string difference;  // quantity text: counted minus expected
};

struct LotBalanceDto {
  std::string code;
  std::optional<std::string> expiry;  // day text; none when the lot has no expiry
  std::string qty;                    // quantity text: balance, or the quantity on the movement
};

struct LotReceiptDto {
  std::string movement;               // receipt movement id
  std::string qty;                    // quantity text received
  std::optional<std::string> number;  // document number; none without a document
  std::optional<std::string> date;    // document day text; none without a document
  std::vector<LotBalanceDto> lots;    // by lot code
};

struct ProductLotsDto {
  std::vector<LotBalanceDto> balances;
  std::vector<LotReceiptDto> receipts;  // the 10 latest, latest first
};

struct ExpiringLotDto {
  std::string product;
  std::string name_fr;
  std::string name_ar;
  std::string code;
  std::string expiry;  // day text
  std::string qty;     // quantity text
  std::string state;   // "expired" or "soon"
};

struct VanSnapshotDto {
  JsonAnswer snapshot;  // the counter session's input, written with sorted keys
  JsonAnswer names;     // object: product id -> [French, Arabic], ids in ascending byte order
  std::uint32_t version = 0;  // catalogue version the snapshot was taken at
  bool demo = false;
  std::string warehouse;  // the warehouse whose stock `snapshot` holds
};

struct ReturnableBalanceDto {
  std::string customer;
  std::string customer_name;
  std::string returnable;
  std::string name_fr;
  std::string name_ar;
  std::int64_t qty = 0;  // containers the customer holds
};

struct DeliveryDto {
  std::string id;
  std::string sale;                     // sale document id
  std::string number;                   // sale document number
  std::optional<std::string> customer;  // none for a sale without customer
  std::string customer_name;
  std::string phone;
  std::string day;  // planned day text
  std::string driver;
  std::string vehicle;
  std::string address;
  std::string note;
  std::string status;    // "planned", "on_the_way", "delivered", "failed", "cancelled"
  std::string reason;    // given with the last change
  std::string total;     // amount text: the sale's total
  std::string due;       // amount text still owed on the sale
  std::string credited;  // amount text of the credit notes on the sale
  std::int64_t updated_ms = 0;
  std::vector<std::pair<std::string, std::int64_t>> handed_out;      // [returnable name (or id), count]
  std::vector<std::pair<std::string, std::int64_t>> customer_holds;  // [returnable name (or id), count]
};

struct RunSheetDto {
  std::string day;
  std::string driver;
  std::vector<DeliveryDto> deliveries;
  std::string to_collect;  // amount text owed on those deliveries' sales
};

template <>
struct Record<StockRowDto> {
  using R = StockRowDto;
  static constexpr std::string_view name = "StockRowDto";
  static constexpr auto fields = std::make_tuple(
      req("product", &R::product), req("name_fr", &R::name_fr), req("name_ar", &R::name_ar),
      req("on_hand", &R::on_hand), opt("unit_cost", &R::unit_cost), opt("value", &R::value),
      req("negative", &R::negative), req("provisional", &R::provisional), req("mismatch", &R::mismatch),
      opt("minimum", &R::minimum), req("low", &R::low), opt("fill", &R::fill));
};
template <>
struct Record<StockDto> {
  static constexpr std::string_view name = "StockDto";
  static constexpr auto fields = std::make_tuple(req("rows", &StockDto::rows), req("total_value", &StockDto::total_value),
                                                 req("currency", &StockDto::currency),
                                                 req("vat_classes", &StockDto::vat_classes));
};
template <>
struct Record<WarehouseStockDto> {
  using R = WarehouseStockDto;
  static constexpr std::string_view name = "WarehouseStockDto";
  static constexpr auto fields = std::make_tuple(req("product", &R::product), req("name_fr", &R::name_fr),
                                                 req("name_ar", &R::name_ar), req("levels", &R::levels),
                                                 req("by", &R::by));
};
template <>
struct Record<CounterWarehouseDto> {
  using R = CounterWarehouseDto;
  static constexpr std::string_view name = "CounterWarehouseDto";
  static constexpr auto fields = std::make_tuple(req("id", &R::id), req("name", &R::name), req("active", &R::active),
                                                 req("counter", &R::counter), req("van", &R::van));
};
template <>
struct Record<VanSheetLineDto> {
  using R = VanSheetLineDto;
  static constexpr std::string_view name = "VanSheetLineDto";
  static constexpr auto fields = std::make_tuple(req("product", &R::product), req("name_fr", &R::name_fr),
                                                 req("name_ar", &R::name_ar), req("levels", &R::levels),
                                                 req("expected", &R::expected));
};
template <>
struct Record<VanCountResultDto> {
  using R = VanCountResultDto;
  static constexpr std::string_view name = "VanCountResultDto";
  static constexpr auto fields = std::make_tuple(req("product", &R::product), req("expected", &R::expected),
                                                 req("counted", &R::counted), req("difference", &R::difference));
};
template <>
struct Record<LotBalanceDto> {
  static constexpr std::string_view name = "LotBalanceDto";
  static constexpr auto fields = std::make_tuple(req("code", &LotBalanceDto::code), opt("expiry", &LotBalanceDto::expiry),
                                                 req("qty", &LotBalanceDto::qty));
};
template <>
struct Record<LotReceiptDto> {
  using R = LotReceiptDto;
  static constexpr std::string_view name = "LotReceiptDto";
  static constexpr auto fields = std::make_tuple(req("movement", &R::movement), req("qty", &R::qty),
                                                 opt("number", &R::number), opt("date", &R::date), req("lots", &R::lots));
};
template <>
struct Record<ProductLotsDto> {
  static constexpr std::string_view name = "ProductLotsDto";
  static constexpr auto fields =
      std::make_tuple(req("balances", &ProductLotsDto::balances), req("receipts", &ProductLotsDto::receipts));
};
template <>
struct Record<ExpiringLotDto> {
  using R = ExpiringLotDto;
  static constexpr std::string_view name = "ExpiringLotDto";
  static constexpr auto fields = std::make_tuple(req("product", &R::product), req("name_fr", &R::name_fr),
                                                 req("name_ar", &R::name_ar), req("code", &R::code),
                                                 req("expiry", &R::expiry), req("qty", &R::qty), req("state", &R::state));
};
template <>
struct Record<VanSnapshotDto> {
  using R = VanSnapshotDto;
  static constexpr std::string_view name = "VanSnapshotDto";
  static constexpr auto fields = std::make_tuple(req("snapshot", &R::snapshot), req("names", &R::names),
                                                 req("version", &R::version), req("demo", &R::demo),
                                                 req("warehouse", &R::warehouse));
};
// The snapshot's texts are nearly all of the answer: room for them is taken
// at once, so each is copied once.
template <>
struct ValueWriter<VanSnapshotDto> {
  static void write(JsonWriter& w, const VanSnapshotDto& v) {
    w.reserve(v.snapshot.text_size() + v.names.text_size() + 64);
    write_record(w, v);
  }
};
template <>
struct Record<ReturnableBalanceDto> {
  using R = ReturnableBalanceDto;
  static constexpr std::string_view name = "ReturnableBalanceDto";
  static constexpr auto fields = std::make_tuple(req("customer", &R::customer), req("customer_name", &R::customer_name),
                                                 req("returnable", &R::returnable), req("name_fr", &R::name_fr),
                                                 req("name_ar", &R::name_ar), req("qty", &R::qty));
};
template <>
struct Record<DeliveryDto> {
  using R = DeliveryDto;
  static constexpr std::string_view name = "DeliveryDto";
  static constexpr auto fields = std::make_tuple(
      req("id", &R::id), req("sale", &R::sale), req("number", &R::number), opt("customer", &R::customer),
      req("customer_name", &R::customer_name), req("phone", &R::phone), req("day", &R::day),
      req("driver", &R::driver), req("vehicle", &R::vehicle), req("address", &R::address), req("note", &R::note),
      req("status", &R::status), req("reason", &R::reason), req("total", &R::total), req("due", &R::due),
      req("credited", &R::credited), req("updated_ms", &R::updated_ms), req("handed_out", &R::handed_out),
      req("customer_holds", &R::customer_holds));
};
template <>
struct Record<RunSheetDto> {
  using R = RunSheetDto;
  static constexpr std::string_view name = "RunSheetDto";
  static constexpr auto fields = std::make_tuple(req("day", &R::day), req("driver", &R::driver),
                                                 req("deliveries", &R::deliveries), req("to_collect", &R::to_collect));
};

}  // namespace desktop::dto
