/*
 * Helpers shared by the command bodies: session checks, failure texts, ids, days and percent
 * encoding. A session check answers nothing to let the caller go on and a word to refuse. Days are
 * business days, written and read as YYYY-MM-DD.
 */
#include "desktop/commands/common.hpp"

#include <algorithm>
#include <cstdio>

#include "domain/kernel/fnv.hpp"
#include "domain/kernel/hex.hpp"
#include "domain/kernel/ids.hpp"

namespace desktop {

Refusal require_session(const std::optional<Session>& session) {
  if (!session) return std::string("login");
  return std::nullopt;
}

// A missing session is answered before the role is read, so "login" means sign in and
// "not_allowed" means the role is too low.
Refusal require_manager(const std::optional<Session>& session) {
  if (!session) return std::string("login");
  if (session->role != "owner" && session->role != "manager") return std::string("not_allowed");
  return std::nullopt;
}

Refusal require_owner(const std::optional<Session>& session) {
  if (!session) return std::string("login");
  if (session->role != "owner") return std::string("not_allowed");
  return std::nullopt;
}

// Gives the error's debug text, where `other_failure` gives only "failed"; both keep "disk_full"
// as its own word.
std::string error_text(const hub::HubError& error) {
  if (error.is(hub::HubErrorKind::DiskFull)) return "disk_full";
  return hub::debug_text(error);
}

std::string other_failure(const hub::HubError& error) {
  return error.is(hub::HubErrorKind::DiskFull) ? "disk_full" : "failed";
}

tl::expected<IdBytes, std::string> parse_id(std::string_view text) {
  auto bytes = kernel::parse_uuid7(text);
  if (!bytes) return tl::unexpected("id " + std::string(text));
  return *bytes;
}

std::string id_text(const IdBytes& id) { return kernel::uuid_text(id); }

// Depends on nothing but the command id and the index, so the same pair gives the same id again.
// The order in which they enter the hash is part of the result: changing it would change the ids.
IdBytes derived_id_bytes(const IdBytes& command, std::uint64_t index) {
  kernel::Fnv1a64 hash;
  hash.add(command.data(), command.size());
  hash.add_u64(index);
  return kernel::uuid7_with_hash(command, hash.value());
}

std::string derived_id(const IdBytes& command, std::uint64_t index) {
  return id_text(derived_id_bytes(command, index));
}

kernel::day::Day local_day(std::int64_t unix_secs) { return kernel::day::business_day_of_secs(unix_secs); }

std::optional<kernel::day::Day> parse_day(std::string_view text) {
  // The exact length makes the fixed positions below valid; "2024-3-05" has nine characters and is
  // refused.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](std::size_t from, std::size_t n) -> int {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      // Signs and spaces are refused too; -1 cannot be mistaken for a value, since digits alone
      // never give a negative number.
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  const int y = number(0, 4);
  const int m = number(5, 2);
  const int d = number(8, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  // "2023-02-30" passes the checks above, so whether the day exists is left to `from_ymd`.
  return kernel::day::Day::from_ymd(static_cast<std::uint32_t>(y), static_cast<std::uint8_t>(m),
                                    static_cast<std::uint8_t>(d));
}

std::string day_text(kernel::day::Day day) {
  const kernel::day::Ymd ymd = day.to_ymd();
  char buf[32];
  // The zero padding gives the ten characters that `parse_day` requires, for years up to 9999.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year), static_cast<unsigned>(ymd.month),
                static_cast<unsigned>(ymd.day));
  return buf;
}

std::optional<std::string> find_text(const std::vector<std::string>& list, std::string_view text) {
  auto it = std::find(list.begin(), list.end(), text);
  if (it == list.end()) return std::nullopt;
  return *it;
}

std::string percent_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Plain char may be signed, so bytes above 127 are made unsigned before they are compared and
    // written. A space becomes %20, and the two UTF-8 bytes of "é" become %C3%A9.
    const auto b = static_cast<unsigned char>(c);
    const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~';
    if (keep) {
      out.push_back(c);
    } else {
      out.push_back('%');
      kernel::hex::append_upper(out, b);
    }
  }
  return out;
}

}  // namespace desktop
