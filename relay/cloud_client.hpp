#pragma once
// The hub's one door to the cloud relay: every request carries the device
// token as a bearer token, and every failed exchange becomes one of the short
// codes the front end knows. The client keeps no state beyond its transport's
// open connections: no cache, no retries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "relay/push.hpp"
#include "relay/transport.hpp"

namespace relay {

// The codes of a failed relay exchange.
namespace code {
inline constexpr std::string_view offline = "offline";            // no HTTP reply at all
inline constexpr std::string_view unauthorized = "unauthorized";  // 401 or 403
inline constexpr std::string_view not_found = "not_found";        // 404
inline constexpr std::string_view too_many_codes = "too_many_codes";  // 429, cloud mapper only
inline constexpr std::string_view invalid = "invalid";            // 400, order mapper only
inline constexpr std::string_view not_pending = "not_pending";    // 409, order mapper only
inline constexpr std::string_view cloud = "cloud";                // anything else; unreadable replies
}  // namespace code

// A send that did not succeed: either the relay answered 300 or more (the
// whole reply is kept; a redirect is a failure like any other) or no reply
// came at all.
struct SendFailure {
  std::optional<HttpReply> reply;  // a status failure; none for a transport failure
  std::string transport_reason;    // for a transport failure; never holds the token

  bool is_transport() const { return !reply.has_value(); }
  std::uint16_t status() const { return reply ? reply->status : 0; }
};

// A reply below 300, or the failure.
using SendResult = tl::expected<HttpReply, SendFailure>;

class CloudClient final : public OutboxSender {
 public:
  // Over libcurl. Never fails and checks nothing: a malformed address makes
  // every request a transport failure. Every trailing "/" of the address goes.
  static CloudClient make(std::string_view cloud_url, std::string device_token);
  // Over any transport (tests hand in a fake).
  CloudClient(std::string_view cloud_url, std::string device_token, std::shared_ptr<Transport> transport);

  const std::string& base_url() const { return base_url_; }

  // base_url + path (path begins with "/v1/"), with the Authorization header
  // and nothing else; deadline 20 s, connection limit 30 s, a reply body of
  // kDefaultMaxBody at most (callers that read less, or nothing, lower it).
  HttpRequest request(std::string_view method, std::string_view path) const;

  // Sends as built: no body, no Content-Type.
  SendResult send(HttpRequest request) const;
  // Sends a JSON object tree as compact text, keys in ascending byte order at
  // every depth, with Content-Type application/json.
  SendResult send_json(HttpRequest request, const nlohmann::json& body) const;
  // Sends a JSON text written elsewhere (a record in its field order) as is.
  SendResult send_json_text(HttpRequest request, std::string body) const;

  // The outbox push to /v1/inbox; never fails (see push.hpp).
  PushOutcome push(std::string_view lane, std::string_view command_id, std::int64_t digest,
                   std::string_view payload) override;

 private:
  std::string base_url_;
  std::string device_token_;  // secret: never logged, never in an error text
  std::shared_ptr<Transport> transport_;
};

// The error mappers; none reads the reply body.
// transport: offline; 401/403 unauthorized; 404 not_found; 429 too_many_codes; else cloud.
std::string cloud_error(const SendFailure& failure);
// As cloud_error, but 429 is cloud.
std::string entry_error(const SendFailure& failure);
// As cloud_error, but 400 invalid, 409 not_pending, 429 cloud.
std::string order_error(const SendFailure& failure);

// Compact JSON, object keys in ascending byte order at every depth; invalid
// UTF-8 in a text is replaced, never thrown: hub::json_text, the bytes the
// books' payloads are written in.
std::string compact_json(const nlohmann::json& value);

}  // namespace relay
