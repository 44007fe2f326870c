#pragma once
// Lots and expiry dates. A receipt's quantity may be split into lots, each
// with its expiry day; what each lot still holds is derived, never stored:
// everything that left the product's stock is charged to the lots with the
// soonest expiry first. Lots are the product's, not a warehouse's: a
// transfer leaves both its sides out of the sums, so every lot keeps what it
// holds wherever its goods are moved. Recording lots journals the fact
// "lots" of the movement; it moves no stock and queues no outbox entry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <string>
#include <tuple>
#include <vector>

#include "hub/query.hpp"
#include "hub/rows_json.hpp"
#include "hub/store.hpp"

namespace hub::lots {

inline constexpr std::size_t kMaxLots = 50;
// Longest lot code after cleaning, in scalar values.
inline constexpr std::size_t kCodeMaxScalars = 32;

// One lot of a receipt, as the form gives it.
struct LotInput {
  std::string code;                   // as typed; cleaned when recorded
  std::optional<std::int32_t> expiry;  // day number; none when the carton shows none
  std::int64_t qty_milli = 0;          // thousandths of the base unit; above 0
};

struct LotLine {
  std::string lot;
  std::optional<std::int32_t> expiry;  // day number
  std::int64_t qty_milli = 0;
  bool operator==(const LotLine&) const = default;
};

// A receipt of a product with the lots it was split into.
struct LotReceipt {
  IdBytes movement;
  std::int64_t qty_milli = 0;         // received
  std::optional<std::string> number;  // number of the source document; none when the source is no document
  std::optional<std::int32_t> day;    // that document's day
  std::vector<LotLine> lots;          // by code
  bool operator==(const LotReceipt&) const = default;
};

// What a lot still holds; the part received without a lot has no code.
struct LotBalance {
  std::optional<std::string> lot;
  std::optional<std::int32_t> expiry;
  std::int64_t qty_milli = 0;  // above 0
  bool operator==(const LotBalance&) const = default;
};

struct ExpiringLot {
  std::string lot;
  std::int32_t expiry = 0;  // day number
  IdBytes product;
  std::int64_t qty_milli = 0;  // what the lot still holds
  bool soon = false;           // expires today or later; false: already out of date
  bool operator==(const ExpiringLot&) const = default;
};

// Replaces the lots of a receipt movement (an empty list removes them).
// Refusals, nothing changed: Lots(Code) for more than 50 lots, a cleaned code
// empty, over 32 characters, not UTF-8 or with a control character, or a code
// twice (case counts); Lots(Quantity) for a lot of 0 or less or lots beyond
// the receipt's quantity; Overflow when their sum leaves 64 bits;
// Lots(Movement) when the movement is missing, no `receipt` or not above 0.
HubResult<void> record(Store& store, const IdBytes& movement, const std::vector<LotInput>& lots,
                       std::string_view by_user, std::int64_t at_ms);

// The lots of one movement, by code.
HubResult<std::vector<LotLine>> of_movement(Store& store, const IdBytes& movement);

// The product's receipts (kind `receipt`, above 0), newest first, at most
// `limit`, each with its document's number and day and its lots.
HubResult<std::vector<LotReceipt>> receipts_of_product(Store& store, const IdBytes& product, std::int32_t limit);

// What each lot of the product still holds, first expired first out; the part
// received without a lot last. Transfers count neither as received nor as
// gone. Empty when the product's on-hand is below zero.
HubResult<std::vector<LotBalance>> product_balance(Store& store, const IdBytes& product);

// Lots still holding goods that are out of date or expire within `days` of
// `today`, by expiry then code.
HubResult<std::vector<ExpiringLot>> expiring(Store& store, std::int32_t today, std::int32_t days);

// The lots of one movement: lot code, expiry day (none: no expiry), qty_milli; by code.
HubResult<std::vector<std::tuple<std::string, std::optional<std::int32_t>, std::int64_t>>> of_movement(Connection& conn, std::string_view movement);

}  // namespace hub::lots

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::lots {

// Kind and qty_milli of a stock movement. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Integer>>> query_movement_kind(Connection& conn, std::string_view movement);
// A product's received quantity (sum of its positive movements) and its on-hand
// quantity (sum of all), qty_milli over every warehouse. No row: always one row.
HubResult<RowOf<col::Integer, col::Integer>> query_stock_totals(Connection& conn, std::string_view product);
// The same over the product's transfer movements alone (both sides): their
// quantities above 0 and their sum, by the stock_transfers index (its kinds
// named as the index names them). No row: always one row.
HubResult<RowOf<col::Integer, col::Integer>> query_transfer_totals(Connection& conn, std::string_view product);
inline constexpr const char* kTransferTotalsSql =
    "SELECT COALESCE(SUM(CASE WHEN qty_milli > 0 THEN qty_milli END), 0), COALESCE(SUM(qty_milli), 0)"
    " FROM stock_movements WHERE product = ?1 AND kind IN ('transfer_in', 'transfer_out')";

}  // namespace hub::lots
