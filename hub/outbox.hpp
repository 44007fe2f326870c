#pragma once
// The outbox table: how postings leave the books toward the relay. Writers
// queue an entry inside their own posting transaction; the relay round loads
// the in-memory queue (korvane::sync::Outbox) from the table and writes its
// states back; acknowledged and resolved entries leave the table and live on
// as tombstones.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/sync/outbox.hpp"
#include "hub/error.hpp"
#include "hub/store.hpp"

namespace hub {

// Standard 64-bit FNV-1a over the bytes of `text`, read as signed.
std::int64_t fnv1a64(std::string_view text);

// The 16-byte queue id of an entry id: never stored, derived again at every
// load. "command:" + a version-7 uuid text gives the uuid's bytes; any other
// prefix + ":" + a version-7 uuid text gives a version-7 uuid that keeps the
// uuid's 48-bit time and takes the rest from the FNV-1a of the whole text.
// An id whose rest holds a further ":" (the cheque moves' "cheque:" + cheque
// key + ":" + seq) is derived the second way, with the time of the first part
// of the rest that is a version-7 uuid (zero when none is). Any other text
// (no ":", a uuid that is not lower-case version 7, trailing text) has none.
std::optional<korvane::sync::QueueId> outbox_queue_id(std::string_view id);

// The same operation, for the relay client's map of queue ids to id texts.
inline std::optional<korvane::sync::QueueId> outbox_queue_id_of(std::string_view id) { return outbox_queue_id(id); }

// Text of a queue state as the `state` column holds it: "pending",
// "in_flight", "acked", "rejected:<code>", "resolved".
std::string outbox_state_text(korvane::sync::ItemState state, std::uint16_t fail_code);

// The stored state text read back; none for any other text. The code after
// "rejected:" is decimal 0..65535 with an optional leading "+".
struct StoredState {
  korvane::sync::ItemState state = korvane::sync::ItemState::Pending;
  std::uint16_t fail_code = 0;  // the relay's HTTP status; only for Rejected
  bool operator==(const StoredState&) const = default;
};
std::optional<StoredState> read_outbox_state(std::string_view text);

// Writes one entry, due at once: journals it first as the line "sent:" + id
// (an object payload gains "journal": [seq, prev] of that line) and stores
// the payload as journalled. Opens no transaction: the writer calls it inside
// its own, after its journal facts and before its command receipt. An id
// already queued or journalled is Conflict.
HubResult<void> enqueue_outbox(Store& store, std::string_view id, std::string_view lane, std::int64_t digest,
                               std::string_view payload);

// What a row held when it was last loaded or stored, by position in the id
// list: lets a round write back only the rows that changed.
struct StoredRow {
  korvane::sync::QueueId queue_id{};
  korvane::sync::ItemState state = korvane::sync::ItemState::Pending;
  std::uint16_t fail_code = 0;  // only for Rejected
  std::uint32_t attempts = 0;
  std::int64_t next_at_ms = 0;
  std::int64_t sent_at_ms = 0;
  bool operator==(const StoredRow&) const = default;
};

// The queue as stored, and the id texts of its items in the same (seq) order.
struct LoadedOutbox {
  korvane::sync::Outbox queue;
  std::vector<std::string> ids;
  std::vector<StoredRow> stored;  // parallel to `ids`
};

// Loads every row and tombstone: the row count never refuses a load, and only
// the newest `max_finished` tombstones enter the finished ring. An id without
// a queue id, an unreadable state, a bad lane or two ids with one queue id is
// Corrupt; an attempts value outside 32 bits is Sqlite.
HubResult<LoadedOutbox> load_outbox(Store& store, std::uint64_t max_items, std::uint64_t max_finished);

// Writes the queue's states back for `ids` (the list load_outbox gave; rows
// added since are left alone), in its own immediate transaction, all or
// nothing: an item still in the queue updates its row; any other row is
// deleted, leaving a tombstone when its finished record is still in the ring.
// Never call it inside another transaction.
HubResult<void> store_outbox_states(Store& store, const korvane::sync::Outbox& queue,
                                    const std::vector<std::string>& ids);

// The same for the loaded queue, with the same stored result, but rows whose
// values have not changed since the load (or the last store through this
// call) are not written at all; `loaded.stored` follows what was written.
// The books must not change entry states other than through these calls.
HubResult<void> store_outbox_states(Store& store, LoadedOutbox& loaded);

// Rows not yet acknowledged or resolved (rejected ones included).
HubResult<std::uint64_t> pending_outbox_count(Store& store);

struct RejectedEntry {
  std::string id;
  std::string lane;
  std::string state;  // "rejected:" and the relay's status code
  bool operator==(const RejectedEntry&) const = default;
};

// The rows in a "rejected:" state, in queue order.
HubResult<std::vector<RejectedEntry>> rejected_outbox_entries(Store& store);

}  // namespace hub
