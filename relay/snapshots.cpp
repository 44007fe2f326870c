/*
 * Sends the stock and dashboard snapshots to the relay and skips those that need not go again. The
 * push functions read the books under the lock, then pass the result to the matching send
 * function, which checks the caller's memo, builds the text and ends in one shared PUT. The memo
 * is written after a success, a refusal of the content or an oversized stock text, so these start
 * a new waiting time; other failures leave it alone.
 */
#include "relay/snapshots.hpp"

#include <mutex>
#include <utility>

#include "records/fingerprint.hpp"

namespace relay {
namespace {

tl::expected<Pushed, std::string> put_snapshot(const CloudClient& client, std::string_view path, std::string body,
                                               const std::string& fingerprint, std::optional<PushMemo>& memo,
                                               std::int64_t now_ms, bool (*refused)(std::uint16_t),
                                               std::string_view refusal) {
  HttpRequest request = client.request("PUT", path);
  // Nothing below looks at the reply's body, only at success or the failure's status.
  request.keep_body = false;
  SendResult got = client.send_json_text(std::move(request), std::move(body));
  if (got) {
    memo = PushMemo{fingerprint, now_ms};
    return Pushed::sent;
  }
  const SendFailure& failure = got.error();
  // Transport failures are ruled out first, so the status is asked for only when there was an
  // answer.
  if (!failure.is_transport() && refused(failure.status())) {
    // Refused for what it holds: the same snapshot would be refused again.
    memo = PushMemo{fingerprint, now_ms};
    return tl::unexpected(std::string(refusal) + " (" + std::to_string(failure.status()) + ")");
  }
  // The memo stays as it was, so this failed attempt starts no 30-minute wait.
  return tl::unexpected(cloud_error(failure));
}

bool stock_refused(std::uint16_t status) { return status == 400 || status == 413; }
// A 403 counts as a refusal of the content only here; for stock it goes through `cloud_error` and
// leaves the memo unchanged.
bool dashboard_refused(std::uint16_t status) { return status == 400 || status == 403 || status == 413; }

}  // namespace

bool push_due(const std::optional<PushMemo>& memo, const std::string& fingerprint, std::int64_t now_ms) {
  if (!memo || memo->fingerprint != fingerprint) return true;
  // Both sides are cast before subtracting, so the difference wraps instead of overflowing. With
  // `sent_at` 10,000,000, a `now_ms` of 11,799,999 gives 1,799,999 and is not due, 11,800,000 is
  // due, and 9,999,999 wraps to the largest value and is due.
  const std::uint64_t age = static_cast<std::uint64_t>(now_ms) - static_cast<std::uint64_t>(memo->sent_at);
  return age >= static_cast<std::uint64_t>(kPushResendMs);
}

tl::expected<Pushed, std::string> send_stock(const CloudClient& client, const desktop::dto::CatalogueDto& snapshot,
                                             std::optional<PushMemo>& memo, std::int64_t now_ms) {
  // The snapshot brings its own fingerprint, so an unchanged one is skipped before any text is
  // built.
  if (!push_due(memo, snapshot.fingerprint, now_ms)) return Pushed::unchanged;
  auto text = desktop::dto::stock_push_text(snapshot, now_ms);
  if (!text) return tl::unexpected(std::string("json"));
  // Exactly 8,388,608 bytes or 50,000 items still goes out. With the memo set, the next calls
  // answer `unchanged` rather than repeat this error, until the catalogue changes or the time is
  // up.
  if (text->size() > kStockMaxBytes || snapshot.items.size() > kStockMaxItems) {
    memo = PushMemo{snapshot.fingerprint, now_ms};
    return tl::unexpected(std::string("stock lookup too large"));
  }
  return put_snapshot(client, "/v1/stock", std::move(*text), snapshot.fingerprint, memo, now_ms, stock_refused,
                      "stock lookup refused");
}

tl::expected<Pushed, std::string> send_dashboard(const CloudClient& client, const desktop::dto::DashboardDto& dashboard,
                                                 std::optional<PushMemo>& memo, std::int64_t now_ms) {
  auto text = desktop::dto::dashboard_push_text(dashboard);
  if (!text) return tl::unexpected(std::string("json"));
  // Must be taken before the text is moved into the request. The text is therefore built on every
  // call, even when nothing is sent.
  std::string fingerprint = desktop::dto::content_fingerprint(*text);
  if (!push_due(memo, fingerprint, now_ms)) return Pushed::unchanged;
  return put_snapshot(client, "/v1/dashboard", std::move(*text), fingerprint, memo, now_ms, dashboard_refused,
                      "dashboard refused");
}

tl::expected<Pushed, std::string> push_stock(SharedBooks books, const desktop::HubConfig& settings,
                                             const CloudClient& client, std::optional<PushMemo>& memo,
                                             std::int64_t now_ms, const StockReader& read) {
  tl::expected<desktop::dto::CatalogueDto, std::string> snapshot;
  {
    // The braces end the hold before the request, so a slow relay doesn't keep others from the
    // books; `snapshot` is declared outside to outlast them.
    std::lock_guard<std::mutex> hold(books.lock);
    snapshot = read(books.store, settings);
  }
  if (!snapshot) return tl::unexpected(std::move(snapshot.error()));
  return send_stock(client, *snapshot, memo, now_ms);
}

tl::expected<Pushed, std::string> push_dashboard(SharedBooks books, const desktop::HubConfig& settings,
                                                 const CloudClient& client, std::optional<PushMemo>& memo,
                                                 std::int64_t now_ms, const DashboardReader& read) {
  tl::expected<desktop::dto::DashboardDto, std::string> dashboard;
  {
    std::lock_guard<std::mutex> hold(books.lock);
    // The reader gets whole seconds, 1,999 ms becoming 1, while the memo keeps the full
    // milliseconds.
    dashboard = read(books.store, settings, now_ms / 1000);
  }
  if (!dashboard) return tl::unexpected(std::move(dashboard.error()));
  return send_dashboard(client, *dashboard, memo, now_ms);
}

}  // namespace relay
