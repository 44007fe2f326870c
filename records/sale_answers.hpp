#pragma once
// A posted sale as the front end prints it (reprint, A4 invoice), the sales
// history and the sale line rows. Every key is always written; a value that
// may be missing is null then. Amounts are amount texts in the sale's
// currency, quantities quantity texts, days "YYYY-MM-DD".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/company_answers.hpp"
#include "records/reader.hpp"

namespace desktop::dto {

struct SaleLineDto {
  std::string name_fr;
  std::string name_ar;
  std::string level;  // level code sold
  std::string count;  // quantity text of that level
  std::string unit;   // amount text of one unit, before tax
  std::string net;    // amount text of the line, before tax
};

struct FreeLineDto {
  std::string name_fr;
  std::string name_ar;
  std::string level;
  std::string count;  // quantity text given free
};

struct SalePaymentDto {
  std::string method;  // "cash", "cheque", "transfer", "card", "on_account"
  std::string amount;
  std::optional<std::string> reference;  // cheque number, transfer or card reference
};

struct SaleDto {
  std::vector<SaleLineDto> lines;  // line order
  std::vector<FreeLineDto> free;
  std::string net;
  std::string tax;
  std::string total;
  std::vector<SalePaymentDto> payments;  // line order
};

// The buyer block; an identifier the customer lacks is the empty text.
struct PartyDto {
  std::string name;
  std::string address;
  std::string phone;
  std::string nif;
  std::string nis;
  std::string rc;
  std::string ai;
};

struct TaxLineDto {
  std::string code;       // VAT code
  std::uint32_t bps = 0;  // rate, 10000 = 100 %
  std::string base;
  std::string tax;
};

struct InvoiceDto {
  CompanyDto seller;
  std::optional<PartyDto> buyer;  // none for a sale without customer
  SaleDto sale;
  std::vector<TaxLineDto> taxes;  // one per VAT code
};

struct DocumentRowDto {
  std::string document;  // sale document id
  std::string number;
  std::string date;
  std::optional<std::string> customer;  // customer name; none for a walk-in sale
  std::string total;
  std::string credited;              // credit notes made on the sale
  std::vector<std::string> methods;  // method word of each payment, in payment order
  std::string status;                // "paid", "unpaid" or "partial"
  std::string due;                   // still owed on the sale
};

struct DocumentListDto {
  std::vector<DocumentRowDto> rows;  // latest first, at most 500
  bool truncated = false;            // the period held more than 500 sales
};

struct SaleDetailLineDto {
  std::uint32_t line = 0;  // the sale line's number; 0 in the best sellers
  std::string product;
  std::string name_fr;
  std::string name_ar;
  std::string qty;  // quantity text in base units
};

template <>
struct Record<SaleLineDto> {
  using R = SaleLineDto;
  static constexpr std::string_view name = "SaleLineDto";
  static constexpr auto fields = std::make_tuple(req("name_fr", &R::name_fr), req("name_ar", &R::name_ar),
                                                 req("level", &R::level), req("count", &R::count),
                                                 req("unit", &R::unit), req("net", &R::net));
};
template <>
struct Record<FreeLineDto> {
  using R = FreeLineDto;
  static constexpr std::string_view name = "FreeLineDto";
  static constexpr auto fields = std::make_tuple(req("name_fr", &R::name_fr), req("name_ar", &R::name_ar),
                                                 req("level", &R::level), req("count", &R::count));
};
template <>
struct Record<SalePaymentDto> {
  static constexpr std::string_view name = "SalePaymentDto";
  static constexpr auto fields = std::make_tuple(req("method", &SalePaymentDto::method),
                                                 req("amount", &SalePaymentDto::amount),
                                                 opt("reference", &SalePaymentDto::reference));
};
template <>
struct Record<SaleDto> {
  using R = SaleDto;
  static constexpr std::string_view name = "SaleDto";
  static constexpr auto fields = std::make_tuple(req("lines", &R::lines), req("free", &R::free), req("net", &R::net),
                                                 req("tax", &R::tax), req("total", &R::total),
                                                 req("payments", &R::payments));
};
template <>
struct Record<PartyDto> {
  using R = PartyDto;
  static constexpr std::string_view name = "PartyDto";
  static constexpr auto fields =
      std::make_tuple(req("name", &R::name), req("address", &R::address), req("phone", &R::phone),
                      req("nif", &R::nif), req("nis", &R::nis), req("rc", &R::rc), req("ai", &R::ai));
};
template <>
struct Record<TaxLineDto> {
  static constexpr std::string_view name = "TaxLineDto";
  static constexpr auto fields = std::make_tuple(req("code", &TaxLineDto::code), req("bps", &TaxLineDto::bps),
                                                 req("base", &TaxLineDto::base), req("tax", &TaxLineDto::tax));
};
template <>
struct Record<InvoiceDto> {
  static constexpr std::string_view name = "InvoiceDto";
  static constexpr auto fields = std::make_tuple(req("seller", &InvoiceDto::seller), opt("buyer", &InvoiceDto::buyer),
                                                 req("sale", &InvoiceDto::sale), req("taxes", &InvoiceDto::taxes));
};
template <>
struct Record<DocumentRowDto> {
  using R = DocumentRowDto;
  static constexpr std::string_view name = "DocumentRowDto";
  static constexpr auto fields = std::make_tuple(
      req("document", &R::document), req("number", &R::number), req("date", &R::date), opt("customer", &R::customer),
      req("total", &R::total), req("credited", &R::credited), req("methods", &R::methods), req("status", &R::status),
      req("due", &R::due));
};
template <>
struct Record<DocumentListDto> {
  static constexpr std::string_view name = "DocumentListDto";
  static constexpr auto fields =
      std::make_tuple(req("rows", &DocumentListDto::rows), req("truncated", &DocumentListDto::truncated));
};
template <>
struct Record<SaleDetailLineDto> {
  using R = SaleDetailLineDto;
  static constexpr std::string_view name = "SaleDetailLineDto";
  static constexpr auto fields = std::make_tuple(req("line", &R::line), req("product", &R::product),
                                                 req("name_fr", &R::name_fr), req("name_ar", &R::name_ar),
                                                 req("qty", &R::qty));
};

}  // namespace desktop::dto
