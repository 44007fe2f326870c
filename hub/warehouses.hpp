#pragma once
// Depots and vans: the places stock is held and counted. Warehouses are local
// settings: saved without journal fact, outbox entry, command receipt or
// period check. A warehouse is never deleted and its kind never changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "hub/error.hpp"
#include "hub/query.hpp"
#include "hub/rows_json.hpp"
#include "hub/sqlite.hpp"
#include "hub/store.hpp"

namespace hub::warehouses {

struct WarehouseTag {};
using WarehouseId = kernel::Id<WarehouseTag>;

// Stored as "depot" or "van"; fixed when the warehouse is created.
enum class WarehouseKind : std::uint8_t { Depot, Van };

// Longest warehouse name after cleaning, in scalar values.
inline constexpr std::size_t kNameMaxScalars = 60;

struct WarehouseRow {
  WarehouseId id;
  std::string name;
  bool active = true;
  bool is_van = false;
  bool operator==(const WarehouseRow&) const = default;
};

// The save's input, as typed.
struct WarehouseForm {
  WarehouseId id;    // chosen by the caller; a new id creates the warehouse
  std::string name;  // cleaned by the save
  bool active = true;
  bool van = false;  // the wanted kind; must match a stored warehouse's kind
};

// One cell of the stock grid.
struct StockCell {
  kernel::ids::ProductId product;
  WarehouseId warehouse;
  std::int64_t qty_milli = 0;  // sum of the pair's movements, thousandths of the base unit; may be 0
  bool operator==(const StockCell&) const = default;
};

// Every warehouse: active first, then by name (NOCASE), then by id text. An
// id text that is no id is Corrupt.
HubResult<std::vector<WarehouseRow>> list(Connection& conn);

// One cell per (product, warehouse) pair with movements, by product then
// warehouse text; retired warehouses included. A product or warehouse text
// that is no id is Corrupt; a sum beyond 64 bits is Sqlite.
HubResult<std::vector<StockCell>> stock_grid(Connection& conn);
// The same grid, from the store's running tally of movements when it can answer.
HubResult<std::vector<StockCell>> stock_grid(Store& store);

// Creates the warehouse, or changes the name and active flag of an existing
// one (created_ms and kind keep their first values). Refusals, nothing
// written: Warehouses(Name) for a cleaned name that is empty, longer than 60
// scalar values, not UTF-8 or holding a control character; Warehouses(Kind)
// when `van` differs from the stored kind; Warehouses(NotEmpty) when an active
// van holding stock is retired. `now_ms` is stored only on creation.
HubResult<void> save(Store& store, const WarehouseForm& form, std::int64_t now_ms);

// Creates an active depot with this id and name unless the id exists, in
// which case the row stays as it is (whatever its name, kind or flag). Called
// at start-up with the counter's warehouse and "Dépôt principal".
HubResult<void> ensure_default(Store& store, const WarehouseId& id, std::string_view name, std::int64_t created_ms);

// The warehouse's active flag; false when there is no such warehouse.
// Inside the caller's transaction.
HubResult<bool> is_active(Connection& conn, const IdBytes& id);

// Whether some product's movements in the warehouse sum to non-zero (either
// sign). Inside the caller's transaction.
HubResult<bool> holds_stock(Connection& conn, std::string_view id);

// The warehouse a sale's goods left from (its first `sale` movement); none
// when the sale has no such movement or that warehouse is a retired van. A
// warehouse without a row counts as not retired. A stored text that is no id
// is Corrupt.
HubResult<std::optional<WarehouseId>> sale_warehouse(Connection& conn, const IdBytes& sale);

}  // namespace hub::warehouses

namespace hub::warehouses {

// Makes sure warehouses has its `kind` column ('depot' or 'van'), adding it
// when missing so that existing warehouses read 'depot'. Answers whether the
// column was already there. Failures are mapped here.
HubResult<bool> ensure_kind_column(Connection& conn);

}  // namespace hub::warehouses

// ---- single-row reads (no row: absent gives none; the others map it as an error) ----
namespace hub::warehouses {

// Warehouse of a sale's movement and whether it is a retired van. No row: none.
HubResult<std::optional<RowOf<col::Text, col::Flag>>> query_sale_van_state(Connection& conn, std::string_view sale);
// Active and is-a-van of a warehouse. No row: none.
HubResult<std::optional<RowOf<col::Flag, col::Flag>>> query_flags(Connection& conn, std::string_view warehouse);
// Whether any product has non-zero stock in a warehouse. No row: always one row.
HubResult<RowOf<col::Flag>> query_holds_stock(Connection& conn, std::string_view warehouse);
// Whether a product exists. No row: always one row.
HubResult<RowOf<col::Flag>> query_product_exists(Connection& conn, std::string_view product);
// Whether a warehouse is active. No row: none.
HubResult<std::optional<RowOf<col::Flag>>> query_active(Connection& conn, std::string_view warehouse);
// Whether warehouses has its kind column (1) or not (0). No row: always one row.
HubResult<RowOf<col::Integer>> query_kind_column(Connection& conn);
// Active warehouses of one kind. No row: always one row.
HubResult<RowOf<col::Uint32>> query_active_count(Connection& conn, std::string_view kind);
// Stored digest of a transfer. No row: none.
HubResult<std::optional<RowOf<col::Integer>>> query_transfer_digest(Connection& conn, std::string_view transfer);
// Qty_milli of a product in one warehouse. No row: always one row.
HubResult<RowOf<col::Integer>> query_on_hand(Connection& conn, std::string_view product, std::string_view warehouse);

}  // namespace hub::warehouses
