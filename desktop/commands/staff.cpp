/*
 * Checks PINs against the store and keeps a table of locked logins in front of it. login asks the
 * table first, then staff_login, and records a lock when the store reports one. The lock travels
 * between these steps as the text "locked:<ms>", which locked_text writes and locked_value reads
 * back. add_staff goes through the same login to approve a new member, so it shares that table.
 * The callers own the table and pass in both the wall clock and the monotonic clock.
 */
#include "desktop/commands/staff.hpp"

#include <charconv>
#include <limits>

namespace desktop {
namespace {

// The prefix must stay the same as the one locked_value looks for, or locks would no longer be
// remembered.
std::string locked_text(std::int64_t until_ms) { return "locked:" + std::to_string(until_ms); }

// The number of a "locked:" answer: digits with at most one leading sign.
std::optional<std::int64_t> locked_value(std::string_view text) {
  constexpr std::string_view kPrefix = "locked:";
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = text.substr(kPrefix.size());
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read as a magnitude so that the most negative value still reads.
  std::uint64_t magnitude = 0;
  // The sign is already stripped and the rest is digits, so the one failure left is a number too
  // large for 64 bits.
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  // The negative side reaches one further than the positive: a magnitude of 9223372036854775808 is
  // the minimum itself and is returned directly, because it does not fit the signed type before
  // negation.
  if (magnitude > kMax + 1) return std::nullopt;
  if (magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

// An id that is not in the list gives an empty name, not an error.
std::string name_of(const std::vector<hub::staff::Member>& members, const hub::staff::StaffId& id) {
  for (const auto& m : members) {
    if (m.id == id) return m.name;
  }
  return {};
}

}  // namespace

std::optional<std::string> login_lock_until(LoginLocks& locks, std::string_view user, Instant now) {
  auto it = locks.find(user);
  if (it == locks.end()) return std::nullopt;
  // The monotonic deadline decides, while the text carries the store's wall-clock end for display.
  // At the exact deadline the entry already counts as expired.
  if (it->second.deadline > now) return locked_text(it->second.until_ms);
  locks.erase(it);
  return std::nullopt;
}

void remember_login_lock(LoginLocks& locks, std::string_view user, std::int64_t until_ms, std::int64_t now_ms,
                         Instant now) {
  // In 128 bits: both ends may be anywhere in the signed 64-bit range.
  __extension__ typedef __int128 i128;
  // A lock until 90000 seen at 30000 waits 60000 ms; an end already past waits 0, so the entry
  // expires at once.
  const i128 wait = until_ms > now_ms ? static_cast<i128>(until_ms) - now_ms : 0;
  // The milliseconds left before the clock type's largest value. A wait that long or longer is
  // pinned to that maximum, since adding it to `now` would overflow.
  const i128 room = std::chrono::duration_cast<std::chrono::milliseconds>(Instant::max() - now).count();
  const Instant deadline =
      wait >= room ? Instant::max()
                   : now + std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(wait));
  locks.insert_or_assign(std::string(user), LoginLock{deadline, until_ms});
}

tl::expected<Session, std::string> staff_login(hub::Store& books, std::string_view user, std::string_view pin,
                                               std::int64_t now_ms) {
  // Text that is no staff id gets the same answer as an id the store does not know, and no PIN is
  // checked.
  const auto id = hub::staff::StaffId::parse(user);
  if (!id) return tl::unexpected(std::string("unknown"));
  auto role = hub::staff::login(books, *id, pin, now_ms);
  if (!role) {
    const hub::staff::LoginError& e = role.error();
    switch (e.kind) {
      case hub::staff::LoginError::Kind::UnknownStaff: return tl::unexpected(std::string("unknown"));
      case hub::staff::LoginError::Kind::WrongPin:
        return tl::unexpected("wrong:" + std::to_string(static_cast<unsigned>(e.attempts_left)));
      case hub::staff::LoginError::Kind::Locked: return tl::unexpected(locked_text(e.until_ms));
      case hub::staff::LoginError::Kind::Hub: break;
    }
    return tl::unexpected(e.hub ? error_text(*e.hub) : std::string("failed"));
  }
  // The role comes from the PIN check and the name from the list, so a failed list read refuses
  // the login even after a correct PIN.
  auto members = hub::staff::list(books);
  if (!members) return tl::unexpected(error_text(members.error()));
  return Session{std::string(user), name_of(*members, *id), std::string(hub::staff::role_text(*role))};
}

tl::expected<Session, std::string> login(hub::Store& books, LoginLocks& locks, std::string_view user,
                                         std::string_view pin, std::int64_t now_ms, Instant now) {
  if (auto locked = login_lock_until(locks, user, now)) return tl::unexpected(std::move(*locked));
  auto answer = staff_login(books, user, pin, now_ms);
  if (!answer) {
    // Only a "locked:" answer is recorded; "wrong:2" or a store error passes through and leaves
    // the table as it is.
    if (auto until = locked_value(answer.error())) remember_login_lock(locks, user, *until, now_ms, now);
  }
  return answer;
}

dto::StaffDto staff_dto(const hub::staff::Member& member) {
  return dto::StaffDto{member.id.to_string(), member.name, std::string(hub::staff::role_text(member.role))};
}

tl::expected<std::vector<dto::StaffDto>, std::string> staff(hub::Store& books) {
  auto members = hub::staff::list(books);
  if (!members) return tl::unexpected(error_text(members.error()));
  std::vector<dto::StaffDto> rows;
  rows.reserve(members->size());
  for (const auto& m : *members) rows.push_back(staff_dto(m));
  return rows;
}

// A locked approver gets the same "locked:" form as a refused login, so the page can treat both
// alike.
std::string staff_error(const hub::HubError& error) {
  switch (error.kind()) {
    case hub::HubErrorKind::Pin: return "pin";
    case hub::HubErrorKind::Name: return "name";
    case hub::HubErrorKind::OwnerFirst:
    case hub::HubErrorKind::NotAllowed: return "not_allowed";
    case hub::HubErrorKind::ApproverLocked: return locked_text(error.until_ms());
    default: return error_text(error);
  }
}

tl::expected<Session, std::string> create_owner(hub::Store& books, std::string_view id, std::string_view name,
                                                std::string_view pin, const Salt& salt) {
  const auto staff_id = hub::staff::StaffId::parse(id);
  if (!staff_id) return tl::unexpected(std::string("id"));
  // No approver is passed, so whether this owner may be created is left to the store; a refusal of
  // that kind comes back as "not_allowed".
  auto made = hub::staff::create(books, *staff_id, name, hub::staff::Role::owner, pin, salt, std::nullopt);
  if (!made) return tl::unexpected(staff_error(made.error()));
  auto members = hub::staff::list(books);
  if (!members) return tl::unexpected(error_text(members.error()));
  return Session{std::string(id), name_of(*members, *staff_id), "owner"};
}

tl::expected<dto::StaffDto, std::string> add_staff(hub::Store& books, LoginLocks& locks,
                                                   const std::optional<Session>& session, const NewStaff& member,
                                                   std::int64_t now_ms, Instant now) {
  if (!session) return tl::unexpected(std::string("login"));
  // A page left open under another member's session: its PIN is not the
  // session's, and counting it would lock someone who typed nothing.
  if (member.approver && *member.approver != session->user) return tl::unexpected(std::string("login"));
  const auto role = hub::staff::role_from_text(member.role);
  // An owner cannot be added by this path, whoever asks; an unknown role text gets the same
  // answer.
  if (!role || *role == hub::staff::Role::owner) return tl::unexpected(std::string("role"));
  if (session->role != "owner" && session->role != "manager") return tl::unexpected(std::string("not_allowed"));
  // The approver's own PIN counts against the approver's own lockout.
  if (auto approved = login(books, locks, session->user, member.approver_pin, now_ms, now); !approved) {
    return tl::unexpected(std::move(approved.error()));
  }
  const auto new_id = hub::staff::StaffId::parse(member.id);
  if (!new_id) return tl::unexpected(std::string("id"));
  const auto approver_id = hub::staff::StaffId::parse(session->user);
  if (!approver_id) return tl::unexpected(std::string("login"));
  // The approver's PIN is handed over again with the creation, so the store receives the approval
  // together with the new member.
  auto made = hub::staff::create(books, *new_id, member.name, *role, member.pin, member.salt,
                                 hub::staff::Approver{*approver_id, member.approver_pin, now_ms});
  if (!made) return tl::unexpected(staff_error(made.error()));
  auto members = hub::staff::list(books);
  if (!members) return tl::unexpected(error_text(members.error()));
  // Answers with the member as the store lists it, not with the form's text.
  for (const auto& m : *members) {
    if (m.id == *new_id) return staff_dto(m);
  }
  return tl::unexpected(std::string("id"));
}

}  // namespace desktop
