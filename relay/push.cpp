/*
 * Sends one outbox entry to the relay's inbox and turns whatever comes of it into a PushOutcome.
 * CloudClient::push builds the message and hands any HTTP reply, success or error, to read_reply,
 * which tidies the header and body for classify_reply. That takes the decision from
 * classify_status and adds the token mark. Acceptance needs both a 2xx status and a known word in
 * the body, so an unclear answer leads to another try and never to an acknowledgement.
 */
#include "relay/push.hpp"

#include <cstddef>
#include <limits>

#include <nlohmann/json.hpp>

#include "domain/kernel/unicode.hpp"
#include "relay/cloud_client.hpp"

namespace relay {
namespace {

constexpr std::size_t kMaxReplyBody = 10u * 1024u * 1024u;

bool is_header_text(std::string_view s) {
  for (char ch : s) {
    // Bytes above 0x7F fail whether char is signed or not: they are either negative, so below ' ',
    // or greater than '~'.
    if (ch != '\t' && (ch < ' ' || ch > '~')) return false;
  }
  return true;
}

std::string_view trim_ascii_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// "+"? digits, the value fitting 64 bits unsigned.
std::optional<std::uint64_t> read_seconds(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(ch - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. With v at
    // 1844674407370955161, a digit 5 lands exactly on the 64-bit maximum and passes, while a 6 is
    // refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::string outcome_text(const PushOutcome& outcome) {
  const std::string refused = outcome.token_refused ? "token refused" : "";
  switch (outcome.kind) {
    case PushOutcome::Kind::Retry: return refused.empty() ? "Retry" : "Retry(" + refused + ")";
    case PushOutcome::Kind::RetryAfter:
      return "RetryAfter(" + std::to_string(outcome.delay_ms) + (refused.empty() ? "" : ", " + refused) + ")";
    case PushOutcome::Kind::Accepted: return "Accepted";
    case PushOutcome::Kind::Rejected: return "Rejected(" + std::to_string(outcome.status) + ")";
  }
  return "Retry";
}

std::optional<std::string> inbox_message(std::string_view lane, std::string_view command_id, std::int64_t digest,
                                         std::string_view payload) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which is tested next.
  nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  nlohmann::json message = nlohmann::json::object();
  message["command_id"] = std::string(command_id);
  message["digest"] = digest;
  message["lane"] = std::string(lane);
  // The payload goes in as a JSON value, not as a quoted string, which is why it had to be parsed.
  message["payload"] = std::move(parsed);
  return compact_json(message);
}

PushOutcome read_reply(const HttpReply& reply) {
  std::optional<std::string_view> retry_after;
  if (auto raw = find_header(reply.headers, "Retry-After")) {
    std::string_view trimmed = trim_ascii_space(*raw);
    if (is_header_text(trimmed)) retry_after = trimmed;
  }
  std::string body;
  // A broken or oversized body stays empty, so a 200 carrying one is retried; a 409 is still
  // Rejected, as that needs no body.
  if (reply.body_complete && reply.body.size() <= kMaxReplyBody) body = kernel::unicode::to_valid_utf8(reply.body);
  return classify_reply(reply.status, body, retry_after);
}

namespace {

PushOutcome classify_status(std::uint16_t status, std::string_view body, std::optional<std::string_view> retry_after) {
  // A body that is not JSON needs no check of its own: a discarded value is not an object, so a
  // 2xx with it falls through to the retry below.
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (status >= 200 && status <= 299) {
    if (doc.is_object()) {
      auto it = doc.find("status");
      if (it != doc.end() && it->is_string()) {
        const auto& s = it->get_ref<const std::string&>();
        if (s == "accepted" || s == "replay") return PushOutcome::accepted();
      }
    }
  } else if (status == 400 || status == 409 || status == 422) {
    return PushOutcome::rejected(status);
  }
  if (!retry_after) return PushOutcome::retry();
  auto seconds = read_seconds(kernel::unicode::trim_white_space(*retry_after));
  // Retry-After may also be an HTTP date; that does not read as digits and gives a plain retry.
  if (!seconds) return PushOutcome::retry();
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Compared before multiplying so the product cannot wrap to a short delay: 5 gives 5000, and
  // anything above max / 1000 gives max.
  return PushOutcome::retry_after(*seconds > max / 1000 ? max : *seconds * 1000);
}

}  // namespace

PushOutcome classify_reply(std::uint16_t status, std::string_view body, std::optional<std::string_view> retry_after) {
  PushOutcome outcome = classify_status(status, body, retry_after);
  // Tried again like any retry, but no later try does better until the
  // token is mended: said so, for the sync badge.
  if (status == 401 || status == 403) outcome.token_refused = true;
  return outcome;
}

PushOutcome CloudClient::push(std::string_view lane, std::string_view command_id, std::int64_t digest,
                              std::string_view payload) {
  std::optional<std::string> message = inbox_message(lane, command_id, digest, payload);
  // The same stored text would fail to parse on every try, so the entry is refused for good
  // without being sent.
  if (!message) return PushOutcome::rejected(400);
  HttpRequest inbox = request("POST", "/v1/inbox");
  inbox.max_body = kMaxReplyBody;  // a longer body counts as empty
  SendResult sent = send_json_text(std::move(inbox), std::move(*message));
  if (sent) return read_reply(*sent);
  if (sent.error().is_transport()) return PushOutcome::retry();
  // An error status arrives as a failure that still holds its reply, and it is read like any other
  // so that a 409 rejects and a 503 can bring its Retry-After.
  return read_reply(*sent.error().reply);
}

}  // namespace relay

