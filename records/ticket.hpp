#pragma once
// The ticket the front end composed (argument `ticket` of hub_ticket) and the
// printable lines answered for it. Texts are display texts, never parsed.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

struct TicketLineDto {
  std::string description;
  std::string detail;
  std::string amount;  // may be empty
};

struct TicketDto {
  std::string number;
  std::string date;
  std::vector<TicketLineDto> lines;
  std::vector<std::tuple<std::string, std::string, bool>> totals;  // [label, amount, bold]
  std::vector<std::pair<std::string, std::string>> payments;      // [label, text]
  bool duplicate = false;
  std::string title;                                        // printed trimmed, when not blank
  std::vector<std::pair<std::string, std::string>> party;  // [label, value]; blank values not printed
  bool rtl = false;                                         // right-to-left form
  std::string lang = "fr";  // the sheet's language: "en" sets a label's colon without the French blank before it
};

// One printable line of hub_ticket's answer.
struct TicketTextLineDto {
  std::string text;
  bool bold = false;
  std::optional<std::string> end;  // right-to-left form: text at the far end of the line
  bool center = false;             // right-to-left form: centre the line
  bool rtl = false;
};

template <>
struct Record<TicketLineDto> {
  static constexpr std::string_view name = "TicketLineDto";
  static constexpr auto fields = std::make_tuple(req("description", &TicketLineDto::description),
                                                 req("detail", &TicketLineDto::detail),
                                                 req("amount", &TicketLineDto::amount));
};
template <>
struct Record<TicketDto> {
  static constexpr std::string_view name = "TicketDto";
  static constexpr auto fields = std::make_tuple(
      req("number", &TicketDto::number), req("date", &TicketDto::date), req("lines", &TicketDto::lines),
      req("totals", &TicketDto::totals), req("payments", &TicketDto::payments),
      req("duplicate", &TicketDto::duplicate), dflt("title", &TicketDto::title), dflt("party", &TicketDto::party),
      dflt("rtl", &TicketDto::rtl), dflt("lang", &TicketDto::lang));
};
template <>
struct Record<TicketTextLineDto> {
  static constexpr std::string_view name = "TicketTextLineDto";
  static constexpr auto fields =
      std::make_tuple(req("text", &TicketTextLineDto::text), req("bold", &TicketTextLineDto::bold),
                      skip_empty("end", &TicketTextLineDto::end), skip_empty("center", &TicketTextLineDto::center),
                      skip_empty("rtl", &TicketTextLineDto::rtl));
};

tl::expected<TicketDto, std::string> ticket_from_value(const nlohmann::json& value);

}  // namespace desktop::dto
