/*
 * Verifies the journal of the books and sets it against the points a relay holds. The caller
 * fetches the points first, starting from the kept cursor, and hands the outcome to integrity,
 * which runs the check on a single shared thread with a store opened for it. A comparison without
 * differences then lets keep_cursor move the start of the next walk forward.
 */
#include "desktop/cloud/integrity.hpp"

#include <future>
#include <memory>

#include <nlohmann/json.hpp>

#include "desktop/cloud/tasks.hpp"
#include "hub/settings.hpp"
#include "relay/links.hpp"

namespace desktop {
namespace {

constexpr std::string_view kCursorSetting = "journal_cloud_cursor";  // {"after": cursor, "relay": address}

// Leaves cloud and cloud_problem untouched; check fills one of the two, integrity_guard neither.
dto::IntegrityDto report_of(const hub::journal::Verification& v) {
  dto::IntegrityDto out;
  out.lines = v.lines;
  out.head = v.head;
  out.intact = v.intact();
  out.broken_at = v.broken_at;
  out.altered = v.altered;
  out.missing = v.missing;
  out.guarded = v.guarded;
  return out;
}

// A failure to open, verify or compare ends the check with an error text. A failed fetch of the
// points does not: its code goes into cloud_problem beside the full local report, and comparison
// stays empty.
tl::expected<IntegrityReport, std::string> check(const std::filesystem::path& db_path, const PointsOutcome& points) {
  auto books = hub::open_store(db_path);  // closed when it goes out of scope, on every path
  if (!books) return tl::unexpected(error_text(books.error()));
  auto verified = hub::journal::verify(*books);
  if (!verified) return tl::unexpected(error_text(verified.error()));

  IntegrityReport report{report_of(*verified), *verified, std::nullopt};
  if (const auto* walked = std::get_if<CloudPoints>(&points)) {
    auto compared = hub::journal::compare_points(*books, walked->points, walked->complete);
    if (!compared) return tl::unexpected(error_text(compared.error()));
    report.comparison = *compared;
    report.answer.cloud = journal_cloud_dto(*compared);
  } else if (const auto* problem = std::get_if<std::string>(&points)) {
    report.answer.cloud_problem = *problem;
  } else {
    report.answer.cloud_problem = "no_cloud";
  }
  return report;
}

// The checks' one thread, kept: however many checks are asked at once they
// run in turn, so the memory they read with is one check's at a time (each
// check starts its helpers' threads and joins them before it answers).
TaskPool& check_thread() {
  static TaskPool pool(1);
  return pool;
}

}  // namespace

dto::JournalCloudDto journal_cloud_dto(const hub::journal::CloudComparison& comparison) {
  // Filled by position, so the order here must follow the fields of JournalCloudDto.
  return dto::JournalCloudDto{comparison.points,   comparison.latest,    comparison.agrees(),
                              comparison.rewritten, comparison.removed,  comparison.last_line,
                              comparison.complete,  comparison.none_kept};
}

tl::expected<CloudPoints, std::string> walk_points(const relay::CloudClient& client, std::int64_t from) {
  auto walk = relay::walk_journal(client, from);
  if (!walk) return tl::unexpected(std::move(walk.error()));
  if (walk->points.empty() && from != 0) {
    // The second walk gets what the first left of the page allowance: after 1 request out of 200,
    // 199 remain.
    auto again = relay::walk_journal(client, 0, relay::kJournalMaxPages - walk->requests);
    if (!again) return tl::unexpected(std::move(again.error()));
    walk = std::move(again);
  }
  return CloudPoints{std::move(walk->points), walk->complete, walk->resume};
}

std::int64_t kept_cursor(hub::Store& books, std::string_view relay_url) {
  auto kept = hub::setting(books, kCursorSetting);
  if (!kept || !*kept) return 0;
  // With exceptions turned off, text that is not JSON gives a discarded value, which is no object
  // and so reads as cursor 0.
  const auto value = nlohmann::json::parse(**kept, nullptr, false);
  if (!value.is_object() || value.value("relay", "") != relay_url) return 0;
  const auto after = value.find("after");
  return after != value.end() && after->is_number_integer() ? after->get<std::int64_t>() : 0;
}

void keep_cursor(hub::Store& books, std::string_view relay_url, const CloudPoints& walked,
                 const hub::journal::CloudComparison& comparison) {
  // With no points compared, nothing was confirmed, so the cursor already kept stays as it is.
  if (comparison.differs() || comparison.points == 0) return;
  nlohmann::json value = nlohmann::json::object();
  value["after"] = walked.resume;
  value["relay"] = relay_url;
  static_cast<void>(hub::save_setting(books, kCursorSetting, value.dump()));
}

tl::expected<dto::IntegrityDto, std::string> integrity_guard(hub::Store& books,
                                                             const std::optional<Session>& session) {
  if (auto refused = require_owner(session)) return tl::unexpected(*refused);
  // Runs on the caller's thread and store, not in the queue that integrity uses.
  auto verified = hub::journal::verify(books);
  if (!verified) return tl::unexpected(error_text(verified.error()));
  return report_of(*verified);
}

tl::expected<IntegrityReport, std::string> integrity(const std::filesystem::path& db_path,
                                                     const std::optional<Session>& session,
                                                     const PointsOutcome& points) {
  if (auto refused = require_owner(session)) return tl::unexpected(*refused);
  using Outcome = tl::expected<IntegrityReport, std::string>;
  // Held by the task alone: a task dropped unrun breaks it, and get() throws.
  auto done = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> outcome = done->get_future();
  // db_path and points are captured by reference, which holds because this call stays in get()
  // below until the task has answered. A refused submit returns at once with "failed".
  if (!check_thread().submit([done, &db_path, &points] { done->set_value(check(db_path, points)); })) {
    return tl::unexpected(std::string("failed"));
  }
  return outcome.get();
}

}  // namespace desktop
