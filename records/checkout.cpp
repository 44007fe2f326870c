/*
 * Reads checkout and payment records through the generic reader and returns its error text
 * unchanged.
 */
#include "records/checkout.hpp"

namespace desktop::dto {

tl::expected<CheckoutDto, std::string> checkout_from_value(const nlohmann::json& value) {
  return from_value<CheckoutDto>(value);
}

tl::expected<CheckoutDto, std::string> checkout_from_owned_value(nlohmann::json&& value) {
  // Moved into a local so that the tree is freed on return instead of staying with the caller.
  nlohmann::json owned = std::move(value);
  return from_value<CheckoutDto>(owned);
}

tl::expected<PaymentDto, std::string> payment_from_value(const nlohmann::json& value) {
  return from_value<PaymentDto>(value);
}

}  // namespace desktop::dto
