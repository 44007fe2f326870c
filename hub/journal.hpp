#pragma once
// The chained journal: an append-only table in which every posted fact and
// every outbox entry leaves a hash-chained line. This header holds, so far,
// only the hook that the migration calls.

#include "hub/error.hpp"
#include "hub/sqlite.hpp"

namespace hub::journal {

// Journals every fact present when the journal table was first created: for
// each kind of fact, every id, one first line each. Called once by the
// migration, inside its transaction, only when step 25 created the journal in
// that same migration; its failure fails the whole migration.
//
// The journal's lines are not written yet: until the journal's writers come,
// this does nothing and succeeds.
HubResult<void> backfill(Connection& conn);

}  // namespace hub::journal
