#pragma once
// How a phone order ended (argument `end` of hub_close_order). Written the
// same way as the order's new state sent to the relay.

#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "records/reader.hpp"

namespace desktop::dto {

struct OrderServed {
  std::string value;  // number of the sale that served the order
};
struct OrderRefused {
  std::string value;  // the reason typed by the user
};
struct OrderReleased {
  bool value = true;  // the front end always sends true
};

struct OrderEnd {
  std::variant<OrderServed, OrderRefused, OrderReleased> value;
};

template <>
struct Choice<OrderEnd> {
  static constexpr std::array<std::string_view, 3> names{"served", "refused", "released"};
  static constexpr ChoiceBody body = ChoiceBody::newtype_body;
};

}  // namespace desktop::dto
