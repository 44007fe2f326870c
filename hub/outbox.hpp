#pragma once
// The outbox table: how postings leave the books toward the relay. Writers
// queue an entry inside their own posting transaction; the relay round loads
// the in-memory queue (korvane::sync::Outbox) from the table and writes its
// states back; acknowledged and resolved entries leave the table and live on
// as tombstones.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/sync/outbox.hpp"
#include "hub/error.hpp"
#include "hub/journal.hpp"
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
// The same after `top`, the journal's head as the writer's last journal line
// left it in this transaction.
HubResult<void> enqueue_outbox(Store& store, std::string_view id, std::string_view lane, std::int64_t digest,
                               std::string_view payload, const journal::Head& top);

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
  std::int64_t last_seq = 0;      // highest outbox seq read; 0 before any row
};

// Loads every row and tombstone: the row count never refuses a load, and only
// the newest `max_finished` tombstones enter the finished ring. An id without
// a queue id, an unreadable state, a bad lane or two ids with one queue id is
// Corrupt; an attempts value outside 32 bits is Sqlite.
HubResult<LoadedOutbox> load_outbox(Store& store, std::uint64_t max_items, std::uint64_t max_finished);

// The same load made in slices, so that a caller can let the books go between
// them: rows in seq order, then tombstones in seq order. Rows added between
// slices are read by a later slice; rows changed or deleted after they were
// read are not seen (the caller checks outbox_mark for other connections).
struct OutboxLoad {
  std::vector<korvane::sync::OutboxItem> rows;
  std::vector<std::string> ids;
  std::vector<StoredRow> stored;
  std::vector<korvane::sync::FinishedItem> finished;
  std::int64_t last_seq = 0;        // highest outbox seq read
  std::int64_t last_tombstone = 0;  // highest tombstone seq read
  bool rows_done = false;           // the outbox table was read to its end
  bool done = false;                // both tables were
};

// Reads at most `slice` more rows, or tombstones once the rows are done (0:
// all that are left of both). A failure leaves the load unusable.
HubResult<void> load_outbox_slice(Store& store, OutboxLoad& load, std::size_t slice);

// The queue of a done load, with load_outbox's rules; Corrupt when not done.
HubResult<LoadedOutbox> finish_outbox_load(OutboxLoad load, std::uint64_t max_items, std::uint64_t max_finished);

// Adds the rows stored with a seq above `loaded.last_seq` to the queue and the
// lists, with load_outbox's errors (an id already queued is Corrupt); answers
// how many. A failure changes nothing.
HubResult<std::size_t> catch_up_outbox(Store& store, LoadedOutbox& loaded);

// What tells a reader that keeps a loaded outbox between uses whether the
// tables can have changed other than by enqueue_outbox (rows with a higher
// seq) and its own stores: another connection's commit moves `data_version`,
// a schema change `schema_version`; an update or delete of outbox rows, or a
// delete of tombstones, on this connection moves `edits`; another connection
// has another `watch`; and the outbox's AUTOINCREMENT counter falls below the
// kept `last_seq` when the table was emptied and its counter reset. The first
// call on a connection sets up its watch: a temporary table and triggers,
// which live with the connection alone and never touch the file.
struct OutboxMark {
  std::int64_t data_version = 0;
  std::int64_t schema_version = 0;
  std::int64_t sequence = 0;  // the outbox's last handed-out seq; 0 when none
  std::int64_t watch = 0;     // the connection's watch, unique in the process; never 0
  std::int64_t edits = 0;     // updates and deletes seen on this connection
  bool operator==(const OutboxMark&) const = default;
};
HubResult<OutboxMark> outbox_mark(Store& store);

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

// What a store of the loaded queue writes, by position in its lists,
// ascending: rows whose item's values differ from what they last held, and
// rows whose item left the queue (deleted, leaving a tombstone when their
// finished record is still in the ring).
struct OutboxChanges {
  std::vector<std::size_t> updated;
  std::vector<std::size_t> left;
  bool operator==(const OutboxChanges&) const = default;
};

