#pragma once
// Answers of the login and staff screens, the sync badge, the backups panel
// and the journal integrity check. Every key is always written; a value that
// may be missing is null then.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "records/reader.hpp"

namespace desktop::dto {

// The staff member of a login session.
struct SessionDto {
  std::string user;  // staff id
  std::string name;
  std::string role;  // "owner", "manager" or "cashier"
};

// One member of staff; never a PIN or lockout data.
struct StaffDto {
  std::string id;
  std::string name;
  std::string role;
};

struct SyncStatusDto {
  // "local_only", "unfit_url", "unfit_token", "unauthorized", "conflict",
  // "waiting", "syncing", "online" or "offline"
  std::string state;
  std::uint64_t pending = 0;  // outbox entries not yet acknowledged or resolved
  std::uint64_t rejected = 0;  // outbox entries the relay rejected
  std::optional<std::int64_t> last_ok_ms;  // end of the last round the relay took the sends of
  std::optional<std::int64_t> wait_until_ms{};  // while the relay asked to wait: until when; left out otherwise
};

// One outbox entry the relay refused, for the owner to send again or set aside.
struct RefusedEntryDto {
  std::string entry;  // the outbox id
  std::string kind;   // "sale", "credit_note", "purchase", "receipt", "payment", or the id's prefix
  std::optional<std::string> number;  // the posting's number, when the entry is a command's
  std::uint16_t code = 0;             // the relay's HTTP status
  std::string lane;
};

struct BackupDto {
  std::string file;        // name without its folder
  std::uint64_t bytes = 0;  // size
};

// hub_backups: [backups folder path, copies newest first].
using BackupListDto = std::pair<std::string, std::vector<BackupDto>>;

// The local journal against the cloud's points.
struct JournalCloudDto {
  std::uint64_t points = 0;               // distinct points the cloud returned
  std::optional<std::int64_t> latest;     // highest sequence number among them
  bool agrees = false;                    // complete, and nothing below differs
  std::vector<std::int64_t> rewritten;    // points whose previous hash differs, ascending
  std::vector<std::int64_t> removed;      // points with no local line to match, ascending
  std::int64_t last_line = 0;             // the books' last journal line when compared
  bool complete = false;                  // the walk reached the cloud's last point
  bool none_kept = false;                 // no point came back, though the cloud took some
};

struct IntegrityDto {
  std::uint64_t lines = 0;               // journal lines
  std::string head;                      // hash of the last line, 64 hex digits; 64 zeros when empty
  bool intact = false;                   // no break, nothing altered or missing, and guarded
  std::optional<std::int64_t> broken_at;  // first line whose hash does not chain
  std::vector<std::string> altered;      // "<kind>:<id>" facts changed since journaled
  std::vector<std::string> missing;      // "<kind>:<id>" facts with no journal line
  bool guarded = false;                  // both journal triggers exist
  std::optional<JournalCloudDto> cloud;  // none when the comparison was not made
  std::optional<std::string> cloud_problem;  // "no_cloud" or the relay client's code; none when compared
};

template <>
struct Record<SessionDto> {
  static constexpr std::string_view name = "SessionDto";
  static constexpr auto fields =
      std::make_tuple(req("user", &SessionDto::user), req("name", &SessionDto::name), req("role", &SessionDto::role));
};
template <>
struct Record<StaffDto> {
  static constexpr std::string_view name = "StaffDto";
  static constexpr auto fields =
      std::make_tuple(req("id", &StaffDto::id), req("name", &StaffDto::name), req("role", &StaffDto::role));
};
template <>
struct Record<SyncStatusDto> {
  static constexpr std::string_view name = "SyncStatusDto";
  static constexpr auto fields =
      std::make_tuple(req("state", &SyncStatusDto::state), req("pending", &SyncStatusDto::pending),
                      req("rejected", &SyncStatusDto::rejected), opt("last_ok_ms", &SyncStatusDto::last_ok_ms),
                      skip_empty("wait_until_ms", &SyncStatusDto::wait_until_ms));
};
template <>
struct Record<RefusedEntryDto> {
  using R = RefusedEntryDto;
  static constexpr std::string_view name = "RefusedEntryDto";
  static constexpr auto fields = std::make_tuple(req("entry", &R::entry), req("kind", &R::kind),
                                                 opt("number", &R::number), req("code", &R::code),
                                                 req("lane", &R::lane));
};
template <>
struct Record<BackupDto> {
  static constexpr std::string_view name = "BackupDto";
  static constexpr auto fields = std::make_tuple(req("file", &BackupDto::file), req("bytes", &BackupDto::bytes));
};
template <>
struct Record<JournalCloudDto> {
  using R = JournalCloudDto;
  static constexpr std::string_view name = "JournalCloudDto";
  static constexpr auto fields = std::make_tuple(req("points", &R::points), opt("latest", &R::latest),
                                                 req("agrees", &R::agrees), req("rewritten", &R::rewritten),
                                                 req("removed", &R::removed), req("last_line", &R::last_line),
                                                 req("complete", &R::complete), req("none_kept", &R::none_kept));
};
template <>
struct Record<IntegrityDto> {
  using R = IntegrityDto;
  static constexpr std::string_view name = "IntegrityDto";
  static constexpr auto fields = std::make_tuple(
      req("lines", &R::lines), req("head", &R::head), req("intact", &R::intact), opt("broken_at", &R::broken_at),
      req("altered", &R::altered), req("missing", &R::missing), req("guarded", &R::guarded), opt("cloud", &R::cloud),
      opt("cloud_problem", &R::cloud_problem));
};

}  // namespace desktop::dto
