#pragma once
// Stock transfers between warehouses (depots and vans alike): each line books
// a `transfer_out` in the source and a `transfer_in` in the destination, so a
// product's total stock does not move and its valuation is not touched. A
// transfer is its own replay record: its row keeps the request's digest.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hub/error.hpp"
#include "hub/rows_json.hpp"
#include "hub/store.hpp"

namespace hub::warehouses {

inline constexpr std::size_t kTransferMaxLines = 200;
// Longest transfer or count note after cleaning, in scalar values.
inline constexpr std::size_t kNoteMaxScalars = 200;

struct TransferLine {
  IdBytes product;
  std::int64_t qty_milli = 0;  // moved, thousandths of the base unit; above 0, up to the books' ceiling
};

struct TransferRecord {
  std::vector<TransferLine> lines;  // in form order
  std::string by_user;              // staff id text of the author; empty when none
  std::string note;                 // as typed
  IdBytes id;                       // the command id: transfer id, movements' source, replay key
  IdBytes from;
  IdBytes to;
  std::int64_t at_ms = 0;  // wall clock, Unix milliseconds
  std::int32_t day = 0;    // business day number
};

// The request's canonical text (the note as typed) and its FNV-1a 64.
std::string transfer_text(const TransferRecord& transfer);
std::int64_t transfer_digest(const TransferRecord& transfer);

// The id of the outgoing (or incoming) movement of the line at `index`.
IdBytes transfer_movement_id(const IdBytes& transfer, std::size_t index, bool outgoing);

// Whether the product is in the catalogue.
HubResult<bool> product_exists(Connection& conn, std::string_view product);
// The product's quantity in one warehouse, thousandths; 0 without movements.
HubResult<std::int64_t> on_hand_in(Connection& conn, std::string_view product, std::string_view warehouse);

// Records the transfer in one immediate transaction; answers whether it was a
// replay (the same id and digest already recorded: nothing written). Refusals
// roll everything back: Conflict (same id, other request), Warehouses(Same,
// Unknown, Note, Lines, Product, NotEnough), PeriodLocked, Overflow. Never
// takes more from the source than the source holds.
HubResult<bool> transfer(Store& store, const TransferRecord& transfer);

}  // namespace hub::warehouses
