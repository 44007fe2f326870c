/*
 * Chooses one state for the sync badge by a chain of tests in which the first match wins, so the
 * order of the branches is the order of importance. What matches none stays "offline".
 */
#include "desktop/cloud/sync_status.hpp"

#include <limits>

namespace desktop {
namespace {

// now - then, saturating instead of overflowing.
std::int64_t saturating_diff(std::int64_t now, std::int64_t then) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(now, then, &out)) {
    // The difference overflows only when the signs differ, so the sign of then tells which end was
    // passed.
    return then < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

}  // namespace

dto::SyncStatusDto sync_status(const std::optional<SyncStatus>& worker, std::uint64_t pending, std::uint64_t rejected,
                               std::int64_t now_ms) {
  dto::SyncStatusDto out{"offline", pending, rejected, worker ? worker->last_ok_ms : std::nullopt, std::nullopt};
  const bool waiting = worker && worker->wait_until_ms && *worker->wait_until_ms > now_ms;
  // Set whatever state is chosen below, so a "conflict" answer can carry the wait's end as well.
  if (waiting) out.wait_until_ms = worker->wait_until_ms;
  if (!worker) {
    out.state = "local_only";
  } else if (worker->unfit == "cloud_url") {
    out.state = "unfit_url";
  } else if (!worker->unfit.empty()) {
    out.state = "unfit_token";
  } else if (worker->token_refused) {
    out.state = "unauthorized";
  } else if (rejected > 0) {
    out.state = "conflict";
  } else if (waiting) {
    out.state = "waiting";
  } else if (!worker->last_round_ms) {
    // A worker that has not finished a first round is not yet called offline.
    out.state = "syncing";
  } else if (saturating_diff(now_ms, *worker->last_round_ms) < 60001 && worker->ok &&
             (!worker->stats || worker->stats->retried == 0)) {
    out.state = pending > 0 ? "syncing" : "online";
  }
  return out;
}

}  // namespace desktop
