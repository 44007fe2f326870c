#pragma once
// The stock and dashboard snapshots the relay keeps for the phones, sent
// whole with PUT by the background worker. A snapshot goes out when it
// changed, or when the last answered send of it is 30 minutes old; the
// worker's memo of each kind is all the state there is.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "records/catalogue_answers.hpp"
#include "records/dashboard_answers.hpp"
#include "records/hub_config.hpp"
#include "hub/store.hpp"
#include "relay/cloud_client.hpp"
#include "relay/sync_round.hpp"

namespace relay {

// What the worker remembers of the last send of one kind; lives only in its
// memory, so after a start both snapshots go out at the first chance.
struct PushMemo {
  std::string fingerprint;  // of the snapshot last sent (or refused, or found too large)
  std::int64_t sent_at = 0;  // Unix ms of that send
  bool operator==(const PushMemo&) const = default;
};

enum class Pushed : std::uint8_t {
  sent,       // the relay took it
  unchanged,  // skipped: same fingerprint, last send less than 30 minutes ago
};

inline constexpr std::int64_t kPushResendMs = 1'800'000;        // an unchanged snapshot goes again after this
inline constexpr std::size_t kStockMaxBytes = 8'388'608;        // stock body text, bytes
inline constexpr std::size_t kStockMaxItems = 50'000;           // catalogue entries in one stock body

// Due when there is no memo, the fingerprint differs, or now − sent_at, as a
// wrapping difference read unsigned, is 30 minutes or more (a clock set back
// behind sent_at makes it huge).
bool push_due(const std::optional<PushMemo>& memo, const std::string& fingerprint, std::int64_t now_ms);

// The stock push of a snapshot already read from the books (its own
// `fingerprint` set). Errors: "json", "stock lookup too large" (nothing sent,
// memo set), "stock lookup refused (400|413)" (memo set), or the cloud
// mapper's code (memo unchanged). Never holds a lock.
tl::expected<Pushed, std::string> send_stock(const CloudClient& client, const desktop::dto::CatalogueDto& snapshot,
                                             std::optional<PushMemo>& memo, std::int64_t now_ms);

// The dashboard push of a dashboard already read from the books. The due
// cheques go as their count only, and the fingerprint is taken over the text
// sent. Errors: "json", "dashboard refused (400|403|413)" (memo set), or the
// cloud mapper's code (memo unchanged). Never holds a lock.
tl::expected<Pushed, std::string> send_dashboard(const CloudClient& client, const desktop::dto::DashboardDto& dashboard,
                                                 std::optional<PushMemo>& memo, std::int64_t now_ms);

// Readers of the books that the worker hands in; called with the books'
// lock held. Their error text is returned by the push unchanged.
using StockReader =
    std::function<tl::expected<desktop::dto::CatalogueDto, std::string>(hub::Store&, const desktop::HubConfig&)>;
// The last argument is the instant in Unix seconds.
using DashboardReader = std::function<tl::expected<desktop::dto::DashboardDto, std::string>(
    hub::Store&, const desktop::HubConfig&, std::int64_t)>;

// The worker's pushes: the lock is held only while `read` runs, released
// before any JSON is written or any request made. The dashboard is read for
// now_ms / 1000 (truncated toward zero).
tl::expected<Pushed, std::string> push_stock(SharedBooks books, const desktop::HubConfig& settings,
                                             const CloudClient& client, std::optional<PushMemo>& memo,
                                             std::int64_t now_ms, const StockReader& read);
tl::expected<Pushed, std::string> push_dashboard(SharedBooks books, const desktop::HubConfig& settings,
                                                 const CloudClient& client, std::optional<PushMemo>& memo,
                                                 std::int64_t now_ms, const DashboardReader& read);

}  // namespace relay
