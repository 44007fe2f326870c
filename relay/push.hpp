#pragma once
// The outbox push: one entry to the relay's inbox, and the reply read as a
// decision on the entry. A push never fails as such; every situation ends in
// one of four outcomes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "relay/transport.hpp"

namespace relay {

struct PushOutcome {
  enum class Kind : std::uint8_t {
    Retry,       // again after the queue's own back-off
    RetryAfter,  // again after the larger of delay_ms and the back-off
    Accepted,    // the relay has it: acknowledge
    Rejected,    // refused for good with `status`
  };
  Kind kind = Kind::Retry;
  std::uint64_t delay_ms = 0;  // RetryAfter only: the relay's Retry-After in ms
  std::uint16_t status = 0;    // Rejected only: the HTTP status
  bool token_refused = false;  // Retry and RetryAfter: the relay refused the device token (401, 403)

  static PushOutcome retry() { return {}; }
  static PushOutcome retry_after(std::uint64_t ms) { return {Kind::RetryAfter, ms, 0}; }
  static PushOutcome accepted() { return {Kind::Accepted, 0, 0}; }
  static PushOutcome rejected(std::uint16_t s) { return {Kind::Rejected, 0, s}; }
  bool operator==(const PushOutcome&) const = default;
};

// "Retry", "RetryAfter(5000)", "Accepted", "Rejected(409)", with ", token
// refused" inside the brackets of a refused token ("Retry(token refused)"):
// for logs and tests.
std::string outcome_text(const PushOutcome& outcome);

// What the sync round is handed instead of the client.
class OutboxSender {
 public:
  virtual ~OutboxSender() = default;
  // Blocks until the outcome is known. `command_id` is the entry's queue id
  // in 8-4-4-4-12 lower-case form; `payload` its stored JSON text.
  virtual PushOutcome push(std::string_view lane, std::string_view command_id, std::int64_t digest,
                           std::string_view payload) = 0;
};

// The inbox message {"command_id","digest","lane","payload"}, compact, every
// object's keys in ascending byte order; none when the payload is not one
// JSON document.
std::optional<std::string> inbox_message(std::string_view lane, std::string_view command_id, std::int64_t digest,
                                         std::string_view payload);

// Reads status, the first Retry-After (tabs and printable ASCII only, else
// absent) and the body (at most 10 MiB, lossy UTF-8; longer or broken counts
// as empty), then classifies.
PushOutcome read_reply(const HttpReply& reply);

// 2xx with {"status":"accepted"|"replay"} is Accepted; 400, 409 and 422 are
// Rejected; everything else is Retry, or RetryAfter when `retry_after`,
// trimmed of White_Space, is "+"? digits fitting 64 bits (times 1000,
// saturating); on 401 and 403 it carries token_refused.
PushOutcome classify_reply(std::uint16_t status, std::string_view body, std::optional<std::string_view> retry_after);

}  // namespace relay
