/*
 * Runs a manager's backup on request and builds the chat link that carries a message to a
 * customer's phone. The backup opens the books from their file path rather than taking a store
 * from the caller. The link is built in stages, separators stripped, number normalised, message
 * checked, and yields nothing as soon as the number or the text is unusable.
 */
#include "desktop/commands/housekeeping.hpp"

#include <algorithm>

#include "desktop/commands/backups.hpp"
#include "desktop/commands/common.hpp"
#include "domain/kernel/unicode.hpp"

namespace desktop {
namespace {

// Counted in Unicode scalars, not bytes: 2000 Arabic letters pass although they take 4000 bytes.
constexpr std::size_t kLongestMessage = 2000;

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

tl::expected<dto::BackupDto, std::string> backup_now(const std::filesystem::path& books_file,
                                                     const std::optional<Session>& session,
                                                     const std::filesystem::path& folder, std::int64_t now_ms,
                                                     bool demo_books) {
  if (auto refused = require_manager(session)) return tl::unexpected(std::move(*refused));
  auto books = hub::open_store(books_file);
  if (!books) return tl::unexpected(copy_failure(books.error()));
  return write_backup(*books, folder, now_ms, true, demo_books);
}

std::string strip_phone_separators(std::string_view phone) {
  std::string out;
  for (std::size_t i = 0; i < phone.size(); ++i) {
    const char c = phone[i];
    if (c == ' ' || c == '(' || c == ')' || c == '-' || c == '.') continue;
    // The no-break space is two bytes in UTF-8, so both are skipped together; a lone first byte is
    // kept and fails the digit check later.
    if (c == '\xC2' && i + 1 < phone.size() && phone[i + 1] == '\xA0') {
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

std::optional<std::string> whatsapp_phone(std::string_view phone) {
  std::string number = strip_phone_separators(phone);
  if (number.starts_with("+")) {
    number.erase(0, 1);
  } else if (number.starts_with("00")) {
    // Tested before the single 0: otherwise 00213550123456 would become 213213550123456, which
    // still passes the length check.
    number.erase(0, 2);
  } else if (number.starts_with("0")) {
    // So 0550 12 34 56 becomes 213550123456.
    number.replace(0, 1, "213");
  }
  // Drops a 0 kept after the prefix, as in +213 (0) 550 12 34 56.
  if (number.size() >= 4 && number.starts_with("2130")) number.replace(0, 4, "213");
  if (number.size() < 11 || number.size() > 15) return std::nullopt;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return number;
}

std::optional<std::string> whatsapp(std::string_view phone, std::string_view text) {
  auto number = whatsapp_phone(phone);
  if (!number) return std::nullopt;
  auto scalars = kernel::unicode::decode(text);
  if (!scalars || scalars->size() > kLongestMessage) return std::nullopt;
  // Also true for an empty text, which is therefore refused.
  const bool blank = std::all_of(scalars->begin(), scalars->end(), is_white_space);
  if (blank) return std::nullopt;
  return std::string(kChatBase) + *number + "?text=" + percent_encode(text);
}

}  // namespace desktop
