#pragma once
// Depots and vans. This header holds, so far, the schema step the migration
// hands to this module.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "hub/error.hpp"
#include "hub/query.hpp"
#include "hub/sqlite.hpp"

namespace hub::warehouses {

struct WarehouseTag {};
using WarehouseId = kernel::Id<WarehouseTag>;

// id, name, active, is a van.
using ListRow = std::tuple<WarehouseId, std::string, bool, bool>;
// product, warehouse, summed qty_milli (zero sums included).
using GridRow = std::tuple<kernel::ids::ProductId, WarehouseId, std::int64_t>;

// Every warehouse: active first, then by name (NOCASE), then by id text. An
// id text that is no id is Corrupt.
HubResult<std::vector<ListRow>> list(Connection& conn);
// One cell per (product, warehouse) pair with movements, by product then
// warehouse text. A product or warehouse text that is no id is Corrupt.
HubResult<std::vector<GridRow>> stock_grid(Connection& conn);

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
