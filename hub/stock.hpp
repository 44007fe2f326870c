#pragma once
// The stock ledger and its valuation. Every change of stock is one row of
// stock_movements with a signed quantity in thousandths of the product's base
// unit; on-hand is the sum of a product's rows in a warehouse and is stored
// nowhere else. Each product's weighted-average cost lives in `valuation`.
//
// insert_movement and the valuation calls run inside the caller's immediate
// transaction and never open, commit or roll one back; nothing here compares
// an outgoing quantity with the stock (on-hand may go negative).
//
// Ids are passed as their 16 bytes and stored as their 8-4-4-4-12 text.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "domain/inventory/stock.hpp"
#include "domain/inventory/valuation.hpp"
#include "domain/kernel/money.hpp"
#include "hub/error.hpp"
#include "hub/rows_json.hpp"
#include "hub/store.hpp"
#include "hub/tallies.hpp"

namespace hub {

// Stored as its word in `kind`: opening, receipt, sale, customer_return,
// supplier_return, transfer_out, transfer_in, count, loss.
using MovementKind = inventory::MovementKind;

// One movement to write.
struct MovementRecord {
  IdBytes id;  // primary key of the row
  IdBytes product;
  IdBytes warehouse;  // the depot or van it moved in
  MovementKind kind = MovementKind::receipt;
  std::int64_t qty_milli = 0;  // signed by direction, thousandths of the base unit; never 0
  IdBytes source;              // the document, transfer, count or command it belongs to
  std::uint32_t line = 0;      // position within the source, from 0
  std::optional<std::string> reason;  // required for a loss; already clean, at most 120 characters
};

// Refuses a quantity past the books' ceiling (Quantity), checks the sign
// rule (Movement(Zero|Direction|Reason)), then inserts the row with no cost. A movement id already present is Conflict. Writes no
// journal fact, outbox entry or valuation.
HubResult<void> insert_movement(Store& store, const MovementRecord& movement);

// The quantity of a product on hand in a warehouse, thousandths: the sum of
// its movements there, 0 when it never moved. A plain read on a cached
// statement; a sum beyond 64 bits is Overflow.
HubResult<std::int64_t> on_hand(Store& store, const IdBytes& product, const IdBytes& warehouse);

// On-hand for many products from one look at the books: each answer is what
// on_hand (or the sum over every warehouse) answers for it, read from the
// store's running tally of movements. Inside a transaction, and while the
// tally is far behind the books (the start's warming under way), the tally
// gives the head of each sum and SQLite the product's movements past it,
// through the product's index, so that a sale's lines never wait for the
// rest of the history; a reader of more products than a sale brings the
// tally up, which costs one pass over the movements it has not read rather
// than one look-up per movement. SQLite's own sum answers for rows the tally
// cannot hold. Valid until the next write.
class OnHandReader {
 public:
  explicit OnHandReader(Store& store);
  HubResult<std::int64_t> in(std::string_view product, std::string_view warehouse);
  HubResult<std::int64_t> everywhere(std::string_view product);
  // What the product received over every warehouse (the sum of its
  // movements above 0) and what it holds there, from the tally (and the
  // movements past it); none when the tally cannot answer for it, and the
  // caller asks SQLite.
  std::optional<std::pair<std::int64_t, std::int64_t>> tallied_totals(std::string_view product);

 private:
  enum class Way : std::uint8_t {
    sqlite,  // SQLite's sums alone
    tally,   // the tally, up to the books
    head,    // the tally's sums so far, and the movements past them by index
  };
  // How this product is answered.
  Way way();
  // The product's cells summed from the tally's head and its movements past
  // it, as SQLite walks them; none when one of them cannot be summed here.
  std::optional<OnHandTally::Cells> head_and_rest(std::string_view product);

  Store& store_;
  Way way_ = Way::sqlite;
  bool deferred_ = false;  // the tally was far behind: not brought up yet
  std::size_t asked_ = 0;  // products asked while deferred
};

// Records one opening-stock line as a `receipt` movement (line 0, no reason)
// in a transaction of its own: without `unit_cost`, raises an existing
// valuation's quantity without costing the movement; with it (cost_e4 units,
// as update_valuation_cost takes it), values the movement as a purchase
// would, so that the valuation holds the stock from the start. Journals the
// facts "movement" and "document", and queues "movement:<id>" on lane
// "stock:<warehouse>". Idempotent: the same id with the same product,
// warehouse, quantity and source is success without a write; with other
// values, Conflict.
HubResult<void> record_stock_movement(Store& store, const IdBytes& movement, const IdBytes& product,
                                      const IdBytes& warehouse, std::int64_t qty_milli, const IdBytes& source,
                                      const std::optional<kernel::money::Money>& unit_cost = std::nullopt);

// ---- weighted-average valuation (inside the caller's transaction) ----

using ValuationRow = inventory::ValuationRow;

// The product's valuation in `currency`: quantity 0, cost 0, not costed when
// the product has no row yet; Total when its row is held in another currency
// code or exponent.
HubResult<ValuationRow> read_valuation(Store& store, const IdBytes& product, const kernel::money::Currency& currency);

// Adds a signed quantity to the product's valuation row, cost untouched. A
// product without a row is left without one.
HubResult<void> add_valuation_qty(Store& store, const IdBytes& product, std::int64_t qty_milli);

// Moves the valuation by a movement just inserted and writes that movement's
// cost. Incoming (quantity 0 or more): `unit_cost` is required (minor amount
// in cost_e4 units, the valuation's currency) and averaged in; else Total.
// Outgoing: the movement takes the current average, unchanged, and is marked
// provisional when the valuation was never costed or held less than it takes
// (across all warehouses). Quantities or costs beyond 64 bits are Overflow.
HubResult<void> update_valuation_cost(Store& store, const MovementRecord& movement,
                                      const kernel::money::Currency& currency,
                                      const std::optional<kernel::money::Money>& unit_cost);

// insert_movement then update_valuation_cost in one: the same rows, the same
// refusals in the same order, the cost written with the row.
HubResult<void> insert_costed_movement(Store& store, const MovementRecord& movement,
                                       const kernel::money::Currency& currency,
                                       const std::optional<kernel::money::Money>& unit_cost);

}  // namespace hub
