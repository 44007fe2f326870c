#include "desktop/commands/backups.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "desktop/commands/common.hpp"
#include "domain/kernel/unicode.hpp"
#include "hub/anchors.hpp"
#include "hub/backup.hpp"
#include "hub/values.hpp"

namespace desktop {
namespace {

constexpr std::string_view kPrefix = "korvane-";
constexpr std::string_view kSuffix = ".sqlite";
constexpr std::size_t kDayPrefix = 18;  // "korvane-YYYY-MM-DD"

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

std::string copy_failure(const hub::HubError& error) {
  return error.is(hub::HubErrorKind::DiskFull) ? "disk_full" : "backup";
}

bool is_backup_name(std::string_view name) {
  return name.size() >= 8 && name.substr(0, kPrefix.size()) == kPrefix && ends_with(name, kSuffix);
}

bool backup_suffix_filter(std::string_view name) { return ends_with(name, "-m.sqlite"); }

std::string backup_name(std::int64_t now_ms, bool on_request, int nth, bool demo_books) {
  const kernel::day::BusinessTime at = kernel::day::business_time(now_ms);
  // Day numbers past the 32-bit range do not occur for real clocks; clamp.
  const auto day = static_cast<std::int32_t>(std::clamp<std::int64_t>(at.day, INT32_MIN, INT32_MAX));
  const std::int64_t in_day = at.ms_of_day / 1000;
  char time[16];
  std::snprintf(time, sizeof time, "%02d%02d%02d", static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                static_cast<int>(in_day % 60));
  std::string name(kPrefix);
  name += day_text(kernel::day::Day{day});
  name += '-';
  name += time;
  if (nth > 1) {
    // Two digits and a mark above '-' and '.': names of one second still
    // sort in the order they were made, after the second's first.
    char count[8];
    std::snprintf(count, sizeof count, "_%02d", std::min(nth, kCopiesPerSecond));
    name += count;
  }
  if (demo_books) name += "-demo";
  if (on_request) name += "-m";
  name += kSuffix;
  return name;
}

tl::expected<dto::BackupDto, std::string> write_backup(hub::Store& books, const std::filesystem::path& folder,
                                                       std::int64_t now_ms, bool on_request, bool demo_books) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec.value() == ENOSPC || ec.value() == EDQUOT) return tl::unexpected(std::string("disk_full"));
  if (ec) return tl::unexpected(std::string("folder"));
  // Owner-only, whatever the process's umask or an older folder's modes.
  std::filesystem::permissions(folder, std::filesystem::perms::group_all | std::filesystem::perms::others_all,
                               std::filesystem::perm_options::remove, ec);
  // A name is never replaced: a copy made within the second of another
  // takes the second's next name.
  for (int nth = 1; nth <= kCopiesPerSecond; ++nth) {
    const std::string name = backup_name(now_ms, on_request, nth, demo_books);
    const std::filesystem::path path = folder / name;
    // Automatic copies are made only at start-up, before anything else uses
    // the books; a copy on request runs over a connection of its own beside
    // the program's, which goes on writing.
    auto copied = on_request ? hub::backup_into(books, path) : hub::backup_alone_into(books, path);
    if (!copied && copied.error().is(hub::HubErrorKind::Conflict)) continue;
    if (!copied) return tl::unexpected(copy_failure(copied.error()));
    const auto size = std::filesystem::file_size(path, ec);
    return dto::BackupDto{name, ec ? 0 : static_cast<std::uint64_t>(size)};
  }
  return tl::unexpected(std::string("backup"));
}

std::vector<dto::BackupDto> backups(const std::filesystem::path& folder) {
  std::vector<dto::BackupDto> list;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return list;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Our own names are ASCII; a name that is no UTF-8 cannot travel in the
    // JSON answer and is no copy of ours.
    if (!is_backup_name(name) || !kernel::unicode::is_valid_utf8(name)) continue;
    std::error_code size_ec;
    const auto size = it->file_size(size_ec);
    list.push_back(dto::BackupDto{name, size_ec ? 0 : static_cast<std::uint64_t>(size)});
  }
  std::sort(list.begin(), list.end(), [](const dto::BackupDto& a, const dto::BackupDto& b) { return a.file > b.file; });
  return list;
}

tl::expected<std::optional<dto::BackupDto>, std::string> startup_backup(hub::Store& books,
                                                                       const std::filesystem::path& folder,
                                                                       std::int64_t now_ms, std::size_t keep,
                                                                       bool new_books, bool demo_books) {
  // Copies cut short by a kill at an earlier start are never counted; clear them.
  hub::remove_backup_temporaries(folder);
  const std::string today = backup_name(now_ms, false).substr(0, kDayPrefix);
  const auto copied_today = [&](const dto::BackupDto& b) {
    return !backup_suffix_filter(b.file) && b.file.compare(0, kDayPrefix, today) == 0;
  };
  if (!new_books) {
    const auto listed = backups(folder);
    if (std::any_of(listed.begin(), listed.end(), copied_today)) return std::nullopt;
  }
  auto made = write_backup(books, folder, now_ms, false, demo_books);
  if (!made) return tl::unexpected(std::move(made.error()));
  std::size_t automatic = 0;
  for (const auto& b : backups(folder)) {
    if (backup_suffix_filter(b.file)) continue;
    if (++automatic <= keep) continue;
    std::error_code ec;
    std::filesystem::remove(folder / b.file, ec);  // a copy that will not go stays
  }
  return std::optional<dto::BackupDto>(std::move(*made));
}

tl::expected<void, std::string> close_drawer_anchor(hub::Store& books, std::int64_t now_ms) {
  auto anchored = hub::journal::anchor(books, kernel::day::Day{hub::day_of_ms(now_ms)}, now_ms);
  if (!anchored) return tl::unexpected(error_text(anchored.error()));
  return {};
}

}  // namespace desktop
