#include "relay/push.hpp"

#include <cstddef>
#include <limits>

#include <nlohmann/json.hpp>

#include "relay/cloud_client.hpp"

namespace relay {
namespace {

constexpr std::size_t kMaxReplyBody = 10u * 1024u * 1024u;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one well-formed UTF-8 character at s[at]; its length, or 0.
std::size_t decode_at(std::string_view s, std::size_t at, char32_t& out) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(at);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  char32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if (at + k >= s.size()) return 0;
    unsigned char d = b(at + k);
    unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (d < min || d > max) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  out = v;
  return len;
}

std::string_view trim_unicode_space(std::string_view s) {
  char32_t c = 0;
  while (!s.empty()) {
    std::size_t n = decode_at(s, 0, c);
    if (n == 0 || !is_unicode_space(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t n = decode_at(s, start, c);
    if (n != s.size() - start || !is_unicode_space(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

bool is_header_text(std::string_view s) {
  for (char ch : s) {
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
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c = 0;
    std::size_t n = decode_at(bytes, i, c);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
      continue;
    }
    // Replace the longest start of a well-formed sequence, or one byte.
    out.append(kReplacement);
    std::size_t skip = 1;
    auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead >= 0xC2 && lead <= 0xF4) {
      unsigned char lo = 0x80, hi = 0xBF;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
      for (std::size_t k = 1; k < len && i + k < bytes.size(); ++k) {
        auto d = static_cast<unsigned char>(bytes[i + k]);
        if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) break;
        skip = k + 1;
      }
    }
    i += skip;
  }
  return out;
}

std::string outcome_text(const PushOutcome& outcome) {
  switch (outcome.kind) {
    case PushOutcome::Kind::Retry: return "Retry";
    case PushOutcome::Kind::RetryAfter: return "RetryAfter(" + std::to_string(outcome.delay_ms) + ")";
    case PushOutcome::Kind::Accepted: return "Accepted";
    case PushOutcome::Kind::Rejected: return "Rejected(" + std::to_string(outcome.status) + ")";
  }
  return "Retry";
}

std::optional<std::string> inbox_message(std::string_view lane, std::string_view command_id, std::int64_t digest,
                                         std::string_view payload) {
  nlohmann::json parsed = nlohmann::json::parse(payload, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  nlohmann::json message = nlohmann::json::object();
  message["command_id"] = std::string(command_id);
  message["digest"] = digest;
  message["lane"] = std::string(lane);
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
  if (reply.body_complete && reply.body.size() <= kMaxReplyBody) body = utf8_lossy(reply.body);
  return classify_reply(reply.status, body, retry_after);
}

PushOutcome classify_reply(std::uint16_t status, std::string_view body, std::optional<std::string_view> retry_after) {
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
  auto seconds = read_seconds(trim_unicode_space(*retry_after));
  if (!seconds) return PushOutcome::retry();
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return PushOutcome::retry_after(*seconds > max / 1000 ? max : *seconds * 1000);
}

PushOutcome CloudClient::push(std::string_view lane, std::string_view command_id, std::int64_t digest,
                              std::string_view payload) {
  std::optional<std::string> message = inbox_message(lane, command_id, digest, payload);
  if (!message) return PushOutcome::rejected(400);
  HttpRequest inbox = request("POST", "/v1/inbox");
  inbox.max_body = kMaxReplyBody;  // a longer body counts as empty
  SendResult sent = send_json_text(std::move(inbox), std::move(*message));
  if (sent) return read_reply(*sent);
  if (sent.error().is_transport()) return PushOutcome::retry();
  return read_reply(*sent.error().reply);
}

}  // namespace relay

