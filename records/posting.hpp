#pragma once
// The short answers of the commands that record something.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "records/reader.hpp"

namespace desktop::dto {

// Answer of hub_post_purchase, hub_receive_payment, hub_pay_supplier and
// hub_return_sale.
struct PostedDto {
  std::string number;     // the posting's number; for a replay, the first posting's
  bool replayed = false;  // the command id had been posted before with the same content
  bool demo = false;      // the books are demo books
};

// Answer of hub_validate_sale: the posting's, and what the books hold, once
// it is posted, of the products the sale took, in the warehouse it sold from.
struct SalePostedDto {
  std::string number;
  bool replayed = false;
  bool demo = false;
  std::vector<std::pair<std::string, std::string>> on_hand;  // [product id, base-unit quantity text], the checkout's order
  bool over_limit = false;  // a van order's sale on account past the customer's limit, posted all the same
  std::string warehouse;    // the warehouse `on_hand` is of: the one the sale left from
};

// Answer of hub_receive_collection.
struct CollectionReceivedDto {
  std::string number;     // the customer receipt's number
  bool replayed = false;  // the receipt was already in the books
  bool closed = false;    // the relay accepted the collection's new state
};

// Answer of hub_claim_order.
struct OrderClaimDto {
  std::string command;              // command id under which the counter posts the order's sale
  std::optional<std::string> done;  // number of the sale that already served it; null when none
  bool elsewhere = false;           // that sale is not in these books: another device served it
};

template <>
struct Record<PostedDto> {
  static constexpr std::string_view name = "PostedDto";
  static constexpr auto fields = std::make_tuple(req("number", &PostedDto::number),
                                                 req("replayed", &PostedDto::replayed), req("demo", &PostedDto::demo));
};
template <>
struct Record<SalePostedDto> {
  static constexpr std::string_view name = "SalePostedDto";
  static constexpr auto fields =
      std::make_tuple(req("number", &SalePostedDto::number), req("replayed", &SalePostedDto::replayed),
                      req("demo", &SalePostedDto::demo), req("on_hand", &SalePostedDto::on_hand),
                      skip_empty("over_limit", &SalePostedDto::over_limit),
                      req("warehouse", &SalePostedDto::warehouse));
};
template <>
struct Record<CollectionReceivedDto> {
  static constexpr std::string_view name = "CollectionReceivedDto";
  static constexpr auto fields =
      std::make_tuple(req("number", &CollectionReceivedDto::number),
                      req("replayed", &CollectionReceivedDto::replayed), req("closed", &CollectionReceivedDto::closed));
};
template <>
struct Record<OrderClaimDto> {
  static constexpr std::string_view name = "OrderClaimDto";
  static constexpr auto fields =
      std::make_tuple(req("command", &OrderClaimDto::command), opt("done", &OrderClaimDto::done),
                      skip_empty("elsewhere", &OrderClaimDto::elsewhere));
};

}  // namespace desktop::dto
