/*
 * Keeps staff members in the database with their PINs as salted Argon2id hashes, and decides who
 * may log in and who may add members. A login moves the stored clock forward, reads the member's
 * row, checks the PIN, then either clears the failure counters or counts a failure and perhaps
 * locks the account. Those counters live in the staff row, and the updates that clear or count
 * check the lock time again, since another login may have set it meanwhile. Adding a member reuses
 * login to check the approver, so an approver's wrong PIN counts too.
 */
#include "hub/staff.hpp"

#include <sodium.h>

#include <sqlite3.h>

#include "domain/kernel/unicode.hpp"
#include "hub/query.hpp"
#include "hub/settings.hpp"

namespace hub::staff {

namespace {

// The passes and the memory (19456 KiB, or 19 MiB) are inputs to the hash, and a staff row stores
// neither. Changing either one makes every stored PIN hash stop matching.
constexpr unsigned long long kPasses = 2;
constexpr std::size_t kMemoryBytes = 19456u * 1024u;
constexpr std::size_t kNameMax = 80;

bool sodium_ready() {
  // sodium_init gives 0 the first time, 1 when already done and -1 on failure. The static runs it
  // once and remembers the answer, a failure included.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

HubError corrupt() { return HubError(HubErrorKind::Corrupt); }

// A PIN matches when it has the shape, hashes with the stored salt, and the
// stored hash is exactly the 32 bytes that come out.
HubResult<bool> pin_matches(std::string_view pin, const Credentials& who) {
  // A malformed PIN is a plain mismatch and costs no hash; login still counts it as a failed try.
  if (!pin_has_shape(pin)) return false;
  auto hash = hash_pin(pin, who.salt);
  if (!hash) return tl::unexpected(hash.error());
  // The length is checked first because sodium_memcmp reads kHashBytes from both sides. It
  // compares in constant time, so the duration does not tell how many bytes agreed.
  const bool same = who.hash.size() == kHashBytes && sodium_memcmp(hash->data(), who.hash.data(), kHashBytes) == 0;
  sodium_memzero(hash->data(), hash->size());
  return same;
}

}  // namespace

std::string_view role_text(Role role) {
  switch (role) {
    case Role::owner: return "owner";
    case Role::manager: return "manager";
    case Role::cashier: return "cashier";
  }
  // Reached only by a value outside the enumerators, which reads as the role that may approve
  // nobody.
  return "cashier";
}

// The match is exact, case included: "Owner" gives none, and callers here report such a row as
// corrupt.
std::optional<Role> role_from_text(std::string_view text) {
  if (text == "owner") return Role::owner;
  if (text == "manager") return Role::manager;
  if (text == "cashier") return Role::cashier;
  return std::nullopt;
}

// Four to eight ASCII digits: "0123" passes, "123" and "12a4" do not. Leading zeros count, since
// the PIN is handled as text and not as a number.
bool pin_has_shape(std::string_view pin) {
  if (pin.size() < 4 || pin.size() > 8) return false;
  for (char c : pin) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

HubResult<Hash> hash_pin(std::string_view pin, std::span<const std::uint8_t> salt) {
  // crypto_pwhash takes the salt without a length and reads exactly crypto_pwhash_SALTBYTES, so a
  // shorter salt from a damaged row must be stopped here.
  if (salt.size() != crypto_pwhash_SALTBYTES || !sodium_ready()) return tl::unexpected(corrupt());
  Hash out{};
  // A non-zero result usually means the memory could not be allocated; it is reported as Corrupt
  // like a bad salt.
  if (crypto_pwhash(out.data(), out.size(), pin.data(), pin.size(), salt.data(), kPasses, kMemoryBytes,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return tl::unexpected(corrupt());
  }
  return out;
}

HubResult<bool> none_yet(Connection& conn) {
  return required(query_row<col::Flag>(conn, "SELECT NOT EXISTS (SELECT 1 FROM staff)"));
}

// An unknown id is not an error: it gives an empty optional, which login turns into unknown_staff.
HubResult<std::optional<Credentials>> query_credentials(Connection& conn, std::string_view id) {
  auto row = absent(query_row<col::Text, col::Bytes, col::Bytes, col::Integer>(
      conn, "SELECT role, salt, hash, locked_until_ms FROM staff WHERE id = ?1", {id}));
  if (!row) return tl::unexpected(row.error());
  if (!*row) return std::optional<Credentials>();
  auto& [role, salt, hash, until] = **row;
  return std::optional<Credentials>(Credentials{std::move(role), std::move(salt), std::move(hash), until});
}

// Keeps the highest time seen in a single row and returns it. With 5000 stored, a call with 4000
// gives 5000 and one with 6000 gives 6000, so the result does not go back when the caller's clock
// does.
HubResult<std::int64_t> query_clock_advance(Connection& conn, std::int64_t now_ms) {
  return required(query_row<col::Integer>(conn,
                                          "INSERT INTO hub_clock (id, high_ms) VALUES (1, ?1)\n"
                                          "ON CONFLICT (id) DO UPDATE SET high_ms = max(high_ms, excluded.high_ms)\n"
                                          "RETURNING high_ms",
                                          {now_ms}));
}

HubResult<std::int64_t> query_locked_until(Connection& conn, std::string_view id) {
  return required(query_row<col::Integer>(conn, "SELECT locked_until_ms FROM staff WHERE id = ?1", {id}));
}

// SQLite evaluates the right-hand sides with the row's old values, so the first lock uses locks =
// 0. With a base of 1000 and a cap of 3, successive locks last 1000, 2000, 4000, 8000 and again
// 8000. Clearing `failures` gives a full set of tries after the lock; `locks` stays until a login
// succeeds.
HubResult<std::int64_t> query_lock(Connection& conn, std::string_view id, std::int64_t now_ms, std::int64_t base_ms,
                                   std::int64_t cap) {
  return required(query_row<col::Integer>(conn,
                                          "UPDATE staff SET failures = 0, locks = locks + 1,\n"
                                          "locked_until_ms = ?2 + ?3 * (1 << min(locks, ?4))\n"
                                          "WHERE id = ?1 RETURNING locked_until_ms",
                                          {id, now_ms, base_ms, cap}));
}

// Adds one failure and returns the new count in a single statement, so two logins at once cannot
// both read the same old count. No row comes back when the account is locked at now_ms, and
// nothing is counted then.
HubResult<std::optional<std::int64_t>> query_count_failure(Connection& conn, std::string_view id,
                                                           std::int64_t now_ms) {
  return absent(query_row<col::Integer>(conn,
                                        "UPDATE staff SET failures = failures + 1\n"
                                        "WHERE id = ?1 AND locked_until_ms <= ?2 RETURNING failures",
                                        {id, now_ms}));
}

// Used when a guarded update matched no row: the lock time read at the start of login is out of
// date by then, so it is read anew.
LoginError locked_until(Store& store, const StaffId& id) {
  auto until = query_locked_until(store.connection(), id.to_string());
  if (!until) return LoginError::of(until.error());
  return LoginError::locked(*until);
}

HubResult<std::optional<std::int64_t>> count_failure(Connection& conn, std::string_view id, std::int64_t now_ms) {
  return query_count_failure(conn, id, now_ms);
}

HubResult<std::int64_t> lock_account(Connection& conn, std::string_view id, std::int64_t now_ms,
                                     std::int64_t base_ms, std::int64_t cap) {
  return query_lock(conn, id, now_ms, base_ms, cap);
}

tl::expected<Role, LoginError> login(Store& store, const StaffId& id, std::string_view pin, std::int64_t now_ms) {
  auto clock = advance_clock(store, now_ms);
  if (!clock) return tl::unexpected(LoginError::of(clock.error()));
  // Lock times are compared with and computed from this value, not the caller's now_ms.
  const std::int64_t now = *clock;
  const std::string id_text = id.to_string();
  Connection& conn = store.connection();

  auto who = query_credentials(conn, id_text);
  if (!who) return tl::unexpected(LoginError::of(who.error()));
  if (!*who) return tl::unexpected(LoginError::unknown_staff());
  const Credentials& member = **who;
  // A locked account costs no hash and counts nothing.
  if (now < member.locked_until_ms) return tl::unexpected(LoginError::locked(member.locked_until_ms));
  // A row with an unknown role ends here, before the costly hash and without counting a failure.
  const auto role = role_from_text(member.role);
  if (!role) return tl::unexpected(LoginError::of(corrupt()));

  auto matches = pin_matches(pin, member);
  if (!matches) return tl::unexpected(LoginError::of(matches.error()));
  if (*matches) {
    // The lock is tested again in the update because hashing takes time and another login may have
    // locked the account in between. A correct PIN does not get past such a lock.
    auto stmt = conn.prepare(
        "UPDATE staff SET failures = 0, locks = 0, locked_until_ms = 0\n"
        "WHERE id = ?1 AND locked_until_ms <= ?2");
    if (!stmt) return tl::unexpected(LoginError::of(map_sql_error(stmt.error())));
    const Param params[] = {id_text, now};
    if (auto bound = bind_params(*stmt, params); !bound) {
      return tl::unexpected(LoginError::of(map_sql_error(bound.error())));
    }
    if (auto ran = stmt->run(); !ran) return tl::unexpected(LoginError::of(map_sql_error(ran.error())));
    // SQLite counts a matched row as changed even if its values were already 0, so 1 means the
    // login stands and 0 means the guard refused it. It must be read before another write on this
    // connection.
    if (sqlite3_changes(conn.handle()) == 1) return *role;
    return tl::unexpected(locked_until(store, id));
  }

  auto count = count_failure(conn, id_text, now);
  if (!count) return tl::unexpected(LoginError::of(count.error()));
  if (!*count) return tl::unexpected(locked_until(store, id));
  const std::int64_t failures = **count;
  if (failures < kFailuresBeforeLock) {
    // With a limit of 5, a third failure leaves 2 tries. A count below 1 gives 0, so a negative
    // stored value cannot produce a number too large for the uint8_t.
    const auto left = failures < 1 ? 0 : kFailuresBeforeLock - failures;
    return tl::unexpected(LoginError::wrong_pin(static_cast<std::uint8_t>(left)));
  }
  auto until = lock_account(conn, id_text, now, kLockBaseMs, kLockDoublingCap);
  if (!until) return tl::unexpected(LoginError::of(until.error()));
  return tl::unexpected(LoginError::locked(*until));
}

// Trims the name and turns each run of white space into one space: "  Ana   Maria " becomes "Ana
// Maria". Gives none when the text does not decode, holds a hidden character, or ends up empty or
// too long.
std::optional<std::string> collapse_name(std::string_view name) {
  const auto scalars = kernel::unicode::decode(name);
  if (!scalars) return std::nullopt;
  std::u32string joined;
  bool gap = false;
  for (char32_t c : *scalars) {
    if (kernel::unicode::is_white_space(c)) {
      gap = true;
      continue;
    }
    // A name must read as it shows: no control, zero-width or direction mark.
    if (kernel::unicode::is_hidden(c)) return std::nullopt;
    // The space is written only once a further character follows, so trailing white space
    // vanishes; the check for an empty `joined` drops leading white space.
    if (gap && !joined.empty()) joined += U' ';
    gap = false;
    joined += c;
  }
  // The length counts code points after collapsing, not bytes, so 80 accented letters still fit.
  if (joined.empty() || joined.size() > kNameMax) return std::nullopt;
  return kernel::unicode::encode(joined);
}

HubResult<void> create(Store& store, const StaffId& id, std::string_view name, Role role, std::string_view pin,
                       const std::array<std::uint8_t, kSaltBytes>& salt, const std::optional<Approver>& approver) {
  // Name and PIN are checked before anything touches the database, so a bad form costs the
  // approver no login attempt.
  const auto clean_name = collapse_name(name);
  if (!clean_name) return tl::unexpected(HubError(HubErrorKind::Name));
  if (!pin_has_shape(pin)) return tl::unexpected(HubError(HubErrorKind::Pin));
  auto empty = none_yet(store.connection());
  if (!empty) return tl::unexpected(empty.error());

  if (*empty) {
    // The first member needs no approver, as nobody exists to approve, but must be an owner.
    if (role != Role::owner) return tl::unexpected(HubError(HubErrorKind::OwnerFirst));
  } else {
    if (!approver) return tl::unexpected(HubError(HubErrorKind::NotAllowed));
    // This login runs before the transaction below begins, so a failure it counts is not part of
    // the insert's transaction.
    auto approved = login(store, approver->id, approver->pin, approver->now_ms);
    if (!approved) {
      const LoginError& e = approved.error();
      switch (e.kind) {
        case LoginError::Kind::Locked: return tl::unexpected(HubError::approver_locked(e.until_ms));
        case LoginError::Kind::Hub: return tl::unexpected(*e.hub);
        case LoginError::Kind::UnknownStaff:
        // An unknown approver and a wrong PIN give the same answer, so the caller does not learn
        // which ids exist.
        case LoginError::Kind::WrongPin: return tl::unexpected(HubError(HubErrorKind::NotAllowed));
      }
    }
    // An owner may add any role, a manager only cashiers, and a cashier nobody.
    const bool allowed = *approved == Role::owner || (*approved == Role::manager && role == Role::cashier);
    if (!allowed) return tl::unexpected(HubError(HubErrorKind::NotAllowed));
  }

  // The slow hash is computed before the transaction begins, so other writers do not wait for it.
  auto hash = hash_pin(pin, salt);
  if (!hash) return tl::unexpected(hash.error());

  auto tx = begin_immediate(store);
  if (!tx) return tl::unexpected(tx.error());
  if (*empty) {
    // Someone else may have added the first member since the read above.
    auto still = none_yet(store.connection());
    if (!still) return tl::unexpected(still.error());
    if (!*still) return tl::unexpected(HubError(HubErrorKind::NotAllowed));
  }
  auto stmt = store.prepare("INSERT INTO staff (id, name, role, salt, hash) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!stmt) return tl::unexpected(map_sql_error(stmt.error()));
  const std::string id_text = id.to_string();
  // The array order is the parameter order: texts[0] binds to ?1, up to texts[2] for ?3; the two
  // blobs follow as ?4 and ?5.
  const Param texts[] = {id_text, *clean_name, role_text(role)};
  for (int i = 0; i < 3; ++i) {
    if (auto bound = texts[i].bind_to(*stmt, i + 1); !bound) return tl::unexpected(map_sql_error(bound.error()));
  }
  if (auto bound = stmt->bind_bytes(4, salt); !bound) return tl::unexpected(map_sql_error(bound.error()));
  if (auto bound = stmt->bind_bytes(5, *hash); !bound) return tl::unexpected(map_sql_error(bound.error()));
  // SQLite made its own copy when the blob was bound, so wiping the buffer before the run does not
  // change what is inserted.
  sodium_memzero(hash->data(), hash->size());
  if (auto ran = stmt->run(); !ran) {
    constexpr int kConstraint = 19;  // SQLITE_CONSTRAINT: every violation here is a second member with this id
    // `code` holds the primary result code, so a primary key violation (1555) and a unique one
    // (2067) both compare equal to 19.
    if (ran.error().code == kConstraint) return tl::unexpected(HubError::conflict());
    return tl::unexpected(map_sql_error(ran.error()));
  }
  if (auto done = commit(std::move(*tx)); !done) return tl::unexpected(map_sql_error(done.error()));
  return {};
}

HubResult<std::vector<Member>> list(Store& store) {
  return read_list(store.connection(), "SELECT id, name, role FROM staff ORDER BY rowid", {},
                   [](const Statement& s) -> HubResult<Member> {
                     auto row = read_columns<col::Text, col::Text, col::Text>(s);
                     if (!row) return tl::unexpected(map_sql_error(row.error()));
                     auto& [id, name, role_word] = *row;
                     auto member_id = id_of_text<StaffTag>(id);
                     if (!member_id) return tl::unexpected(member_id.error());
                     auto role = role_from_text(role_word);
                     // A row whose role word is unknown yields an error here instead of a member
                     // with a guessed role.
                     if (!role) return tl::unexpected(corrupt());
                     return Member{*member_id, std::move(name), *role};
                   });
}

}  // namespace hub::staff
