#pragma once
// The migration of the books file to schema version 37: 37 numbered steps,
// each bringing a file from version N-1 to N. The schema is a file format:
// names, declared types, constraints, defaults, column order and SQL comments
// stay exactly as the steps write them; tests/hub/data/schema-37.sql holds
// the text SQLite keeps of every object.

#include <cstdint>

#include "hub/error.hpp"
#include "hub/sqlite.hpp"

namespace hub {

// Runs every step above the stored user_version, then (when step 25 ran now)
// the journal backfill, then sets user_version to 37. Called by check_schema
// inside its one immediate transaction; it neither begins nor ends one, and
// the caller rolls back on failure.
HubResult<void> migrate(Connection& conn);

// The same up to `target` (1 to 37): runs the steps above the stored version
// up to `target` and sets user_version to `target`. The backfill runs only
// when `target` is 37. For building books of an older version (tests, bench).
HubResult<void> migrate_to(Connection& conn, std::int64_t target);

}  // namespace hub
