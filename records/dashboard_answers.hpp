#pragma once
// The dashboard of one instant: the answer of hub_dashboard (keys in
// declaration order) and the body of the dashboard push (keys sorted, the
// cheque rows replaced by their count). Amounts are amount texts in the
// books' currency; "today" is the business day at UTC+1.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

struct DayNetDto {
  std::string date;
  std::string net;             // sales net of credit notes
  std::uint16_t permille = 0;  // |net| x 1000 / largest |net| of the seven, rounded down; 0 when all zero
  bool negative = false;
};

struct MonthNetDto {
  std::string month;  // "YYYY-MM"
  std::string net;
  std::uint16_t permille = 0;  // as DayNetDto, over the six months
  bool negative = false;
};

struct ChequeDueRowDto {
  std::string document;  // the sale's document number, or the id of the receipt on account holding the cheque
  std::uint32_t line = 0;  // payment line of the sale holding the cheque; 0 for a receipt
  std::string number;
  std::string bank;
  std::string due;  // day text
  std::string amount;
  bool credited = false;  // the sale has a credit note
  bool traite = false;
};

// Today's takings by method, each in thousandths of their sum.
struct MixDto {
  std::uint16_t cash = 0;
  std::uint16_t cheques = 0;
  std::uint16_t transfers = 0;  // transfers and cards
  std::uint16_t on_account = 0;
};

struct DashboardDto {
  bool demo = false;
  std::string today;
  std::string currency;
  std::uint32_t sales_count = 0;
  std::string sales;
  std::uint32_t credits_count = 0;
  std::string credits;
  std::string net;  // sales net of credit notes
  std::string cash;
  std::string cheques;
  std::string transfers;  // transfers and cards
  std::string on_account;
  std::vector<DayNetDto> days;                 // the seven days ending today, oldest first
  std::vector<ChequeDueRowDto> cheques_due;    // in hand, due today to six days ahead
  std::uint32_t undated = 0;                   // sales and credit notes recorded without a day
  std::string owed;                            // customers' positive balances
  std::uint32_t owing = 0;                     // customers with a positive balance
  std::string advances;                        // customers' negative balances, as a positive amount
  std::vector<MonthNetDto> months;             // the six months ending this month, oldest first
  MixDto mix;
};

template <>
struct Record<DayNetDto> {
  static constexpr std::string_view name = "DayNetDto";
  static constexpr auto fields = std::make_tuple(req("date", &DayNetDto::date), req("net", &DayNetDto::net),
                                                 req("permille", &DayNetDto::permille),
                                                 req("negative", &DayNetDto::negative));
};
template <>
struct Record<MonthNetDto> {
  static constexpr std::string_view name = "MonthNetDto";
  static constexpr auto fields = std::make_tuple(req("month", &MonthNetDto::month), req("net", &MonthNetDto::net),
                                                 req("permille", &MonthNetDto::permille),
                                                 req("negative", &MonthNetDto::negative));
};
template <>
struct Record<ChequeDueRowDto> {
  using R = ChequeDueRowDto;
  static constexpr std::string_view name = "ChequeDueRowDto";
  static constexpr auto fields = std::make_tuple(req("document", &R::document), req("line", &R::line),
                                                 req("number", &R::number), req("bank", &R::bank), req("due", &R::due),
                                                 req("amount", &R::amount), req("credited", &R::credited),
                                                 req("traite", &R::traite));
};
template <>
struct Record<MixDto> {
  static constexpr std::string_view name = "MixDto";
  static constexpr auto fields = std::make_tuple(req("cash", &MixDto::cash), req("cheques", &MixDto::cheques),
                                                 req("transfers", &MixDto::transfers),
                                                 req("on_account", &MixDto::on_account));
};
template <>
struct Record<DashboardDto> {
  using R = DashboardDto;
  static constexpr std::string_view name = "DashboardDto";
  static constexpr auto fields = std::make_tuple(
      req("demo", &R::demo), req("today", &R::today), req("currency", &R::currency),
      req("sales_count", &R::sales_count), req("sales", &R::sales), req("credits_count", &R::credits_count),
      req("credits", &R::credits), req("net", &R::net), req("cash", &R::cash), req("cheques", &R::cheques),
      req("transfers", &R::transfers), req("on_account", &R::on_account), req("days", &R::days),
      req("cheques_due", &R::cheques_due), req("undated", &R::undated), req("owed", &R::owed),
      req("owing", &R::owing), req("advances", &R::advances), req("months", &R::months), req("mix", &R::mix));
};

// The dashboard as a value tree: every field a member, every object's keys in
// ascending byte order. "json" when it cannot be built.
tl::expected<nlohmann::json, std::string> write_dashboard_push(const DashboardDto& dashboard);

// The text sent to the relay: the tree with `cheques_due_count` set to the
// number of cheque rows and `cheques_due` emptied, compact. The push's
// fingerprint is taken over this text.
tl::expected<std::string, std::string> dashboard_push_text(const DashboardDto& dashboard);

}  // namespace desktop::dto
