#pragma once
// The text forms in which the store writes ids, days, quantities, amounts and
// JSON values (byte for byte: the journal's hashes and the relay rely on
// them), the business day of an instant, and the checks on posted free texts.
// None of these can fail.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "domain/kernel/qty.hpp"

namespace hub {

// Business day of an instant: floor((ms + 3600000) / 86400000), UTC+1 with no
// daylight saving; a day past the 32-bit range reads 2147483647.
std::int32_t day_of_ms(std::int64_t ms);

// "YYYY-MM-DD" of a day number (days since 1970-01-01), year padded to 4 digits.
std::string day_text(std::int32_t day);

// 8-4-4-4-12 lower-case hex of 16 bytes in byte order.
std::string id_text(const std::array<std::uint8_t, 16>& bytes);
// The same text written into `out`, for callers that format many ids; the
// view is of `out`.
inline constexpr std::size_t kIdTextSize = kernel::kUuidTextSize;
std::string_view write_id_text(const std::array<std::uint8_t, 16>& bytes, char (&out)[kIdTextSize]);

// The display text of a quantity ("1.5", "-2").
std::string qty_text(kernel::Qty qty);

// {"amount": "<decimal text>", "currency": "<code>"}, in that member order.
nlohmann::json money_json(const kernel::money::Money& money);

// Compact text of a JSON value, object members in ascending key order.
std::string json_text(const nlohmann::json& value);

// Any of U+0000..U+001F or U+007F..U+009F. Bytes that are not UTF-8 are
// looked at one by one and count as no character.
bool has_control_chars(std::string_view text);

// A control character, a bidirectional embedding, override or isolate
// (U+202A..U+202E, U+2066..U+2069), a zero-width or direction mark
// (U+200B..U+200F) or the byte-order mark U+FEFF.
bool has_hidden_chars(std::string_view text);

// Free texts of the stock and account modules (names, notes, labels, codes):
// the words between runs of White_Space joined by one U+0020, no space at
// either end; an all-blank text gives "". Nothing is cut: callers apply their
// own length limit, in scalar values, to the result. Bytes that are not UTF-8
// are kept as they are (as part of a word). Not kernel::clean_text, which
// trims, keeps inner runs and cuts at 120.
std::string clean_text(std::string_view text);

}  // namespace hub
