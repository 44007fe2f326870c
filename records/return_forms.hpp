#pragma once
// The return of goods of a past counter sale (argument `form` of
// hub_return_sale), posted as a credit note against that sale. The reader
// checks JSON kinds and keys only; quantities and the amount stay texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

struct ReturnLineDto {
  std::uint32_t line = 0;  // the sale's stock line, from 0 in the order of its checkout lines
  std::string qty;         // quantity text in base units; blank: the line is skipped
  bool returned = false;   // the goods go back into stock
};

struct ReturnFormDto {
  std::string command;  // the credit note's id and its lines' ids are derived from it
  std::string sale;     // sale document id
  std::string reason;
  std::string amount;  // amount text of the credit note, tax included
  std::string refund;  // "cash", "account" or "none"
  std::vector<ReturnLineDto> lines;
  std::int64_t at_unix_secs = 0;  // instant of the first submit, Unix seconds
};

template <>
struct Record<ReturnLineDto> {
  static constexpr std::string_view name = "ReturnLineDto";
  static constexpr auto fields = std::make_tuple(req("line", &ReturnLineDto::line), req("qty", &ReturnLineDto::qty),
                                                 req("returned", &ReturnLineDto::returned));
};
template <>
struct Record<ReturnFormDto> {
  static constexpr std::string_view name = "ReturnFormDto";
  static constexpr auto fields = std::make_tuple(
      req("command", &ReturnFormDto::command), req("sale", &ReturnFormDto::sale), req("reason", &ReturnFormDto::reason),
      req("amount", &ReturnFormDto::amount), req("refund", &ReturnFormDto::refund), req("lines", &ReturnFormDto::lines),
      req("at_unix_secs", &ReturnFormDto::at_unix_secs));
};

// Named readers, for the callers that know them by these names.
tl::expected<ReturnFormDto, std::string> return_form_from_value(const nlohmann::json& value);
tl::expected<ReturnLineDto, std::string> return_line_from_value(const nlohmann::json& value);

}  // namespace desktop::dto
