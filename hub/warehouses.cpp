#include "hub/warehouses.hpp"

namespace hub::warehouses {

HubResult<bool> ensure_kind_column(Connection& conn) {
  auto count = query_int64(conn, "SELECT count(*) FROM pragma_table_info('warehouses') WHERE name = 'kind'");
  if (!count) return tl::unexpected(map_sql_error(count.error()));
  if (*count > 0) return true;
  auto added = conn.execute_batch(
      "ALTER TABLE warehouses ADD COLUMN kind TEXT NOT NULL DEFAULT 'depot'\n"
      "CHECK (kind IN ('depot', 'van'));");
  if (!added) return tl::unexpected(map_sql_error(added.error()));
  return false;
}

}  // namespace hub::warehouses
