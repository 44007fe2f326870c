#pragma once
// The sync badge's answer: where the books stand with the relay, from the
// worker's last round and the outbox counts.

#include <cstdint>
#include <optional>

#include "records/staff_answers.hpp"
#include "desktop/startup/state.hpp"

namespace desktop {

// `worker` is none when no worker runs (no relay settings at start-up).
// `pending` and `rejected` are the outbox counts; `now_ms` Unix ms. Settings
// the relay cannot be reached with ("unfit_url", "unfit_token") and a device
// token the relay refused outrank every state but "local_only": nothing will
// go out until they are mended. While the relay's Retry-After runs, the state
// is "waiting", with the instant it ends.
dto::SyncStatusDto sync_status(const std::optional<SyncStatus>& worker, std::uint64_t pending, std::uint64_t rejected,
                               std::int64_t now_ms);

}  // namespace desktop
