#pragma once
// The checkout of a counter sale (argument `checkout` of hub_validate_sale,
// and the demo sale) and its payment lines. The reader checks JSON kinds and
// keys only: amounts, quantities and ids stay texts for the sale command.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "records/reader.hpp"

namespace desktop::dto {

struct CashPayment {
  std::string amount;  // amount text in the sale's currency
};
struct ChequePayment {
  std::string amount;
  std::string number;
  std::string bank;
  std::tuple<std::int32_t, std::uint8_t, std::uint8_t> due{};  // [year, month, day], not checked against the calendar
};
struct TransferPayment {
  std::string amount;
  std::string reference;
};
struct CardPayment {
  std::string amount;
  std::string network;    // "cib", "edahabia" or "baridimob", checked by the sale
  std::string reference;  // the terminal slip's number
};
struct OnAccountPayment {
  std::string amount;  // the part left owing on the customer's account
};

// One payment line: an object with one key naming the method.
struct PaymentDto {
  std::variant<CashPayment, ChequePayment, TransferPayment, CardPayment, OnAccountPayment> value;
};

struct PricedDto {
  std::string product;
  std::string level;
  std::string count;  // quantity text
  std::string unit;   // amount text
  std::string net;    // amount text
  std::string vat;    // VAT rate code
};

struct TaxDto {
  std::string code;
  std::uint32_t bps = 0;  // rate in basis points, 10000 = 100 %
  std::string base;       // amount text
  std::string tax;        // amount text
};

struct FreeDto {
  std::string product;
  std::string level;
  std::string count;  // quantity text
};

struct CheckoutDto {
  std::vector<std::pair<std::string, std::string>> lines;  // [product id, base-unit quantity text]
  std::string total;                                       // amount text, VAT included
  std::string currency;
  std::optional<std::string> customer;  // none: walk-in sale
  std::vector<PaymentDto> payments;
  std::vector<PricedDto> priced;
  std::vector<TaxDto> taxes;
  std::optional<std::string> warehouse;  // none: the counter warehouse of the settings
  std::vector<FreeDto> free;
};

template <>
struct Record<CashPayment> {
  static constexpr std::string_view name = "CashPayment";
  static constexpr auto fields = std::make_tuple(req("amount", &CashPayment::amount));
};
template <>
struct Record<ChequePayment> {
  static constexpr std::string_view name = "ChequePayment";
  static constexpr auto fields =
      std::make_tuple(req("amount", &ChequePayment::amount), req("number", &ChequePayment::number),
                      req("bank", &ChequePayment::bank), req("due", &ChequePayment::due));
};
template <>
struct Record<TransferPayment> {
  static constexpr std::string_view name = "TransferPayment";
  static constexpr auto fields =
      std::make_tuple(req("amount", &TransferPayment::amount), req("reference", &TransferPayment::reference));
};
template <>
struct Record<CardPayment> {
  static constexpr std::string_view name = "CardPayment";
  static constexpr auto fields = std::make_tuple(req("amount", &CardPayment::amount),
                                                 req("network", &CardPayment::network),
                                                 req("reference", &CardPayment::reference));
};
template <>
struct Record<OnAccountPayment> {
  static constexpr std::string_view name = "OnAccountPayment";
  static constexpr auto fields = std::make_tuple(req("amount", &OnAccountPayment::amount));
};
template <>
struct Choice<PaymentDto> {
  static constexpr std::array<std::string_view, 5> names{"cash", "cheque", "transfer", "card", "on_account"};
  static constexpr ChoiceBody body = ChoiceBody::struct_body;
};

template <>
struct Record<PricedDto> {
  static constexpr std::string_view name = "PricedDto";
  static constexpr auto fields =
      std::make_tuple(req("product", &PricedDto::product), req("level", &PricedDto::level),
                      req("count", &PricedDto::count), req("unit", &PricedDto::unit), req("net", &PricedDto::net),
                      req("vat", &PricedDto::vat));
};
template <>
struct Record<TaxDto> {
  static constexpr std::string_view name = "TaxDto";
  static constexpr auto fields = std::make_tuple(req("code", &TaxDto::code), req("bps", &TaxDto::bps),
                                                 req("base", &TaxDto::base), req("tax", &TaxDto::tax));
};
template <>
struct Record<FreeDto> {
  static constexpr std::string_view name = "FreeDto";
  static constexpr auto fields = std::make_tuple(req("product", &FreeDto::product), req("level", &FreeDto::level),
                                                 req("count", &FreeDto::count));
};
template <>
struct Record<CheckoutDto> {
  static constexpr std::string_view name = "CheckoutDto";
  static constexpr auto fields = std::make_tuple(
      req("lines", &CheckoutDto::lines), req("total", &CheckoutDto::total), req("currency", &CheckoutDto::currency),
      opt("customer", &CheckoutDto::customer), req("payments", &CheckoutDto::payments),
      req("priced", &CheckoutDto::priced), req("taxes", &CheckoutDto::taxes),
      dflt("warehouse", &CheckoutDto::warehouse), dflt("free", &CheckoutDto::free));
};

// Named readers, for the callers that know them by these names.
tl::expected<CheckoutDto, std::string> checkout_from_value(const nlohmann::json& value);
// The demo builder hands its value over.
tl::expected<CheckoutDto, std::string> checkout_from_owned_value(nlohmann::json&& value);
tl::expected<PaymentDto, std::string> payment_from_value(const nlohmann::json& value);

}  // namespace desktop::dto
