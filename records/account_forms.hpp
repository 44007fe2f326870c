#pragma once
// The account forms: the move of a cheque or traite, money received from a
// customer or paid to a supplier, an expense, and a customer or supplier with
// its credit terms. The readers check JSON kinds and keys only; amounts, days,
// ids and code words stay texts for the commands.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

// Argument `form` of hub_move_cheque.
struct ChequeMoveDto {
  std::string key;   // register key: "sale:<document id>:<line>" or "receipt:<receipt id>"
  std::string to;    // new status word: "deposited", "cleared", "bounced" or "returned"
  std::string day;   // day text of the change, "YYYY-MM-DD"
  std::string note;  // may be empty, except for a bounce
};

// Argument `form` of hub_receive_payment and hub_pay_supplier. The fields a
// method does not use are still sent, as texts.
struct AccountPaymentDto {
  std::string command;
  std::string partner;    // customer or supplier id
  std::string amount;     // amount text above zero
  std::string method;     // "cash", "cheque", "traite", "transfer", "cib", "edahabia" or "baridimob"
  std::string reference;  // cheque or traite number, transfer or card reference
  std::string bank;       // bank of a cheque or traite
  std::string due;        // due day text of a cheque or traite
};

// Argument `form` of hub_record_expense.
struct ExpenseFormDto {
  std::string command;
  std::string category;  // one of the ten expense codes, "rent" .. "other"
  std::string label;
  std::string amount;  // amount text above zero
  std::string method;  // as AccountPaymentDto::method
  std::string reference;
  std::string bank;
  std::string due;
};

// Argument `form` of hub_save_partner; also the rows of hub_partners, whose
// extra keys (`balance`, `used`, `over`) it skips with any other unknown key.
struct PartnerFormDto {
  std::optional<std::string> id;  // none: a new partner, which takes the call's fresh id
  std::string kind;               // "customer" or "supplier"
  std::string name;
  std::string phone;
  std::string address;
  std::string nif;
  std::string nis;
  std::string rc;
  std::string ai;
  std::string terms;                 // "cash_only", "limit" or "unlimited"
  std::optional<std::string> limit;  // amount text, read only with terms "limit"
  bool active = false;
};

template <>
struct Record<ChequeMoveDto> {
  static constexpr std::string_view name = "ChequeMoveDto";
  static constexpr auto fields = std::make_tuple(req("key", &ChequeMoveDto::key), req("to", &ChequeMoveDto::to),
                                                 req("day", &ChequeMoveDto::day), req("note", &ChequeMoveDto::note));
};
template <>
struct Record<AccountPaymentDto> {
  static constexpr std::string_view name = "AccountPaymentDto";
  static constexpr auto fields =
      std::make_tuple(req("command", &AccountPaymentDto::command), req("partner", &AccountPaymentDto::partner),
                      req("amount", &AccountPaymentDto::amount), req("method", &AccountPaymentDto::method),
                      req("reference", &AccountPaymentDto::reference), req("bank", &AccountPaymentDto::bank),
                      req("due", &AccountPaymentDto::due));
};
template <>
struct Record<ExpenseFormDto> {
  static constexpr std::string_view name = "ExpenseFormDto";
  static constexpr auto fields =
      std::make_tuple(req("command", &ExpenseFormDto::command), req("category", &ExpenseFormDto::category),
                      req("label", &ExpenseFormDto::label), req("amount", &ExpenseFormDto::amount),
                      req("method", &ExpenseFormDto::method), req("reference", &ExpenseFormDto::reference),
                      req("bank", &ExpenseFormDto::bank), req("due", &ExpenseFormDto::due));
};
template <>
struct Record<PartnerFormDto> {
  static constexpr std::string_view name = "PartnerFormDto";
  static constexpr bool skip_unknown = true;
  static constexpr auto fields = std::make_tuple(
      opt("id", &PartnerFormDto::id), req("kind", &PartnerFormDto::kind), req("name", &PartnerFormDto::name),
      req("phone", &PartnerFormDto::phone), req("address", &PartnerFormDto::address), req("nif", &PartnerFormDto::nif),
      req("nis", &PartnerFormDto::nis), req("rc", &PartnerFormDto::rc), req("ai", &PartnerFormDto::ai),
      req("terms", &PartnerFormDto::terms), opt("limit", &PartnerFormDto::limit),
      req("active", &PartnerFormDto::active));
};

// Named readers, for the callers that know them by these names.
tl::expected<ChequeMoveDto, std::string> cheque_move_from_value(const nlohmann::json& value);
tl::expected<AccountPaymentDto, std::string> account_payment_from_value(const nlohmann::json& value);
tl::expected<ExpenseFormDto, std::string> expense_form_from_value(const nlohmann::json& value);
tl::expected<PartnerFormDto, std::string> partner_form_from_value(const nlohmann::json& value);

}  // namespace desktop::dto
