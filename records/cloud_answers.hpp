#pragma once
// The cloud answers the hub makes itself. The records read from the
// relay (phones, orders, collections, ...) are answered as they were read,
// by their own tables in relay/records.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "records/reader.hpp"

namespace desktop::dto {

// hub_pairing_code: the relay's code with the drawing of its pairing link.
struct PairingCodeDto {
  std::string code;
  std::int64_t expires_in_secs = 0;   // as the relay gave it
  std::optional<std::string> qr_svg;  // QR code of the pairing link; none when no link can be made
};

// hub_submit_entry: the relay's verdict on an entry.
struct EntrySubmitDto {
  std::string status;               // the reply's `status`
  std::vector<std::string> issues;  // the text `code` of each reply issue, in order
};

// One van-sale order as the van count shows it.
struct VanOrderLineDto {
  std::string product;
  std::string name_fr;  // the catalogue's names; empty for a product it does not hold
  std::string name_ar;
  std::string level;
  std::string count;  // decimal text, at that level
};
struct VanOrderDto {
  std::string order;     // the relay's order id
  std::string customer;  // the name as ordered
  std::int64_t taken_ms = 0;  // Unix ms by which it was taken on the round
  std::vector<VanOrderLineDto> lines;
  std::optional<std::string> sale;  // its sale's number, once its sale took goods back from a count
  std::vector<std::pair<std::string, std::string>> taken_back;  // [product, base-unit quantity text]
};
// hub_van_orders: the van's orders claimed or on a ticket, and those whose
// sale came after the van's last count and shrank its shortage.
struct VanOrdersDto {
  std::vector<VanOrderDto> open;
  std::vector<VanOrderDto> settled;
};

template <>
struct Record<VanOrderLineDto> {
  static constexpr std::string_view name = "VanOrderLineDto";
  static constexpr auto fields = std::make_tuple(
      req("product", &VanOrderLineDto::product), req("name_fr", &VanOrderLineDto::name_fr),
      req("name_ar", &VanOrderLineDto::name_ar), req("level", &VanOrderLineDto::level),
      req("count", &VanOrderLineDto::count));
};
template <>
struct Record<VanOrderDto> {
  using R = VanOrderDto;
  static constexpr std::string_view name = "VanOrderDto";
  static constexpr auto fields =
      std::make_tuple(req("order", &R::order), req("customer", &R::customer), req("taken_ms", &R::taken_ms),
                      req("lines", &R::lines), opt("sale", &R::sale), req("taken_back", &R::taken_back));
};
template <>
struct Record<VanOrdersDto> {
  static constexpr std::string_view name = "VanOrdersDto";
  static constexpr auto fields =
      std::make_tuple(req("open", &VanOrdersDto::open), req("settled", &VanOrdersDto::settled));
};

template <>
struct Record<PairingCodeDto> {
  static constexpr std::string_view name = "PairingCodeDto";
  static constexpr auto fields =
      std::make_tuple(req("code", &PairingCodeDto::code), req("expires_in_secs", &PairingCodeDto::expires_in_secs),
                      opt("qr_svg", &PairingCodeDto::qr_svg));
};
template <>
struct Record<EntrySubmitDto> {
  static constexpr std::string_view name = "EntrySubmitDto";
  static constexpr auto fields =
      std::make_tuple(req("status", &EntrySubmitDto::status), req("issues", &EntrySubmitDto::issues));
};

}  // namespace desktop::dto
