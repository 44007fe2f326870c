#pragma once
// The delivery forms: the plan of a sale's delivery and the move of a
// delivery to another status. The readers check JSON kinds and keys only;
// days, ids and status words stay texts for the commands.

#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

// Argument `form` of hub_plan_delivery.
struct DeliveryFormDto {
  std::string command;  // the delivery's id is derived from it
  std::string sale;     // sale document id
  std::string day;      // planned day text, exactly "YYYY-MM-DD"
  std::string driver;   // not blank
  std::string vehicle;  // may be empty
  std::string address;  // blank: the address of the sale's customer
  std::string note;     // may be empty
};

// Argument `form` of hub_move_delivery.
struct DeliveryMoveDto {
  std::string id;      // delivery id
  std::string to;      // status word: "planned", "on_the_way", "delivered", "failed" or "cancelled"
  std::string reason;  // may be empty, except for a move to "failed"
  std::string day;     // new planned day text; blank keeps the delivery's day
  std::string driver;  // new driver; blank (or left out) keeps the delivery's driver
};

template <>
struct Record<DeliveryFormDto> {
  static constexpr std::string_view name = "DeliveryFormDto";
  static constexpr auto fields = std::make_tuple(
      req("command", &DeliveryFormDto::command), req("sale", &DeliveryFormDto::sale), req("day", &DeliveryFormDto::day),
      req("driver", &DeliveryFormDto::driver), req("vehicle", &DeliveryFormDto::vehicle),
      req("address", &DeliveryFormDto::address), req("note", &DeliveryFormDto::note));
};
template <>
struct Record<DeliveryMoveDto> {
  static constexpr std::string_view name = "DeliveryMoveDto";
  static constexpr auto fields = std::make_tuple(
      req("id", &DeliveryMoveDto::id), req("to", &DeliveryMoveDto::to), req("reason", &DeliveryMoveDto::reason),
      req("day", &DeliveryMoveDto::day), dflt("driver", &DeliveryMoveDto::driver));
};

// Named readers, for the callers that know them by these names.
tl::expected<DeliveryFormDto, std::string> delivery_form_from_value(const nlohmann::json& value);
tl::expected<DeliveryMoveDto, std::string> delivery_move_from_value(const nlohmann::json& value);

}  // namespace desktop::dto
