#pragma once
// Command receipts: what makes a posting safe to repeat. Every posting writer,
// inside its immediate transaction, looks its command id up first:
//
//   auto seen = hub::find_command_receipt(store, command, digest);
//   if (!seen) return tl::unexpected(seen.error());      // Conflict: other content
//   if (*seen) return hub::PostingReceipt{**seen, true}; // replay: nothing more written
//   ... post ...
//   hub::save_command_receipt(store, command, digest, number);  // last write
//   return hub::PostingReceipt{number, false};

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hub/error.hpp"
#include "hub/query.hpp"
#include "hub/rows_json.hpp"
#include "hub/store.hpp"

namespace hub {

// The answer of a posting.
struct PostingReceipt {
  std::string number;     // the document or receipt number
  bool replayed = false;  // the number comes from an earlier run of the same command

  bool operator==(const PostingReceipt&) const = default;
};

// None when the command was never recorded; its number when it was recorded
// with the same digest; Conflict when recorded with another digest.
HubResult<std::optional<std::string>> find_command_receipt(Store& store, std::string_view command, std::int64_t digest);

// The number recorded for the command, or none.
HubResult<std::optional<std::string>> receipt_number_of_command(Store& store, const IdBytes& command);

// Where a posted command's document moved its goods (the warehouse of one of
// the movements whose source is `document`) once the command has a receipt;
// none before, or when the document moved nothing. A command sent again is
// posted with it, so that its receipt answers it whatever the settings say
// now. A stored text that is no id is Corrupt.
HubResult<std::optional<IdBytes>> posted_warehouse(Store& store, const IdBytes& command, const IdBytes& document);

// The table's single-row reads behind the two above, the only ones of it:
// the digest and number recorded for a command. No row: none.
HubResult<std::optional<RowOf<col::Integer, col::Text>>> query_command_receipt(Connection& conn,
                                                                               std::string_view command);
// The number recorded for a command. No row: none.
HubResult<std::optional<RowOf<col::Text>>> query_receipt_number(Connection& conn, std::string_view command);

// Records the command's receipt; a second receipt for one command is Conflict.
// Called inside the writer's transaction, after everything else it writes.
HubResult<void> save_command_receipt(Store& store, std::string_view command, std::int64_t digest,
                                     std::string_view number);

}  // namespace hub
