/*
 * Builds requests with the base address and bearer token, hands them to the transport, and sorts
 * the outcome into a reply or a SendFailure. Both JSON senders end in send, so the rule for what
 * counts as a failure stands in one place. The mappers then turn a failure into a code, the entry
 * and order ones falling back on cloud_error.
 */
#include "relay/cloud_client.hpp"

#include <utility>

#include "hub/values.hpp"

namespace relay {

CloudClient CloudClient::make(std::string_view cloud_url, std::string device_token) {
  return CloudClient(cloud_url, std::move(device_token), make_curl_transport());
}

CloudClient::CloudClient(std::string_view cloud_url, std::string device_token, std::shared_ptr<Transport> transport)
    : device_token_(std::move(device_token)), transport_(std::move(transport)) {
  while (!cloud_url.empty() && cloud_url.back() == '/') cloud_url.remove_suffix(1);
  base_url_ = std::string(cloud_url);
}

HttpRequest CloudClient::request(std::string_view method, std::string_view path) const {
  HttpRequest r;
  r.method = std::string(method);
  r.url = base_url_;
  r.url += path;
  r.headers.emplace_back("Authorization", "Bearer " + device_token_);
  return r;
}

SendResult CloudClient::send(HttpRequest request) const {
  TransportResult got = transport_->send(request);
  if (!got) return tl::unexpected(SendFailure{std::nullopt, std::move(got.error().reason)});
  // Keeping the reply is what marks this as a status failure; the transport failure above has
  // none, and is_transport tells them apart by that.
  if (got->status >= 300) return tl::unexpected(SendFailure{std::move(*got), {}});
  return std::move(*got);
}

SendResult CloudClient::send_json(HttpRequest request, const nlohmann::json& body) const {
  return send_json_text(std::move(request), compact_json(body));
}

SendResult CloudClient::send_json_text(HttpRequest request, std::string body) const {
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  return send(std::move(request));
}

std::string cloud_error(const SendFailure& failure) {
  // Tested first because a transport failure has status 0, which the switch would turn into
  // "cloud".
  if (failure.is_transport()) return std::string(code::offline);
  switch (failure.status()) {
    case 401:
    case 403: return std::string(code::unauthorized);
    case 404: return std::string(code::not_found);
    case 429: return std::string(code::too_many_codes);
    default: return std::string(code::cloud);
  }
}

std::string entry_error(const SendFailure& failure) {
  if (!failure.is_transport() && failure.status() == 429) return std::string(code::cloud);
  return cloud_error(failure);
}

std::string order_error(const SendFailure& failure) {
  if (!failure.is_transport()) {
    switch (failure.status()) {
      case 400: return std::string(code::invalid);
      case 409: return std::string(code::not_pending);
      case 429: return std::string(code::cloud);
      // Statuses without a meaning of their own for orders, such as 401 or 404, fall through to
      // cloud_error.
      default: break;
    }
  }
  return cloud_error(failure);
}

std::string compact_json(const nlohmann::json& value) { return hub::json_text(value); }

}  // namespace relay
