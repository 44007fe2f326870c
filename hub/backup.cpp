#include "hub/backup.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "domain/kernel/unicode.hpp"

namespace hub {
namespace {

// Closes a descriptor and, unless released, removes the temporary it names.
struct Temporary {
  int fd = -1;
  std::string path;
  ~Temporary() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// A file call's failure; no room on the disk is DiskFull, as SQLite's own is.
HubError io_error(std::string_view what) {
  if (errno == ENOSPC || errno == EDQUOT) return HubError(HubErrorKind::DiskFull);
  return HubError::sqlite(std::string(what) + ": " + std::strerror(errno));
}

bool write_all(int fd, const char* bytes, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t put = ::pwrite(fd, bytes, size, at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
    at += put;
  }
  return true;
}

// Header bytes 18 and 19: 1 is the rollback journal, 2 the write-ahead log.
// A copy marked for the log would want one beside it wherever it is opened.
HubResult<void> mark_rollback_journal(int fd) {
  struct stat copy {};
  if (::fstat(fd, &copy) != 0) return tl::unexpected(io_error("backup"));
  if (copy.st_size < 100) return {};
  const char rollback_journal[2] = {1, 1};
  if (!write_all(fd, rollback_journal, 2, 18)) return tl::unexpected(io_error("backup"));
  return {};
}

// The books' pages copied by SQLite's online backup into the empty file at
// `path`, in one step: one read transaction on `store`'s connection, so the
// copy is the state at its start whatever other connections write meanwhile.
HubResult<void> copy_pages(Store& store, const std::string& path) {
  auto target = Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!target) return tl::unexpected(map_sql_error(target.error()));
  // A copy cut short is never given its name, and the caller flushes the
  // whole one: it needs no journal and no flushes of its own.
  if (auto set = target->execute_batch("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"); !set) {
    return tl::unexpected(map_sql_error(set.error()));
  }
  sqlite3_backup* backup = sqlite3_backup_init(target->handle(), "main", store.connection().handle(), "main");
  if (backup == nullptr) return tl::unexpected(map_sql_error(target->failure(sqlite3_errcode(target->handle()))));
  const int stepped = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);  // leaves its failure on the target
  if (stepped != SQLITE_DONE) return tl::unexpected(map_sql_error(target->failure(stepped)));
  if (finished != SQLITE_OK) return tl::unexpected(map_sql_error(target->failure(finished)));
  return {};
}

// The books' file read as it is into `to`, through the connection's own
// file, once the log is emptied into it and the write lock taken, so that
// nothing can change the file meanwhile. False when another connection
// stands in the way (nothing written then).
HubResult<bool> copy_file_alone(Store& store, int to) {
  sqlite3* db = store.connection().handle();
  // Another user of the books means the page copy, not a wait.
  sqlite3_busy_timeout(db, 0);
  struct RestoreTimeout {
    sqlite3* db;
    ~RestoreTimeout() { sqlite3_busy_timeout(db, kBusyTimeoutMs); }
  } restore{db};
  if (sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
    return false;
  }
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  struct EndTransaction {
    sqlite3* db;
    ~EndTransaction() { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
  } end{db};
  // A writer came in between the emptying and the lock: the log holds pages.
  sqlite3_file* log = nullptr;
  sqlite3_int64 log_bytes = -1;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || log == nullptr ||
      log->pMethods == nullptr || log->pMethods->xFileSize(log, &log_bytes) != SQLITE_OK || log_bytes != 0) {
    return false;
  }
  sqlite3_file* books = nullptr;
  sqlite3_int64 size = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &books) != SQLITE_OK || books == nullptr ||
      books->pMethods == nullptr || books->pMethods->xFileSize(books, &size) != SQLITE_OK) {
    return false;
  }

  constexpr sqlite3_int64 kChunk = 1 << 20;
  std::vector<char> buffer(static_cast<std::size_t>(std::min(size, kChunk)));
  for (sqlite3_int64 at = 0; at < size; at += kChunk) {
    const int n = static_cast<int>(std::min(size - at, kChunk));
    if (const int rc = books->pMethods->xRead(books, buffer.data(), n, at); rc != SQLITE_OK) {
      return tl::unexpected(map_sql_error(SqlFailure{rc & 0xff, rc, sqlite3_errstr(rc)}));
    }
    if (!write_all(to, buffer.data(), static_cast<std::size_t>(n), static_cast<off_t>(at))) {
      return tl::unexpected(io_error("backup"));
    }
  }
  return true;
}

// The copy of backup_into, by the online backup or, with `alone`, by the
// file's bytes when nobody else uses the books.
HubResult<CopyWay> write_copy(Store& store, const std::filesystem::path& path, bool alone) {
  std::error_code ec;
  // symlink_status: a link, even one pointing nowhere, is something already there.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!ec && status.type() != std::filesystem::file_type::not_found) return tl::unexpected(HubError::conflict());
  const std::string text = path.string();
  if (!kernel::unicode::is_valid_utf8(text)) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();

  // The copy is written under a fresh private name beside the target,
  // flushed, and only then given its name: a copy cut short never carries a
  // backup's name.
  Temporary temp;
  temp.path = (folder / (std::string(kBackupTemporaryPrefix) + "XXXXXX")).string();
  temp.fd = ::mkstemp(temp.path.data());
  if (temp.fd < 0) {
    temp.path.clear();
    return tl::unexpected(io_error("backup"));
  }
  CopyWay way = CopyWay::pages;
  if (alone) {
    auto by_file = copy_file_alone(store, temp.fd);
    if (!by_file) return tl::unexpected(by_file.error());
    if (*by_file) way = CopyWay::file;
  }
  if (way == CopyWay::pages) {
    if (auto paged = copy_pages(store, temp.path); !paged) return tl::unexpected(paged.error());
  }
  if (auto marked = mark_rollback_journal(temp.fd); !marked) return tl::unexpected(marked.error());
  if (::fsync(temp.fd) != 0) return tl::unexpected(io_error("backup"));
  // link() never replaces: a name taken meanwhile stays as it is.
  if (::link(temp.path.c_str(), text.c_str()) != 0) {
    if (errno == EEXIST) return tl::unexpected(HubError::conflict());
    return tl::unexpected(io_error("backup"));
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::unlink(temp.path.c_str());
  temp.path.clear();
  if (dir >= 0) {
    ::fsync(dir);  // the new name survives a power cut
    ::close(dir);
  }
  return way;
}

}  // namespace

HubResult<CopyWay> backup_into(Store& store, const std::filesystem::path& path) {
  return write_copy(store, path, false);
}

HubResult<CopyWay> backup_alone_into(Store& store, const std::filesystem::path& path) {
  return write_copy(store, path, true);
}

void remove_backup_temporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kBackupTemporaryPrefix, 0) != 0) continue;
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace hub
