#pragma once
// The relay's phone and online orders and the payments reps collect in the
// field: list, claim and end each. One request per call, no lock, no books;
// run on the blocking pool. Failures are the order mapper's codes, with
// "claimed" for a claim another device won and "id" for an id that does not
// read (nothing sent then).

#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "records/order_end.hpp"
#include "records/reader.hpp"
#include "relay/cloud_client.hpp"
#include "relay/records.hpp"

namespace relay {

namespace code {
inline constexpr std::string_view claimed = "claimed";  // 409 to a claim: another device took it
}  // namespace code

// How the hub ends a collection; written as an object of exactly one key.
struct CollectionReceived {
  std::string value;  // number of the receipt the books recorded for it
};
struct CollectionRefused {
  std::string value;  // the reason given
};
struct CollectionReleased {
  bool value = true;  // given back to the relay
};
struct CollectionEnd {
  std::variant<CollectionReceived, CollectionRefused, CollectionReleased> value;
};

tl::expected<std::vector<Order>, std::string> list_orders(const CloudClient& client);
// POST /v1/orders/{id}/claim.
tl::expected<Claimed, std::string> claim_order(const CloudClient& client, std::string_view order_id);
// PUT /v1/orders/{id}/state with the end as its body; the reply body is not read.
tl::expected<void, std::string> end_order(const CloudClient& client, std::string_view order_id,
                                          const desktop::dto::OrderEnd& end);

tl::expected<std::vector<Collection>, std::string> list_collections(const CloudClient& client);
// POST /v1/collections/{id}/claim; the answer is the claimed collection.
tl::expected<Collection, std::string> claim_collection(const CloudClient& client, std::string_view collection_id);
tl::expected<void, std::string> end_collection(const CloudClient& client, std::string_view collection_id,
                                               const CollectionEnd& end);

}  // namespace relay

namespace desktop::dto {
template <>
struct Choice<relay::CollectionEnd> {
  static constexpr std::array<std::string_view, 3> names{"received", "refused", "released"};
  static constexpr ChoiceBody body = ChoiceBody::newtype_body;
};
}  // namespace desktop::dto
