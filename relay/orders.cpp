/*
 * Lists, claims and ends orders and collections at the relay. Both kinds run through the same
 * three templates, which take the record or end type and the path head, so a change to one of them
 * affects both. Claiming and ending build their path through item_path, which refuses an
 * unreadable id before any request exists. Failures are mapped by order_error, but a failed claim
 * goes through claim_conflict first, so that losing to another device can be told apart.
 */
#include "relay/orders.hpp"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/json_value.hpp"
#include "relay/ids.hpp"

namespace relay {
namespace {

// {"<key>": value} for whichever end was chosen; compact_json escapes the
// quote, the backslash and control characters and leaves the rest as UTF-8.
template <class End>
nlohmann::json end_body(const End& end) {
  nlohmann::json body = nlohmann::json::object();
  // The variant's index picks the key, so the names in Choice<End> must stand in the same order as
  // the variant's alternatives. A CollectionRefused has index 1 and gives {"refused": reason};
  // reordering only one of the two would send the wrong key.
  const std::string key(desktop::dto::Choice<End>::names[end.value.index()]);
  std::visit([&](const auto& alt) { body[key] = alt.value; }, end.value);
  return body;
}

// 409 to a claim: "claimed" only when the body is an object whose `error`
// is exactly that string.
std::string claim_conflict(const SendFailure& failure) {
  // Transport failures are ruled out first because the reply is dereferenced below.
  if (!failure.is_transport() && failure.status() == 409) {
    auto body = desktop::dto::parse_arguments(failure.reply->body);
    if (body && body->is_object()) {
      auto it = body->find("error");
      // The is_string test must come before get_ref, which throws when the value has another type.
      if (it != body->end() && it->is_string() && it->get_ref<const std::string&>() == code::claimed) {
        return std::string(code::claimed);
      }
    }
  }
  // Also takes a 409 whose body does not parse, is no object or names another error.
  return order_error(failure);
}

std::optional<std::string> item_path(std::string_view head, std::string_view id, std::string_view tail) {
  auto canonical = canonical_uuid(id);
  if (!canonical) return std::nullopt;
  std::string path(head);
  path += *canonical;
  path += tail;
  return path;
}

template <class T>
tl::expected<std::vector<T>, std::string> list(const CloudClient& client, std::string_view path) {
  SendResult got = client.send(client.request("GET", path));
  if (!got) return tl::unexpected(order_error(got.error()));
  return read_reply_list<T>(*got);
}

template <class T>
tl::expected<T, std::string> claim(const CloudClient& client, std::string_view head, std::string_view id) {
  auto path = item_path(head, id, "/claim");
  if (!path) return tl::unexpected(std::string(code::id));
  SendResult got = client.send(client.request("POST", *path));
  if (!got) return tl::unexpected(claim_conflict(got.error()));
  return read_reply_record<T>(*got);
}

template <class End>
tl::expected<void, std::string> put_end(const CloudClient& client, std::string_view head, std::string_view id,
                                        const End& end) {
  auto path = item_path(head, id, "/state");
  if (!path) return tl::unexpected(std::string(code::id));
  HttpRequest request = client.request("PUT", *path);
  // Success is judged by the send result alone, so the reply body is not kept.
  request.keep_body = false;
  SendResult got = client.send_json(std::move(request), end_body(end));
  if (!got) return tl::unexpected(order_error(got.error()));
  return {};
}

}  // namespace

tl::expected<std::vector<Order>, std::string> list_orders(const CloudClient& client) {
  return list<Order>(client, "/v1/orders");
}

tl::expected<Claimed, std::string> claim_order(const CloudClient& client, std::string_view order_id) {
  return claim<Claimed>(client, "/v1/orders/", order_id);
}

tl::expected<void, std::string> end_order(const CloudClient& client, std::string_view order_id,
                                          const desktop::dto::OrderEnd& end) {
  return put_end(client, "/v1/orders/", order_id, end);
}

tl::expected<std::vector<Collection>, std::string> list_collections(const CloudClient& client) {
  return list<Collection>(client, "/v1/collections");
}

tl::expected<Collection, std::string> claim_collection(const CloudClient& client, std::string_view collection_id) {
  return claim<Collection>(client, "/v1/collections/", collection_id);
}

// A CollectionReceived holding "12" is sent as {"received":"12"}, and a default CollectionReleased
// as {"released":true}.
tl::expected<void, std::string> end_collection(const CloudClient& client, std::string_view collection_id,
                                               const CollectionEnd& end) {
  return put_end(client, "/v1/collections/", collection_id, end);
}

}  // namespace relay
