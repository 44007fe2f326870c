#pragma once
// What every command body shares: the session it is given, the guards, the
// store error's text, identifier texts, derived row ids and business days.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "records/staff_answers.hpp"
#include "domain/kernel/day.hpp"
#include "hub/error.hpp"

namespace desktop {

// The counter's one price list.
inline constexpr std::string_view kCounterPriceList = "019ad000-0000-7000-8000-000000000064";

// The staff member at the keyboard; role is "owner", "manager" or "cashier".
using Session = dto::SessionDto;

// A guard's refusal, or none when the call may go on.
using Refusal = std::optional<std::string>;

// No session: "login"; otherwise passes.
Refusal require_session(const std::optional<Session>& session);
// No session: "login"; role "owner" or "manager" passes; else "not_allowed".
Refusal require_manager(const std::optional<Session>& session);
// No session: "login"; role "owner" passes; else "not_allowed".
Refusal require_owner(const std::optional<Session>& session);

// The store error as the page sees it: its debug text, and for a full disk
// the one word every command answers then, "disk_full".
std::string error_text(const hub::HubError& error);
// The last word of a mapper, for a store error it has no word of its own
// for: "disk_full" for a full disk, else "failed".
std::string other_failure(const hub::HubError& error);

using IdBytes = std::array<std::uint8_t, 16>;

// A lower-case hyphenated version-7 UUID text, or "id " and the text as given.
tl::expected<IdBytes, std::string> parse_id(std::string_view text);
// 36 lower-case characters, 8-4-4-4-12.
std::string id_text(const IdBytes& id);
// The id of row `index` of the command `command` (0: the document itself).
// Replays depend on this exact layout; it always reads back as version 7.
std::string derived_id(const IdBytes& command, std::uint64_t index);
// The same id as bytes.
IdBytes derived_id_bytes(const IdBytes& command, std::uint64_t index);

// The business day (UTC+1) of Unix seconds; past the 32-bit range 2147483647.
kernel::day::Day local_day(std::int64_t unix_secs);
// Exactly "YYYY-MM-DD" of a real date of years 1 to 9999; none otherwise.
std::optional<kernel::day::Day> parse_day(std::string_view text);
std::string day_text(kernel::day::Day day);

// Bytes A-Z a-z 0-9 - . _ ~ as they are; every other byte "%XX" (upper
// case): the pairing link's address and code, the messaging link's text.
std::string percent_encode(std::string_view bytes);

// The first element equal to `text` byte for byte.
std::optional<std::string> find_text(const std::vector<std::string>& list, std::string_view text);

}  // namespace desktop
