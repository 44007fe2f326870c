#pragma once
// The accounts screens' answers: cheques, statements, expenses, reminders,
// partners and credit, the cash drawer and its Z report, the month's VAT.
// Every key is always written; a value that may be missing is null then.
// Amounts are amount texts in the books' currency, days "YYYY-MM-DD",
// months "YYYY-MM", instants Unix milliseconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/reader.hpp"

namespace desktop::dto {

// A customer's cheque or traite, from a sale payment or a receipt.
struct ChequeDto {
  std::string key;                 // "sale:<document id>:<payment line>" or "receipt:<receipt id>"
  std::string number;              // payment reference; may be empty
  std::string bank;                // may be empty
  std::optional<std::string> due;  // due day
  std::string amount;
  std::string customer_name;  // the id when the name is unknown; empty without customer
  std::string origin;         // the sale's document number, or the receipt's id
  std::string received;       // day of the sale or receipt
  std::string status;         // "in_hand", "deposited", "cleared", "bounced", "returned"
  std::string status_day;     // day of the last change; the received day until moved
  std::string note;           // note of the last move
  bool debited = false;       // put back on the customer's account
  bool overdue = false;       // in hand with a due day before today
  bool traite = false;        // a bill of exchange
};

struct StatementLineDto {
  std::string date;
  std::string reference;  // empty for the opening balance
  std::string debit;      // raises the balance; zero text otherwise
  std::string credit;     // lowers the balance; zero text otherwise
  std::string balance;    // running balance after the line
  std::optional<std::string> method;  // none for a sale on account or a purchase
};

struct ExpenseDto {
  std::string id;
  std::string date;
  std::string category;
  std::string label;
  std::string amount;
  std::string method;
  std::optional<std::string> reference;
  bool from_drawer = false;  // paid from the counter drawer
};

struct DebtDto {
  std::string customer;
  std::string name;
  std::string phone;
  std::string balance;
  std::optional<std::string> limit;  // only for terms "limit"
  bool over = false;
  std::optional<std::string> since;  // day of the oldest unpaid sale on account or opening balance
  std::optional<std::int32_t> days;  // today minus `since`
};

struct ChequeReminderDto {
  std::string customer;
  std::string name;   // the id when the customer is unknown
  std::string phone;  // empty when the customer is unknown
  std::string number;
  std::string bank;
  std::optional<std::string> due;
  std::string amount;
  std::string kind;  // "due_soon" or "bounced"
  bool traite = false;
};

struct RemindersDto {
  std::vector<DebtDto> debts;
  std::vector<ChequeReminderDto> cheques;
};

struct PartnerDto {
  std::string id;
  std::string kind;  // "customer" or "supplier"
  std::string name;
  std::string phone;
  std::string address;
  std::string nif;
  std::string nis;
  std::string rc;
  std::string ai;
  std::string terms;                 // "cash_only", "limit" or "unlimited"
  std::optional<std::string> limit;  // only for terms "limit"
  bool active = false;
  std::string balance;
  std::optional<std::uint16_t> used;  // per mille of the limit in use, 0..1000; only for terms "limit"
  bool over = false;
};

struct CreditDto {
  std::string name;
  std::string terms;
  std::optional<std::string> limit;
  std::string balance;
};

// An open cash session of the counter drawer.
struct CashSessionDto {
  std::string session;
  std::string drawer;  // the settings' drawer code
  std::string opened_by;
  std::int64_t opened_at_ms = 0;
  std::string float_amount;  // key "float": the opening float
  std::string expected;      // cash the drawer should hold now
};

// The Z report of a closed cash session.
struct SessionReportDto {
  std::string session;
  std::string drawer;
  std::string opened_by;
  std::int64_t opened_at_ms = 0;
  std::string closed_by;
  std::int64_t closed_at_ms = 0;
  std::uint32_t sales_count = 0;
  std::string cash;
  std::string cheques;
  std::string transfers;  // transfers and cards
  std::string on_account;
  std::string float_amount;  // key "float"
  std::string expected;
  std::string counted;
  std::string difference;  // counted minus expected
  std::string receipts;    // cash received on customers' accounts
  std::string payouts;     // supplier payments and expenses paid from the drawer
  std::string refunds;     // cash refunded to customers
};

struct VatMonthRateDto {
  std::string code;
  std::uint32_t bps = 0;  // rate, 10000 = 100 %
  std::string base;
  std::string tax;
  std::string total;  // base plus tax
};

struct VatMonthDto {
  std::string month;  // "YYYY-MM"
  std::vector<VatMonthRateDto> rates;  // highest rate first, then by code
  std::string base;
  std::string tax;
  std::uint32_t priced_sales = 0;    // sales carrying their tax lines
  std::uint32_t unpriced_sales = 0;  // sales recorded without tax lines
  std::string unpriced_total;
  std::uint32_t credit_notes = 0;
  std::string credited_total;  // positive amount
  std::uint32_t purchases = 0;
  std::string purchases_total;
  std::string csv;  // the month's export, whole
};

template <>
struct Record<ChequeDto> {
  using R = ChequeDto;
  static constexpr std::string_view name = "ChequeDto";
  static constexpr auto fields = std::make_tuple(
      req("key", &R::key), req("number", &R::number), req("bank", &R::bank), opt("due", &R::due),
      req("amount", &R::amount), req("customer_name", &R::customer_name), req("origin", &R::origin),
      req("received", &R::received), req("status", &R::status), req("status_day", &R::status_day),
      req("note", &R::note), req("debited", &R::debited), req("overdue", &R::overdue), req("traite", &R::traite));
};
template <>
struct Record<StatementLineDto> {
  using R = StatementLineDto;
  static constexpr std::string_view name = "StatementLineDto";
  static constexpr auto fields =
      std::make_tuple(req("date", &R::date), req("reference", &R::reference), req("debit", &R::debit),
                      req("credit", &R::credit), req("balance", &R::balance), opt("method", &R::method));
};
template <>
struct Record<ExpenseDto> {
  using R = ExpenseDto;
  static constexpr std::string_view name = "ExpenseDto";
  static constexpr auto fields = std::make_tuple(req("id", &R::id), req("date", &R::date), req("category", &R::category),
                                                 req("label", &R::label), req("amount", &R::amount),
                                                 req("method", &R::method), opt("reference", &R::reference),
                                                 req("from_drawer", &R::from_drawer));
};
template <>
struct Record<DebtDto> {
  using R = DebtDto;
  static constexpr std::string_view name = "DebtDto";
  static constexpr auto fields = std::make_tuple(req("customer", &R::customer), req("name", &R::name),
                                                 req("phone", &R::phone), req("balance", &R::balance),
                                                 opt("limit", &R::limit), req("over", &R::over),
                                                 opt("since", &R::since), opt("days", &R::days));
};
template <>
struct Record<ChequeReminderDto> {
  using R = ChequeReminderDto;
  static constexpr std::string_view name = "ChequeReminderDto";
  static constexpr auto fields = std::make_tuple(req("customer", &R::customer), req("name", &R::name),
                                                 req("phone", &R::phone), req("number", &R::number),
                                                 req("bank", &R::bank), opt("due", &R::due), req("amount", &R::amount),
                                                 req("kind", &R::kind), req("traite", &R::traite));
};
template <>
struct Record<RemindersDto> {
  static constexpr std::string_view name = "RemindersDto";
  static constexpr auto fields =
      std::make_tuple(req("debts", &RemindersDto::debts), req("cheques", &RemindersDto::cheques));
};
template <>
struct Record<PartnerDto> {
  using R = PartnerDto;
  static constexpr std::string_view name = "PartnerDto";
  static constexpr auto fields = std::make_tuple(
      req("id", &R::id), req("kind", &R::kind), req("name", &R::name), req("phone", &R::phone),
      req("address", &R::address), req("nif", &R::nif), req("nis", &R::nis), req("rc", &R::rc), req("ai", &R::ai),
      req("terms", &R::terms), opt("limit", &R::limit), req("active", &R::active), req("balance", &R::balance),
      opt("used", &R::used), req("over", &R::over));
};
template <>
struct Record<CreditDto> {
  static constexpr std::string_view name = "CreditDto";
  static constexpr auto fields = std::make_tuple(req("name", &CreditDto::name), req("terms", &CreditDto::terms),
                                                 opt("limit", &CreditDto::limit), req("balance", &CreditDto::balance));
};
template <>
struct Record<CashSessionDto> {
  using R = CashSessionDto;
  static constexpr std::string_view name = "CashSessionDto";
  static constexpr auto fields = std::make_tuple(req("session", &R::session), req("drawer", &R::drawer),
                                                 req("opened_by", &R::opened_by), req("opened_at_ms", &R::opened_at_ms),
                                                 req("float", &R::float_amount), req("expected", &R::expected));
};
template <>
struct Record<SessionReportDto> {
  using R = SessionReportDto;
  static constexpr std::string_view name = "SessionReportDto";
  static constexpr auto fields = std::make_tuple(
      req("session", &R::session), req("drawer", &R::drawer), req("opened_by", &R::opened_by),
      req("opened_at_ms", &R::opened_at_ms), req("closed_by", &R::closed_by), req("closed_at_ms", &R::closed_at_ms),
      req("sales_count", &R::sales_count), req("cash", &R::cash), req("cheques", &R::cheques),
      req("transfers", &R::transfers), req("on_account", &R::on_account), req("float", &R::float_amount),
      req("expected", &R::expected), req("counted", &R::counted), req("difference", &R::difference),
      req("receipts", &R::receipts), req("payouts", &R::payouts), req("refunds", &R::refunds));
};
template <>
struct Record<VatMonthRateDto> {
  using R = VatMonthRateDto;
  static constexpr std::string_view name = "VatMonthRateDto";
  static constexpr auto fields = std::make_tuple(req("code", &R::code), req("bps", &R::bps), req("base", &R::base),
                                                 req("tax", &R::tax), req("total", &R::total));
};
template <>
struct Record<VatMonthDto> {
  using R = VatMonthDto;
  static constexpr std::string_view name = "VatMonthDto";
  static constexpr auto fields = std::make_tuple(
      req("month", &R::month), req("rates", &R::rates), req("base", &R::base), req("tax", &R::tax),
      req("priced_sales", &R::priced_sales), req("unpriced_sales", &R::unpriced_sales),
      req("unpriced_total", &R::unpriced_total), req("credit_notes", &R::credit_notes),
      req("credited_total", &R::credited_total), req("purchases", &R::purchases),
      req("purchases_total", &R::purchases_total), req("csv", &R::csv));
};

}  // namespace desktop::dto
