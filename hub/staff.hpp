#pragma once
// Staff members, their PINs and the login lockout. A PIN or its hash never
// leaves this module: not in a result, not in an error, not in a log.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/kernel/ids.hpp"
#include "hub/error.hpp"
#include "hub/store.hpp"

namespace hub::staff {

struct StaffTag {};
using StaffId = kernel::Id<StaffTag>;

enum class Role : std::uint8_t { owner = 0, manager = 1, cashier = 2 };

// "owner", "manager", "cashier".
std::string_view role_text(Role role);
// Exactly one of the three texts; anything else is none (the store calls it Corrupt).
std::optional<Role> role_from_text(std::string_view text);

// The failure of a login: a store error, or one of the three answers.
struct LoginError {
  enum class Kind : std::uint8_t { Hub, UnknownStaff, WrongPin, Locked };

  Kind kind = Kind::UnknownStaff;
  std::optional<HubError> hub;     // Hub: the store error
  std::uint8_t attempts_left = 0;  // WrongPin: wrong PINs left before the account locks
  std::int64_t until_ms = 0;       // Locked: Unix ms until which logins are refused

  static LoginError of(HubError e) { return {Kind::Hub, std::move(e), 0, 0}; }
  static LoginError unknown_staff() { return {Kind::UnknownStaff, std::nullopt, 0, 0}; }
  static LoginError wrong_pin(std::uint8_t left) { return {Kind::WrongPin, std::nullopt, left, 0}; }
  static LoginError locked(std::int64_t until) { return {Kind::Locked, std::nullopt, 0, until}; }
  bool operator==(const LoginError&) const = default;
};

inline constexpr std::int64_t kFailuresBeforeLock = 5;
inline constexpr std::int64_t kLockBaseMs = 300'000;  // the first lock since a good login: 5 minutes
inline constexpr std::int64_t kLockDoublingCap = 8;   // locks last at most base x 2^8
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kHashBytes = 32;

using Hash = std::array<std::uint8_t, kHashBytes>;

// 4 to 8 bytes, each an ASCII digit.
bool pin_has_shape(std::string_view pin);

// Argon2id v0x13 of the PIN's bytes with `salt`: 19456 KiB, 2 passes,
// parallelism 1, 32 bytes. A salt other than 16 bytes, or a failure of the
// hash, is Corrupt.
HubResult<Hash> hash_pin(std::string_view pin, std::span<const std::uint8_t> salt);

// True while the books have no staff member.
HubResult<bool> none_yet(Connection& conn);

// What a login reads of a member.
struct Credentials {
  std::string role;                // stored role text, checked by the caller
  std::vector<std::uint8_t> salt;  // as stored; 16 bytes when sound
  std::vector<std::uint8_t> hash;  // as stored; 32 bytes when sound
  std::int64_t locked_until_ms = 0;
};

// The single-row reads of this module, each by its no-row rule.
HubResult<std::optional<Credentials>> query_credentials(Connection& conn, std::string_view id);
HubResult<std::int64_t> query_clock_advance(Connection& conn, std::int64_t now_ms);
HubResult<std::int64_t> query_locked_until(Connection& conn, std::string_view id);
HubResult<std::int64_t> query_lock(Connection& conn, std::string_view id, std::int64_t now_ms, std::int64_t base_ms,
                                   std::int64_t cap);
HubResult<std::optional<std::int64_t>> query_count_failure(Connection& conn, std::string_view id,
                                                           std::int64_t now_ms);

// Locked { the member's locked_until_ms }; a missing member or any database
// failure is the mapped store error.
LoginError locked_until(Store& store, const StaffId& id);

// One more wrong PIN, unless the member is locked at `now_ms` (or unknown):
// then none and nothing changes.
HubResult<std::optional<std::int64_t>> count_failure(Connection& conn, std::string_view id, std::int64_t now_ms);

// Locks the account: failures to 0, one lock more, locked until
// now + base x 2^min(locks before, cap). Answers the new locked_until_ms.
HubResult<std::int64_t> lock_account(Connection& conn, std::string_view id, std::int64_t now_ms,
                                     std::int64_t base_ms, std::int64_t cap);

// Checks a PIN at `now_ms` (the caller's clock reading; the hub clock is
// advanced with it and its answer used). Answers the member's role. Opens no
// transaction: each write commits by itself, or with the caller's.
tl::expected<Role, LoginError> login(Store& store, const StaffId& id, std::string_view pin, std::int64_t now_ms);

// The member whose PIN approves adding another.
struct Approver {
  StaffId id;
  std::string pin;
  std::int64_t now_ms = 0;  // the caller's clock reading
};

// Adds a member. The first member must be an owner and needs no approver;
// later ones need an approver who logs in: an owner may add any role, a
// manager only cashiers. Checks run in the order name, PIN, first-member
// rule, approver, hash, then one immediate transaction. Must not be called
// inside another open transaction.
HubResult<void> create(Store& store, const StaffId& id, std::string_view name, Role role, std::string_view pin,
                       const std::array<std::uint8_t, kSaltBytes>& salt, const std::optional<Approver>& approver);

struct Member {
  StaffId id;
  std::string name;
  Role role = Role::cashier;
};

// Every member in the order they were added; an unreadable id or role is Corrupt.
HubResult<std::vector<Member>> list(Store& store);

// The name as stored: split at Unicode white space, pieces joined by one
// space. None when empty, over 80 characters, not UTF-8, or holding a
// control, zero-width or bidirectional character (hub::has_hidden_chars).
std::optional<std::string> collapse_name(std::string_view name);

}  // namespace hub::staff
