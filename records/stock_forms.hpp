#pragma once
// The stock forms: a supplier invoice received into stock, a warehouse, a
// transfer between warehouses, a van's count, the lots of a receipt and the
// returnable packaging a customer brings back. The readers check JSON kinds
// and keys only; counts, prices, days and ids stay texts for the commands.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

struct PurchaseLineFormDto {
  std::string product;
  std::string level;  // packaging level code the line counts in, matched exactly
  std::string count;  // quantity text in units of `level`
  std::string price;  // amount text: unit price of one `level`, tax excluded
};

// Argument `form` of hub_post_purchase.
struct PurchaseFormDto {
  std::string command;   // command id of this purchase, the same on a retry
  std::string supplier;  // partner id
  std::string number;    // the supplier's own invoice number
  std::string date;      // invoice day text, "YYYY-MM-DD"
  std::string total;     // amount text: printed total, tax included
  std::vector<PurchaseLineFormDto> lines;
};

// Argument `form` of hub_save_warehouse; also the rows of hub_warehouses and
// hub_counter_vans, so those read back. Skips keys it does not know.
struct WarehouseDto {
  std::string id;  // empty: a new warehouse, which takes the call's fresh id
  std::string name;
  bool active = false;
  bool counter = false;  // not used by the save; the counter warehouse has its own command
  bool van = false;      // a van for road sales, otherwise a depot
};

struct TransferLineDto {
  std::string product;
  std::string level;
  std::string count;  // quantity text in units of `level`
};

// Argument `form` of hub_transfer.
struct TransferDto {
  std::string command;
  std::string from;  // warehouse id the goods leave
  std::string to;    // warehouse id the goods enter
  std::vector<TransferLineDto> lines;
  std::string note;  // may be empty
};

struct VanCountLineDto {
  std::string product;
  std::string level;
  std::string count;     // quantity text found in the van, in units of `level`
  std::string expected;  // quantity text in base units, the loading sheet's value sent back
};

// Argument `form` of hub_count_van.
struct VanCountDto {
  std::string command;
  std::string van;  // warehouse id of the van
  std::vector<VanCountLineDto> lines;
  std::string note;  // may be empty
};

// Element of the argument `lots` of hub_record_lots. Skips keys it does not know.
struct LotDto {
  std::string code;                   // as printed on the cartons
  std::optional<std::string> expiry;  // day text; none or blank: no expiry
  std::string qty;                    // quantity text in base units
};

// Argument `form` of hub_return_returnables and hub_adjust_returnables.
struct ReturnablesBackDto {
  std::string command;
  std::string customer;    // partner id
  std::string returnable;  // returnable packaging id
  std::string qty;         // whole units; a correction may carry a sign
  std::string note;        // reason of a correction, or a note on a return
};

template <>
struct Record<PurchaseLineFormDto> {
  static constexpr std::string_view name = "PurchaseLineFormDto";
  static constexpr auto fields =
      std::make_tuple(req("product", &PurchaseLineFormDto::product), req("level", &PurchaseLineFormDto::level),
                      req("count", &PurchaseLineFormDto::count), req("price", &PurchaseLineFormDto::price));
};
template <>
struct Record<PurchaseFormDto> {
  static constexpr std::string_view name = "PurchaseFormDto";
  static constexpr auto fields =
      std::make_tuple(req("command", &PurchaseFormDto::command), req("supplier", &PurchaseFormDto::supplier),
                      req("number", &PurchaseFormDto::number), req("date", &PurchaseFormDto::date),
                      req("total", &PurchaseFormDto::total), req("lines", &PurchaseFormDto::lines));
};
template <>
struct Record<WarehouseDto> {
  static constexpr std::string_view name = "WarehouseDto";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      req("id", &WarehouseDto::id), req("name", &WarehouseDto::name), req("active", &WarehouseDto::active),
      dflt("counter", &WarehouseDto::counter), dflt("van", &WarehouseDto::van));
};
template <>
struct Record<TransferLineDto> {
  static constexpr std::string_view name = "TransferLineDto";
  static constexpr auto fields =
      std::make_tuple(req("product", &TransferLineDto::product), req("level", &TransferLineDto::level),
                      req("count", &TransferLineDto::count));
};
template <>
struct Record<TransferDto> {
  static constexpr std::string_view name = "TransferDto";
  static constexpr auto fields =
      std::make_tuple(req("command", &TransferDto::command), req("from", &TransferDto::from),
                      req("to", &TransferDto::to), req("lines", &TransferDto::lines), req("note", &TransferDto::note));
};
template <>
struct Record<VanCountLineDto> {
  static constexpr std::string_view name = "VanCountLineDto";
  static constexpr auto fields =
      std::make_tuple(req("product", &VanCountLineDto::product), req("level", &VanCountLineDto::level),
                      req("count", &VanCountLineDto::count), req("expected", &VanCountLineDto::expected));
};
template <>
struct Record<VanCountDto> {
  static constexpr std::string_view name = "VanCountDto";
  static constexpr auto fields = std::make_tuple(req("command", &VanCountDto::command), req("van", &VanCountDto::van),
                                                 req("lines", &VanCountDto::lines), req("note", &VanCountDto::note));
};
template <>
struct Record<LotDto> {
  static constexpr std::string_view name = "LotDto";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields =
      std::make_tuple(req("code", &LotDto::code), opt("expiry", &LotDto::expiry), req("qty", &LotDto::qty));
};
template <>
struct Record<ReturnablesBackDto> {
  static constexpr std::string_view name = "ReturnablesBackDto";
  static constexpr auto fields =
      std::make_tuple(req("command", &ReturnablesBackDto::command), req("customer", &ReturnablesBackDto::customer),
                      req("returnable", &ReturnablesBackDto::returnable), req("qty", &ReturnablesBackDto::qty),
                      req("note", &ReturnablesBackDto::note));
};

// Named readers, for the callers that know them by these names.
tl::expected<PurchaseFormDto, std::string> purchase_form_from_value(const nlohmann::json& value);
tl::expected<PurchaseLineFormDto, std::string> purchase_line_form_from_value(const nlohmann::json& value);
tl::expected<WarehouseDto, std::string> warehouse_from_value(const nlohmann::json& value);
tl::expected<TransferDto, std::string> transfer_from_value(const nlohmann::json& value);
tl::expected<TransferLineDto, std::string> transfer_line_from_value(const nlohmann::json& value);
tl::expected<VanCountDto, std::string> van_count_from_value(const nlohmann::json& value);
tl::expected<VanCountLineDto, std::string> van_count_line_from_value(const nlohmann::json& value);
tl::expected<LotDto, std::string> lot_from_value(const nlohmann::json& value);
tl::expected<ReturnablesBackDto, std::string> returnables_back_from_value(const nlohmann::json& value);

}  // namespace desktop::dto
