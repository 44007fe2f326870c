#pragma once
// The chained journal: an append-only table in which every posted fact and
// every outbox entry leaves a line, each sealed by SHA-256 over its
// predecessor's hash, its own key and its own payload. Lines are never changed
// (triggers refuse UPDATE and DELETE); a changed fact gets a further line.
//
// Writers call record_fact for each fact they created or changed, inside
// their own immediate transaction, after writing its rows and before queueing
// their outbox entry; the outbox entry is journalled through record_sent.
// Nothing here opens or ends a transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hub/error.hpp"
#include "hub/query.hpp"
#include "hub/sqlite.hpp"
#include "hub/store.hpp"

namespace hub::journal {

// `prev` of the first line.
inline constexpr std::string_view kZeroHash = "0000000000000000000000000000000000000000000000000000000000000000";

// The eleven kinds of journalled fact, in the order the backfill and the
// verification enumerate them.
inline constexpr std::string_view kFactKinds[] = {"document", "receipt",  "supplier_payment", "cheque",
                                                  "cash",     "opening",  "supplier_opening", "expense",
                                                  "lots",     "movement", "returnable_move"};

struct Head {
  std::int64_t seq = 0;         // 0 for an empty journal
  std::string hash{kZeroHash};  // hash of the line at `seq`
  bool operator==(const Head&) const = default;
};

// The line with the highest seq; (0, kZeroHash) when the journal is empty.
HubResult<Head> head(Connection& conn);

// 64 lower-case hex digits of SHA-256 over prev, "\n", key, "\n", payload.
std::string chain_hash(std::string_view prev, std::string_view key, std::string_view payload);

// Appends one line after the head. An existing key or seq gives Conflict.
HubResult<void> append(Connection& conn, std::string_view key, std::optional<std::string_view> fact,
                       std::string_view payload);

// The fact's current payload: a compact JSON array, the kind first, then one
// [label, column values...] array per row of the kind's sections. None when
// the kind's first section has no row; Corrupt for a kind not in kFactKinds.
// The section queries are kept prepared on the connection (prepare_kept).
HubResult<std::optional<std::string>> fact_payload(Store& store, std::string_view kind, std::string_view id);
HubResult<std::optional<std::string>> fact_payload(Connection& conn, std::string_view kind, std::string_view id);

// Appends the JSON value of column `column` of the current row: NULL null,
// integer a number, real a string (shortest round-trip decimal, never an
// exponent: "2.5", "3", "-0", "inf"), text a string (bytes that are not UTF-8
// become U+FFFD), blob a string of lower-case hex.
void sql_value_json(const Statement& row, int column, std::string& out);

// Appends the JSON array [label, value 1 .. value n] of columns 0..n-1.
SqlResult<void> row_json(std::string_view label, int columns, const Statement& row, std::string& out);

// Appends `text` as a JSON string the way the journal writes every text:
// json::append_string's escapes, and bytes that are not UTF-8 as U+FFFD (one
// per maximal invalid part). The chain's hashes hang on these bytes.
void append_json_string(std::string& out, std::string_view text);

// Journals the fact's current payload when it differs from its latest line,
// under the key "fact:<kind>:<id>#<n>". A fact without a payload writes nothing.
HubResult<void> record_fact(Store& store, std::string_view kind, std::string_view id);
HubResult<void> record_fact(Connection& conn, std::string_view kind, std::string_view id);

// record_fact for a writer that built the fact's payload itself from the rows
// it just wrote: `payload` must be the text fact_payload would read back now.
// Answers the journal's head after it, for a record_sent that follows at once.
HubResult<Head> record_payload(Connection& conn, std::string_view kind, std::string_view id, std::string_view payload);

// Journals an outbox entry under "sent:<outbox id>" and answers the payload as
// journalled, which the outbox stores and sends. A JSON object gets the member
// "journal": [seq, prev] of this very line and is written again compactly with
// sorted keys; any other text is journalled unchanged. A line for the same
// outbox id already there: Conflict, nothing written.
HubResult<std::string> record_sent(Connection& conn, std::string_view outbox_id, std::string_view payload);
// The same after `top`, the head as this transaction last left it.
HubResult<std::string> record_sent(Connection& conn, std::string_view outbox_id, std::string_view payload,
                                   const Head& top);

// Journals every fact present when the journal table was first created, kind
// by kind in kFactKinds order, one "#1" line each. Called once by the
// migration, inside its transaction, only when step 25 created the journal in
// that same migration; its failure fails the whole migration.
HubResult<void> backfill(Connection& conn);

// Every id of the kind's facts, as the backfill enumerates them; Corrupt for
// a kind not in kFactKinds.
HubResult<std::vector<std::string>> fact_ids(Connection& conn, std::string_view kind);
// The same ids, each passed to `visit` as it is read (the text lives until
// the next call), with the same failures, without a string of each.
HubResult<void> each_fact_id(Connection& conn, std::string_view kind, const std::function<void(std::string_view)>& visit);

// The current payloads of the facts of `kind` with `sorted_ids` (ascending
// bytes, no repeats), as fact_payload gives them, read with one ordered pass
// over each section's table instead of one query per fact and section: the
// section rows keyed in [lower, upper) (lower none: from the first id; upper
// none: to the end of the texts), so that a kind's ids can be taken in
// ranges. `visit(i, payload)` is called for each id in order, with the
// payload, which lives until the next call, or none when the fact does not
// exist. `unmatched(label, key)`, when given, is called for each row of the
// bounds keyed by no id, with its section's label, in key order within a
// section (the key lives until the next call). The statements are the connection's kept ones.
// Corrupt for a kind not in kFactKinds.
HubResult<void> each_payload(Connection& conn, std::string_view kind, std::span<const std::string_view> sorted_ids,
                             std::optional<std::string_view> lower, std::optional<std::string_view> upper,
                             const std::function<void(std::size_t, std::optional<std::string_view>)>& visit,
                             const std::function<void(std::string_view, std::string_view)>& unmatched = {});

// True when both guard triggers are in the schema.
SqlResult<bool> guards_present(Connection& conn);

}  // namespace hub::journal