// Every row compared with its item; reads no table, so it can run while the
// books are free.
OutboxChanges outbox_changes(const LoadedOutbox& loaded);

// Only the rows of `touched` (queue ids; those without a row are passed over).
OutboxChanges outbox_changes(const LoadedOutbox& loaded, const std::vector<korvane::sync::QueueId>& touched);

// The row of a queue id in the loaded lists; none when no row has it.
std::optional<std::size_t> outbox_row(const LoadedOutbox& loaded, const korvane::sync::QueueId& id);

// store_outbox_states for those rows alone, with its rules: one immediate
// transaction, all or nothing, `loaded.stored` brought up to date. The left
// rows' records are looked for only among the ring's newest (as many as the
// rows that left), where the queue put them since the last store.
HubResult<void> store_outbox_changes(Store& store, LoadedOutbox& loaded, const OutboxChanges& changes);

// After a store of the loaded queue: the rows it deleted (their items left the
// queue) leave `ids` and `stored` too, so the loaded outbox can be kept and
// stored again round after round without touching them again.
void drop_left_rows(LoadedOutbox& loaded);

// What the sync badge shows of the table.
struct OutboxCounts {
  std::uint64_t pending = 0;   // rows not yet acknowledged or resolved (rejected ones included)
  std::uint64_t rejected = 0;  // rows in a "rejected:" state
  bool operator==(const OutboxCounts&) const = default;
};

// The counts as this connection keeps them: counted from the table once
// (here at once, or ahead of time by warm_outbox_counts), then moved by
// temporary triggers on this connection's own inserts, updates and deletes
// of rows, within its transactions, so that a poll reads no row. Counted
// again after another connection's commit or a schema change. The triggers
// and their one-row table live with the connection alone and never touch
// the file; the first call makes them.
HubResult<OutboxCounts> outbox_counts(Store& store);

// Reads at most `rows` (at least 1) more rows toward the kept counts; true
// once they are counted whole. For a caller that lets the books go between
// slices: writes meanwhile are the triggers'.
HubResult<bool> warm_outbox_counts(Store& store, std::size_t rows);

// outbox_counts' pending.
HubResult<std::uint64_t> pending_outbox_count(Store& store);

struct RejectedEntry {
  std::string id;
  std::string lane;
  std::string state;  // "rejected:" and the relay's status code
  bool operator==(const RejectedEntry&) const = default;
};

// The rows in a "rejected:" state, in queue order.
HubResult<std::vector<RejectedEntry>> rejected_outbox_entries(Store& store);

// A rejected entry as the owner reviews it: what it carries and what the
// relay said.
struct RefusedEntry {
  std::string id;    // the outbox id
  std::string lane;
  std::uint16_t code = 0;  // the relay's HTTP status
  // "sale", "credit_note", "purchase" (the document a command posted),
  // "receipt", "payment" (a customer receipt, a supplier payment), else the
  // id's prefix ("movement", "transfer", "count", "expense", "cheque", ...)
  std::string kind;
  std::optional<std::string> number;  // the posting's number, for a command's entry
  bool operator==(const RefusedEntry&) const = default;
};
HubResult<std::vector<RefusedEntry>> refused_outbox_entries(Store& store);

// Sends a rejected entry again: pending, due at `now_ms`, its attempts kept.
// False (nothing written) when the entry is not rejected, or not there.
// Its own immediate transaction.
HubResult<bool> resend_outbox_entry(Store& store, std::string_view id, std::int64_t now_ms);

// Sets a rejected entry aside for good: "resolved", so that its lane goes on
// (the next round buries it), with the journal line "set_aside:<id>" saying
// what it was, who set it aside and when. False (nothing written) when the
// entry is not rejected, or not there. Its own immediate transaction.
HubResult<bool> set_aside_outbox_entry(Store& store, std::string_view id, std::string_view by_user,
                                       std::int64_t at_ms);

}  // namespace hub
