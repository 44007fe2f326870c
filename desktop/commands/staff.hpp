#pragma once
// Who is at the keyboard: the staff list, PIN logins with the in-memory table
// of refused logins, the first owner, and adding a manager or a cashier.
// Every refusal is a short text for the page; a PIN never appears in one.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/staff_answers.hpp"
#include "hub/staff.hpp"
#include "hub/store.hpp"

namespace desktop {

using Instant = std::chrono::steady_clock::time_point;

// A login refused without asking the store, mirroring the store's lockout.
struct LoginLock {
  Instant deadline;        // monotonic: a wall-clock change does not shorten it
  std::int64_t until_ms = 0;  // Unix ms of the lock's end, as the store gave it
};

// Keyed by the user text exactly as sent. The caller holds its mutex.
using LoginLocks = std::map<std::string, LoginLock, std::less<>>;

using Salt = std::array<std::uint8_t, hub::staff::kSaltBytes>;

// "locked:<until_ms>" while the entry's deadline is later than `now`; an
// expired entry is removed and none answered.
std::optional<std::string> login_lock_until(LoginLocks& locks, std::string_view user, Instant now);

// Records a lock until `until_ms`: the wait is until_ms - now_ms (0 when
// past), counted on the monotonic clock from `now`; replaces an older entry.
void remember_login_lock(LoginLocks& locks, std::string_view user, std::int64_t until_ms, std::int64_t now_ms,
                         Instant now);

// The store's PIN check for a user text: "unknown", "wrong:<n>",
// "locked:<ms>" or the store error's text.
tl::expected<Session, std::string> staff_login(hub::Store& books, std::string_view user, std::string_view pin,
                                               std::int64_t now_ms);

// A login through the lock table (locked by the caller), then the store; a
// "locked:" answer of the store is remembered in the table.
tl::expected<Session, std::string> login(hub::Store& books, LoginLocks& locks, std::string_view user,
                                         std::string_view pin, std::int64_t now_ms, Instant now);

// Every member in the order of creation.
tl::expected<std::vector<dto::StaffDto>, std::string> staff(hub::Store& books);

// The very first member, an owner: "id", "name", "pin", "not_allowed",
// "locked:<ms>" or the store error's text.
tl::expected<Session, std::string> create_owner(hub::Store& books, std::string_view id, std::string_view name,
                                                std::string_view pin, const Salt& salt);

// What adding a member needs besides the books and the lock table.
struct NewStaff {
  std::string id;            // fresh version-7 UUID text made by the handler
  std::string name;
  std::string role;          // "manager" or "cashier"
  std::string pin;
  std::string approver_pin;  // the logged-in member's own PIN
  Salt salt{};
  // The member the page shows as approving (staff id text); none: the session's.
  std::optional<std::string> approver;
};

// A manager or cashier added with the session's own PIN as approval.
// Refusals in order: "login" (no session, or a page showing another member
// than the session's: no PIN is checked, no failure counted), "role",
// "not_allowed", the approver's login texts, "id", the store's ("pin",
// "name", "not_allowed", "locked:<ms>").
tl::expected<dto::StaffDto, std::string> add_staff(hub::Store& books, LoginLocks& locks,
                                                   const std::optional<Session>& session, const NewStaff& member,
                                                   std::int64_t now_ms, Instant now);

// The words of a failed staff creation.
std::string staff_error(const hub::HubError& error);

dto::StaffDto staff_dto(const hub::staff::Member& member);

}  // namespace desktop
