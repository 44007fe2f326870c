#pragma once
// Whole copies of the books in the backups folder: the day's automatic copy
// with its pruning, and the listing. Names are "korvane-YYYY-MM-DD-HHMMSS"
// at UTC+1, "_02" to "_99" for the second to the 99th copy of the same kind
// within that second, "-demo" for a copy of demo books (so that one is never
// restored by hand as real books unawares), "-m" for a copy made on request,
// then ".sqlite".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "records/staff_answers.hpp"
#include "hub/store.hpp"

namespace desktop {

// At least 8 characters, "korvane-" first, ".sqlite" last.
bool is_backup_name(std::string_view name);
// A copy made on request: the name ends "-m.sqlite".
bool backup_suffix_filter(std::string_view name);
// Copies of one kind that one second can name.
inline constexpr int kCopiesPerSecond = 99;
// The file name of the `nth` copy of its kind made within the second of
// `now_ms` (1 to kCopiesPerSecond), of demo books or of real ones.
std::string backup_name(std::int64_t now_ms, bool on_request, int nth = 1, bool demo_books = false);

// A copy's failure as answered: "disk_full" for a full disk, as every
// command answers it, else "backup".
std::string copy_failure(const hub::HubError& error);

// Copies the books into the folder (created when missing, kept owner-only)
// under the first name of its second that is free: "disk_full", "folder" or
// "backup" on failure (the second's names all taken among them); the size is
// 0 when it cannot be read.
tl::expected<dto::BackupDto, std::string> write_backup(hub::Store& books, const std::filesystem::path& folder,
                                                       std::int64_t now_ms, bool on_request, bool demo_books);

// The backups in the folder, newest first; an unreadable folder is empty, a
// name that is no UTF-8 is left out.
std::vector<dto::BackupDto> backups(const std::filesystem::path& folder);

// The day's automatic copy unless one of today exists (then none), and the
// automatic copies beyond the `keep` newest deleted. `new_books` (made at
// this start: the switch's real books, a demo reset's) are copied whatever
// copies of today there are, since those are of other books. Copies made on request and
// other files are never touched; temporaries of copies cut short at an
// earlier start are removed first. `demo_books`: the settings say demo.
tl::expected<std::optional<dto::BackupDto>, std::string> startup_backup(hub::Store& books,
                                                                       const std::filesystem::path& folder,
                                                                       std::int64_t now_ms, std::size_t keep,
                                                                       bool new_books = false,
                                                                       bool demo_books = false);

// Queues a journal anchor for the business day of `now_ms` unless the
// journal is empty or already ends with a sent line.
tl::expected<void, std::string> close_drawer_anchor(hub::Store& books, std::int64_t now_ms);

}  // namespace desktop
