#pragma once
// The journal integrity check: the chain and the facts verified over a
// connection of its own to the books file, compared with the relay's points
// when they could be fetched, and the report for the settings screen.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/staff_answers.hpp"
#include "hub/points.hpp"
#include "hub/store.hpp"
#include "hub/verify.hpp"

namespace desktop {

// What the relay step hands the check: no relay settings (monostate), the
// points fetched, or the fetch's error code.
struct NoCloud {};
using PointsOutcome = std::variant<NoCloud, std::vector<hub::Point>, std::string>;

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
