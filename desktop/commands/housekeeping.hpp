#pragma once
// The books' housekeeping bodies: the copy made on request and the
// messaging service's click-to-chat link.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "desktop/commands/common.hpp"
#include "records/staff_answers.hpp"

namespace desktop {

// hub_backup_now's body: a copy "-m" over a connection of its own to the
// books file, so no lock of the running books is needed; "-demo-m" when the
// settings say demo. "login", "not_allowed" (a cashier), "disk_full",
// "backup" (the books cannot be opened, the name exists or the copy fails),
// "folder".
tl::expected<dto::BackupDto, std::string> backup_now(const std::filesystem::path& books_file,
                                                     const std::optional<Session>& session,
                                                     const std::filesystem::path& folder, std::int64_t now_ms,
                                                     bool demo_books);

#ifndef KORVANE_CHAT_BASE
#define KORVANE_CHAT_BASE "https://wa.me/"
#endif
// The click-to-chat page's address, up to and with its trailing "/".
inline constexpr std::string_view kChatBase = KORVANE_CHAT_BASE;

// Spaces, brackets, hyphens, dots and no-break spaces removed.
std::string strip_phone_separators(std::string_view phone);
// The number in international form, digits only, 11 to 15 of them; an
// Algerian national number gets 213 in place of its leading 0. None otherwise.
std::optional<std::string> whatsapp_phone(std::string_view phone);
// The chat link for the phone with the text prepared; none for an unusable
// number, a blank text or a text over 2000 characters.
std::optional<std::string> whatsapp(std::string_view phone, std::string_view text);

}  // namespace desktop
