#pragma once
// The sync badge's answer: where the books stand with the relay, from the
// worker's last round and the outbox counts.

#include <cstdint>
#include <optional>

#include "records/staff_answers.hpp"
#include "desktop/startup/state.hpp"

namespace desktop {

// `worker` is none when no worker runs (no relay settings at start-up).
// `pending` and `rejected` are the outbox counts; `now_ms` Unix ms. A
// device token the relay refused outranks every state but "local_only":
// nothing will go out until it is mended.
dto::SyncStatusDto sync_status(const std::optional<SyncStatus>& worker, std::uint64_t pending, std::uint64_t rejected,
                               std::int64_t now_ms);

}  // namespace desktop
