#include "hub/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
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

}  // namespace

HubResult<void> backup_into(Store& store, const std::filesystem::path& path) {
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
  auto stmt = store.prepare("VACUUM INTO ?1");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  const Param params[] = {std::string_view(temp.path)};
  if (auto bound = bind_params(*stmt, params); !bound) return tl::unexpected(map_sql_error(bound.error()));
  if (auto ran = stmt->run(); !ran) return tl::unexpected(map_sql_error(ran.error()));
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
