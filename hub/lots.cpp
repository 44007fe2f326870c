#include "hub/lots.hpp"

namespace hub::lots {

HubResult<std::optional<RowOf<col::Text, col::Integer>>> query_movement_kind(Connection& conn, std::string_view movement) {
  return absent(query_row<col::Text, col::Integer>(conn, "SELECT kind, qty_milli FROM stock_movements WHERE id = ?1", {movement}));
}

}  // namespace hub::lots
