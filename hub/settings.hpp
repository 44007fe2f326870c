#pragma once
// Key/value settings, the hub clock that never goes back, and the copy of the
// books into a backup file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hub/error.hpp"
#include "hub/store.hpp"

namespace hub {

// The saved value of `key`, or none when it was never saved.
HubResult<std::optional<std::string>> setting(Store& store, std::string_view key);

// Saves `value` under `key`, replacing an earlier value, in its own immediate
// transaction: never call it inside another open transaction.
HubResult<void> save_setting(Store& store, std::string_view key, std::string_view value);

// Copies the whole books into a new file at `path` (VACUUM INTO). A path that
// already names anything, a dangling link included, is Conflict and nothing
// is written; a path that is not UTF-8 text is Corrupt. The copy is made
// owner-only under a temporary name in the same folder, flushed, then linked
// to `path` and the folder flushed: `path` names a complete copy or nothing.
HubResult<void> backup_into(Store& store, const std::filesystem::path& path);

// The same copy, for books no other connection uses (start-up, before any
// command): the log is emptied into the file and the file copied as it is,
// which is many times faster than VACUUM INTO on big books; the copy then
// opens in the rollback journal mode, as VACUUM INTO leaves it, but keeps any
// free pages. When another connection holds the books (the log cannot be
// emptied, or the write lock is taken) it copies as backup_into does, without
// waiting. Never call it inside an open transaction.
HubResult<void> backup_alone_into(Store& store, const std::filesystem::path& path);

// The name prefix of a copy still being written. A kill leaves such a file
// behind; it never passes for a backup.
inline constexpr std::string_view kBackupTemporaryPrefix = ".korvane-backup-";
// Removes the temporaries of copies cut short from `folder`. Only while no
// copy is being written (at start-up).
void remove_backup_temporaries(const std::filesystem::path& folder);

// Raises the stored high-water mark to `now_ms` if it is higher and answers
// the larger of the two: an instant never earlier than any the store has
// seen. `now_ms` is the caller's reading of the system clock (tests pass a
// fake one). Runs inside the caller's transaction, if any.
HubResult<std::int64_t> advance_clock(Store& store, std::int64_t now_ms);

}  // namespace hub
