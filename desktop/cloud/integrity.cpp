#include "desktop/cloud/integrity.hpp"

#include <future>
#include <memory>

#include "desktop/cloud/tasks.hpp"

namespace desktop {
namespace {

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

tl::expected<IntegrityReport, std::string> check(const std::filesystem::path& db_path, const PointsOutcome& points) {
  auto books = hub::open_store(db_path);  // closed when it goes out of scope, on every path
  if (!books) return tl::unexpected(error_text(books.error()));
  auto verified = hub::journal::verify(*books);
  if (!verified) return tl::unexpected(error_text(verified.error()));

  IntegrityReport report{report_of(*verified), *verified, std::nullopt};
  if (const auto* list = std::get_if<std::vector<hub::Point>>(&points)) {
    auto compared = hub::journal::compare_points(*books, *list);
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
  return dto::JournalCloudDto{comparison.points, comparison.latest, comparison.agrees(), comparison.rewritten,
                              comparison.removed};
}

tl::expected<dto::IntegrityDto, std::string> integrity_guard(hub::Store& books,
                                                             const std::optional<Session>& session) {
  if (auto refused = require_owner(session)) return tl::unexpected(*refused);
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
  if (!check_thread().submit([done, &db_path, &points] { done->set_value(check(db_path, points)); })) {
    return tl::unexpected(std::string("failed"));
  }
  return outcome.get();
}

}  // namespace desktop
