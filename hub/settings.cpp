#include "hub/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "domain/kernel/unicode.hpp"
#include "hub/query.hpp"

namespace hub {

HubResult<std::optional<std::string>> setting(Store& store, std::string_view key) {
  return absent(query_row<col::Text>(store.connection(), "SELECT value FROM settings WHERE key = ?1", {key}));
}

HubResult<void> save_setting(Store& store, std::string_view key, std::string_view value) {
  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  auto stmt = store.prepare(
      "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  const Param params[] = {key, value};
  if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
  if (auto ran = stmt->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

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

HubError io_error(std::string_view what) { return HubError::sqlite(std::string(what) + ": " + std::strerror(errno)); }

// Copies `size` bytes of `from` to the start of `to`, in the kernel when it can.
bool copy_bytes(int from, int to, off_t size) {
  off_t in = 0, out = 0;
  while (in < size) {
    const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(size - in), 0);
    if (n > 0) continue;
    if (n == 0) return false;  // the file ended early
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    std::vector<char> buffer(1 << 20);
    while (in < size) {
      const ssize_t got = ::pread(from, buffer.data(), std::min<off_t>(size - in, 1 << 20), in);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      for (ssize_t put = 0; put < got;) {
        const ssize_t w = ::pwrite(to, buffer.data() + put, static_cast<std::size_t>(got - put), out);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        put += w;
        out += w;
      }
      in += got;
    }
  }
  return true;
}

// The books' file copied into `to` as it is, once the log is emptied into it
// and the write lock taken, so that nothing can change the file meanwhile.
// False when another connection stands in the way (nothing written then).
HubResult<bool> copy_file_alone(Store& store, int to) {
  sqlite3* db = store.connection().handle();
  // Another user of the books means the slow copy, not a wait.
  sqlite3_busy_timeout(db, 0);
  struct RestoreTimeout {
    sqlite3* db;
    ~RestoreTimeout() { sqlite3_busy_timeout(db, kBusyTimeoutMs); }
  } restore{db};
  int log_frames = -1, moved_frames = -1;
  if (sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, &log_frames, &moved_frames) != SQLITE_OK) {
    return false;
  }
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  struct EndTransaction {
    sqlite3* db;
    ~EndTransaction() { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
  } end{db};
  const std::string file = sqlite3_db_filename(db, "main");
  struct stat log {};
  // A writer came in between the emptying and the lock.
  if (::stat((file + "-wal").c_str(), &log) == 0 && log.st_size != 0) return false;

  const int from = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return tl::unexpected(io_error("backup"));
  struct stat books {};
  const bool copied = ::fstat(from, &books) == 0 && copy_bytes(from, to, books.st_size);
  ::close(from);
  if (!copied) return tl::unexpected(io_error("backup"));
  // Header bytes 18 and 19: 1 is the rollback journal, 2 the write-ahead log.
  const unsigned char rollback_journal[2] = {1, 1};
  if (books.st_size >= 100 && ::pwrite(to, rollback_journal, 2, 18) != 2) return tl::unexpected(io_error("backup"));
  return true;
}

// The copy of backup_into, by VACUUM INTO or, with `alone`, by the file copy
// when nobody else uses the books.
HubResult<void> write_copy(Store& store, const std::filesystem::path& path, bool alone) {
  std::error_code ec;
  // symlink_status: a link, even one pointing nowhere, is something already there.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (!ec && status.type() != std::filesystem::file_type::not_found) return tl::unexpected(HubError::conflict());
  const std::string text = path.string();
  if (!kernel::unicode::is_valid_utf8(text)) return tl::unexpected(HubError(HubErrorKind::Corrupt));
  const std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();

  // The copy is written under a fresh private name beside the target (VACUUM
  // INTO takes an empty file), flushed, and only then given its name: a copy
  // cut short never carries a backup's name.
  Temporary temp;
  temp.path = (folder / (std::string(kBackupTemporaryPrefix) + "XXXXXX")).string();
  temp.fd = ::mkstemp(temp.path.data());
  if (temp.fd < 0) {
    temp.path.clear();
    return tl::unexpected(io_error("backup"));
  }
  bool copied = false;
  if (alone) {
    auto by_file = copy_file_alone(store, temp.fd);
    if (!by_file) return tl::unexpected(by_file.error());
    copied = *by_file;
  }
  if (!copied) {
    auto stmt = store.prepare("VACUUM INTO ?1");
    if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
    const Param params[] = {std::string_view(temp.path)};
    if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
    if (auto ran = stmt->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
  }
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
  return {};
}

}  // namespace

HubResult<void> backup_into(Store& store, const std::filesystem::path& path) { return write_copy(store, path, false); }

HubResult<void> backup_alone_into(Store& store, const std::filesystem::path& path) {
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

HubResult<std::int64_t> advance_clock(Store& store, std::int64_t now_ms) {
  auto high = required(query_row<col::Integer>(store.connection(),
                                               "INSERT INTO hub_clock (id, high_ms) VALUES (1, ?1)\n"
                                               "ON CONFLICT (id) DO UPDATE SET high_ms = max(high_ms, excluded.high_ms)\n"
                                               "RETURNING high_ms",
                                               {now_ms}));
  if (!high) return tl::unexpected(high.error());
  return std::max(*high, now_ms);
}

}  // namespace hub
