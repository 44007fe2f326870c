/*
 * Builds small JSON payloads about the journal and queues them in the outbox, each under an id
 * derived by hashing. An anchor is queued only after a look at the last journal line, with the
 * look and the write in one transaction; a check record is built first and then queued through a
 * short transaction of its own. Both paths read the installation id before they begin, digest the
 * exact text they queue, and commit last. Neither may be called inside an open transaction, since
 * SQLite does not nest BEGIN.
 */
#include "hub/anchors.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/kernel/ids.hpp"
#include "hub/carry_over.hpp"
#include "hub/digest.hpp"
#include "hub/outbox.hpp"
#include "hub/query.hpp"
#include "hub/values.hpp"

namespace hub::journal {

namespace {

constexpr std::string_view kLane = "journal";

// Queues one journal entry in its own immediate transaction.
HubResult<void> enqueue_in_transaction(Store& store, std::string_view id, std::string_view payload) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  if (auto queued = enqueue_outbox(store, id, kLane, payload_digest(payload), payload); !queued) return queued;
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

}  // namespace

std::string anchor_payload(kernel::day::Day day, std::int64_t at_ms) {
  nlohmann::json payload = nlohmann::json::object();
  payload["at_ms"] = at_ms;
  payload["date"] = day_text(day.number);
  payload["kind"] = "journal_anchor";
  return json_text(payload);
}

std::string check_payload(const Verification& verification, const std::optional<CloudComparison>& comparison,
                          kernel::day::Day day, std::int64_t at_ms) {
  nlohmann::json payload = nlohmann::json::object();
  payload["at_ms"] = at_ms;
  // The "cloud" key is present either way: null means no comparison ran, while an object with a
  // null "latest" means one ran without a latest point. Removed and rewritten lines are reported
  // as counts, not listed.
  if (comparison) {
    nlohmann::json cloud = nlohmann::json::object();
    cloud["agrees"] = comparison->agrees();
    cloud["latest"] = comparison->latest ? nlohmann::json(*comparison->latest) : nlohmann::json(nullptr);
    cloud["points"] = comparison->points;
    cloud["removed"] = comparison->removed.size();
    cloud["rewritten"] = comparison->rewritten.size();
    payload["cloud"] = std::move(cloud);
  } else {
    payload["cloud"] = nullptr;
  }
  payload["date"] = day_text(day.number);
  payload["head"] = verification.head;
  payload["intact"] = verification.intact();
  payload["kind"] = "journal_check";
  payload["lines"] = verification.lines;
  return json_text(payload);
}

std::int64_t payload_digest(std::string_view payload) {
  const Sha256Digest digest = sha256(payload);
  std::uint64_t value = 0;
  // Shifting before adding each byte puts the first one on top: bytes 00 00 00 00 00 00 01 02 give
  // 258. A first byte of 80 hex or more makes the returned value negative.
  for (std::size_t i = 0; i < 8; ++i) value = value << 8 | digest[i];
  return static_cast<std::int64_t>(value);
}

std::string anchor_id(std::string_view installation_id, std::int64_t seq) {
  // The line breaks separate the fields, and the same installation and number always give the same
  // id, so repeating the call does not invent a new one.
  std::string text = "anchor\n";
  text.append(installation_id).append("\n").append(std::to_string(seq));
  const Sha256Digest digest = sha256(text);
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
  // The high four bits become version 7 and, in byte 8, the top two bits become the 10 variant: AB
  // turns into 7B and FF into BF. The other bits remain hash output, so no time can be read from
  // this id.
  bytes[6] = static_cast<std::uint8_t>(0x70 | (bytes[6] & 0x0F));
  bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3F));
  return "anchor:" + id_text(bytes);
}

std::string check_id(std::string_view installation_id, std::int64_t at_ms) {
  // The extra "check" line keeps a check's hashed text apart from an anchor's when the instant
  // happens to equal a sequence number. The anchor prefix is then cut off and replaced.
  std::string hub = "check\n";
  hub.append(installation_id);
  std::string id = anchor_id(hub, at_ms);
  return "check:" + id.substr(std::string_view("anchor:").size());
}

HubResult<bool> anchor(Store& store, kernel::day::Day day, std::int64_t at_ms) {
  auto hub = installation_id(store);
  if (!hub) return tl::unexpected(hub.error());
  // The write lock is taken before the tail is read, so no other connection can append a line
  // between the decision and the queued entry.
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  auto last = absent(
      query_row<col::Integer, col::Text>(store.connection(), "SELECT seq, key FROM journal ORDER BY seq DESC LIMIT 1"));
  if (!last) return tl::unexpected(last.error());
  // Nothing to anchor, or the tail is already covered by an outbox entry.
  if (!*last) return false;
  const auto& [seq, key] = **last;
  // The length test is only a shortcut, as a shorter key could not match the prefix anyway.
  // Returning here leaves the transaction uncommitted with nothing written.
  if (key.size() >= 5 && key.compare(0, 5, "sent:") == 0) return false;

  const std::string payload = anchor_payload(day, at_ms);
  if (auto queued = enqueue_outbox(store, anchor_id(*hub, seq), kLane, payload_digest(payload), payload); !queued) {
    return tl::unexpected(queued.error());
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return true;
}

HubResult<void> record_check(Store& store, const Verification& verification,
                             const std::optional<CloudComparison>& comparison, kernel::day::Day day,
                             std::int64_t at_ms) {
  auto hub = installation_id(store);
  if (!hub) return tl::unexpected(hub.error());
  // The instant goes into both the payload and the id, so a retry with a new instant is a new
  // record.
  const std::string payload = check_payload(verification, comparison, day, at_ms);
  return enqueue_in_transaction(store, check_id(*hub, at_ms), payload);
}

}  // namespace hub::journal
