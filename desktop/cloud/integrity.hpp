#pragma once
// The journal integrity check: the chain and the facts verified over a
// connection of its own to the books file, compared with the relay's points
// when they could be fetched, and the report for the settings screen.
//
// A walk reads at most 200 pages of points. It begins where the last check
// that found no difference with this relay left off (a cursor kept in the
// books), so that checks reach the newest points however long the journal:
// a newest point matching the chain vouches for every line before it.

#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/staff_answers.hpp"
#include "hub/points.hpp"
#include "hub/store.hpp"
#include "hub/verify.hpp"
#include "relay/cloud_client.hpp"

namespace desktop {

// What the relay step hands the check: no relay settings, the points
// fetched, or the fetch's error code.
struct NoCloud {};
struct CloudPoints {
  std::vector<hub::Point> points;
  bool complete = false;    // the walk reached the relay's last point
  std::int64_t resume = 0;  // where the next walk begins, should this check find no difference
};
using PointsOutcome = std::variant<NoCloud, CloudPoints, std::string>;

// The relay's points from the cursor `from`, or from the start when the
// relay has none there (another relay, or one that lost them): 200
// requests in all. Errors are the relay's codes.
tl::expected<CloudPoints, std::string> walk_points(const relay::CloudClient& client, std::int64_t from);

// The cursor the books keep for the relay at `relay_url`; 0 for none, or
// one kept for another relay. Under the books' lock.
std::int64_t kept_cursor(hub::Store& books, std::string_view relay_url);
// Keeps the walk's resume cursor when the comparison found no difference;
// a failure to keep it is left for the next check to start earlier. Under
// the books' lock.
void keep_cursor(hub::Store& books, std::string_view relay_url, const CloudPoints& walked,
                 const hub::journal::CloudComparison& comparison);

struct IntegrityReport {
  dto::IntegrityDto answer;
  hub::journal::Verification verification;
  std::optional<hub::journal::CloudComparison> comparison;  // when points were compared
};

// Owner only ("login", "not_allowed"); opens `db_path` itself and closes it
// on every path; store failures are their texts. Checks run one at a time,
// on a thread kept for them: a call waits for the one before it.
tl::expected<IntegrityReport, std::string> integrity(const std::filesystem::path& db_path,
                                                     const std::optional<Session>& session,
                                                     const PointsOutcome& points);

// The report of the local part alone (cloud and cloud_problem null).
tl::expected<dto::IntegrityDto, std::string> integrity_guard(hub::Store& books, const std::optional<Session>& session);

dto::JournalCloudDto journal_cloud_dto(const hub::journal::CloudComparison& comparison);

}  // namespace desktop
