#pragma once
// Whole copies of the open books into backup files. Every byte of the books
// is read through SQLite: another descriptor of hub.sqlite, its -wal or -shm,
// once closed, would drop the locks SQLite holds on them for this process.

#include <filesystem>
#include <string_view>

#include "hub/error.hpp"
#include "hub/store.hpp"

namespace hub {

// How a copy was made: by SQLite's online backup, page by page, or as the
// books file's bytes read whole through the connection's own file.
enum class CopyWay { pages, file };

// Copies the whole books into a new file at `path` by SQLite's online backup
// from this connection: the state at the start of the copy, read in one read
// transaction while other connections read and write on. A path that already
// names anything, a dangling link included, is Conflict and nothing is
// written; a path that is not UTF-8 text is Corrupt. The copy is made
// owner-only under a temporary name in the same folder, flushed, then linked
// to `path` and the folder flushed: `path` names a complete copy or nothing.
// The copy opens in the rollback journal mode, as VACUUM INTO leaves it.
// Answers CopyWay::pages.
HubResult<CopyWay> backup_into(Store& store, const std::filesystem::path& path);

// The same copy, for books no other connection uses (start-up, before any
// command): the log is emptied into the file, the write lock taken, and the
// file's bytes read as they are through the connection's own file, about
// twice as fast as the online backup on big books (free pages are kept).
// When another connection stands in the way (the log cannot be emptied, or a
// write came in before the lock) it copies as backup_into does, without
// waiting. Answers the way it took. Never call it inside an open transaction.
HubResult<CopyWay> backup_alone_into(Store& store, const std::filesystem::path& path);

// The name prefix of a copy still being written. A kill leaves such a file
// behind; it never passes for a backup.
inline constexpr std::string_view kBackupTemporaryPrefix = ".korvane-backup-";
// Removes the temporaries of copies cut short from `folder`. Only while no
// copy is being written (at start-up).
void remove_backup_temporaries(const std::filesystem::path& folder);

}  // namespace hub
