#pragma once
// Anchors and check records: outbox entries on the lane "journal" that carry
// a point of the chain (and a check's outcome) to the relay.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/kernel/day.hpp"
#include "hub/error.hpp"
#include "hub/store.hpp"
#include "hub/verify.hpp"

namespace hub::journal {

// Queues an anchor entry when the last journal line is a fact line, so that
// the relay receives a point at or after it; true when one was queued, false
// for an empty journal or one that already ends with a sent line. Opens its
// own immediate transaction. `day` and `at_ms` are the caller's business day
// and instant.
HubResult<bool> anchor(Store& store, kernel::day::Day day, std::int64_t at_ms);

// "anchor:" + a version-7 shaped uuid from SHA-256 of
// "anchor\n" + installation id + "\n" + seq.
std::string anchor_id(std::string_view installation_id, std::int64_t seq);

// "check:" + the uuid of anchor_id("check\n" + installation id, at_ms).
std::string check_id(std::string_view installation_id, std::int64_t at_ms);

// Queues the outcome of an integrity check (and of the cloud comparison, when
// one ran) on the main store, in its own immediate transaction. Two checks in
// one millisecond share an id: the second is Conflict.
HubResult<void> record_check(Store& store, const Verification& verification,
                             const std::optional<CloudComparison>& comparison, kernel::day::Day day,
                             std::int64_t at_ms);

// The payload texts before "journal" is added, and their digest (the first
// eight bytes of SHA-256 of the text, most significant first).
std::string anchor_payload(kernel::day::Day day, std::int64_t at_ms);
std::string check_payload(const Verification& verification, const std::optional<CloudComparison>& comparison,
                          kernel::day::Day day, std::int64_t at_ms);
std::int64_t payload_digest(std::string_view payload);

}  // namespace hub::journal
