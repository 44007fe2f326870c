#pragma once
// Depots and vans. This header holds, so far, the schema step the migration
// hands to this module.

#include "hub/error.hpp"
#include "hub/sqlite.hpp"

namespace hub::warehouses {

// Makes sure warehouses has its `kind` column ('depot' or 'van'), adding it
// when missing so that existing warehouses read 'depot'. Answers whether the
// column was already there. Failures are mapped here.
HubResult<bool> ensure_kind_column(Connection& conn);

}  // namespace hub::warehouses
