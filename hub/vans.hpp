#pragma once
// Vans: their stock, end-of-round counts and the van-sale orders of their
// rounds. A van comes back from its round and is counted; every difference
// between the books and the count becomes a `count` movement in the van
// ("Retour de tournée"), valued at the product's average. A count is its own
// replay record: its row keeps the request's digest.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "hub/query.hpp"
#include "hub/rows_json.hpp"
#include "hub/sales.hpp"
#include "hub/store.hpp"

namespace hub::vans {

// A van's non-zero stock: product and summed qty_milli, by product text. No
// check that the id is a van. A product text that is no id is Corrupt.
HubResult<std::vector<std::tuple<kernel::ids::ProductId, std::int64_t>>> stock(Connection& conn, std::string_view van);

inline constexpr std::size_t kCountMaxLines = 200;
// The reason of every count movement: back from the round.
inline constexpr std::string_view kCountReason = "Retour de tournée";

struct VanCountLine {
  IdBytes product;
  std::int64_t counted = 0;  // found in the van, thousandths of the base unit; 0 up to the books' ceiling
};

struct VanCountRecord {
  std::vector<VanCountLine> lines;     // in form order
  std::vector<std::int64_t> expected;  // per line: the van's quantity as the sheet showed it, thousandths
  std::string by_user;                 // staff id text of the author; empty when none
  std::string note;                    // as typed
  IdBytes id;                          // the command id: count id, movements' source, replay key
  IdBytes van;
  std::int64_t at_ms = 0;  // wall clock, Unix milliseconds
  std::int32_t day = 0;    // business day number
};

struct VanCountRow {
  IdBytes product;
  std::int64_t expected = 0;  // the van's book quantity before the count, thousandths
  std::int64_t counted = 0;
  bool operator==(const VanCountRow&) const = default;
};

struct VanCountOutcome {
  bool replayed = false;
  std::vector<VanCountRow> rows;  // one per line, in form order
  bool operator==(const VanCountOutcome&) const = default;
};

// The request's canonical text, with the note already cleaned, and its FNV-1a 64.
std::string count_text(const VanCountRecord& count, std::string_view cleaned_note);
std::int64_t count_digest(const VanCountRecord& count);

// The id of the movement of the line at `index`.
IdBytes count_movement_id(const IdBytes& count, std::size_t index);

// Whether the product is in the catalogue.
HubResult<bool> product_exists(Connection& conn, std::string_view product);
// The product's quantity in the van, thousandths; 0 without movements.
HubResult<std::int64_t> on_hand_in(Connection& conn, std::string_view product, std::string_view van);
// A product the van holds (non-zero either way) that has no line, or none.
HubResult<std::optional<IdBytes>> uncounted_product(Connection& conn, std::string_view van,
                                                    const std::vector<VanCountLine>& lines);

// Records the count in one immediate transaction and answers each line's
// book and counted quantities. The same id and digest again answers the first
// outcome (rebuilt from its movements) without writing. Refusals roll
// everything back: Conflict (same id, other request), Warehouses(Unknown,
// Note, Lines, Product, Changed), Quantity (a difference past the books'
// ceiling), PeriodLocked, Overflow, Corrupt.
HubResult<VanCountOutcome> count(Store& store, const VanCountRecord& count);

// ---- van-sale orders at the counter ----
//
// A van's rep sells on the round through the phone; the order comes to the
// counter later, which posts its sale from the van. Its goods left the van
// on the round: when the van was counted between the two, the count booked
// them missing, and the sale must not take them from the van a second time.
// So the books keep what they were told of each van order when it was
// claimed (a note in `settings` under "van_order:" and the sale's command id,
// no table of its own), and the sale's posting settles it against that count.

struct VanOrderLine {
  std::string product;  // product id text, as the order names it
  std::string level;    // packaging level
  std::string count;    // decimal text, at that level
  bool operator==(const VanOrderLine&) const = default;
};

// What a count took back of a van order's goods when its sale came after it.
struct VanOrderSettled {
  std::string sale;   // the sale's number
  std::string count;  // the count whose shortage shrank, id text
  std::vector<std::pair<std::string, std::int64_t>> taken_back;  // product id text, qty_milli
  bool operator==(const VanOrderSettled&) const = default;
};

struct VanOrder {
  std::string order;     // the relay's order id, lower-case 8-4-4-4-12
  std::string command;   // the command id its sale is posted under
  IdBytes van{};         // the van it was sold from on the round
  std::string customer;  // the name as ordered
  std::int64_t taken_ms = 0;  // Unix ms by which it was taken on the round
  std::vector<VanOrderLine> lines;
  std::optional<VanOrderSettled> settled;  // set by its sale when a count came between
  bool operator==(const VanOrder&) const = default;
};

// Keeps the order under its command id, replacing what was kept (a claim
// again, which keeps the earlier of the two taken instants); drops the notes
// of orders taken more than 60 days before it. Its own immediate transaction.
HubResult<void> keep_van_order(Store& store, const VanOrder& order);
// Forgets the order of that command unless its sale is in the books (its
// command receipt); its own immediate transaction.
HubResult<void> drop_van_order(Store& store, std::string_view command);
// The order kept under that command id, or none.
HubResult<std::optional<VanOrder>> van_order(Connection& conn, std::string_view command);
// The van's orders kept and not yet sold (claimed, or on a ticket), oldest
// taken first.
HubResult<std::vector<VanOrder>> open_van_orders(Connection& conn, std::string_view van);
// The van's orders whose sale came after the van's last count and took their
// goods back from that count's shortage.
HubResult<std::vector<VanOrder>> settled_at_last_count(Connection& conn, std::string_view van);

// Inside the sale's posting transaction, after its movements and before its
// journal fact: when the sale is a kept van order's, posted from that van,
// and the van was counted since the order was taken, the first such count
// booked its goods missing. Each sold product then comes back into the van
// as a `count` movement of that count (reason "Commande camion " and the
// sale's number), up to what the count still books missing of it, so the
// goods leave the books once; the order's note says what came back. Any
// other sale: nothing.
HubResult<void> settle_van_order_sale(Store& store, const SaleRecord& sale, std::string_view number);

}  // namespace hub::vans

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::vans {

// Currency and exponent of a product's valuation. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Uint8>>> query_valuation_currency(Connection& conn, std::string_view product);
// Whether a warehouse is an active van. No row: none.
HubResult<std::optional<RowOf<col::Flag>>> query_count_check(Connection& conn, std::string_view warehouse);
// Whether a product exists. No row: always one row.
HubResult<RowOf<col::Flag>> query_product_exists(Connection& conn, std::string_view product);
// Qty_milli of a stock movement. No row: none.
HubResult<std::optional<RowOf<col::Integer>>> query_movement_qty(Connection& conn, std::string_view movement);
// Stored digest of a van count. No row: none.
HubResult<std::optional<RowOf<col::Integer>>> query_count_digest(Connection& conn, std::string_view count);
// Qty_milli of a product in a van. No row: always one row.
HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product, std::string_view van);

}  // namespace hub::vans
