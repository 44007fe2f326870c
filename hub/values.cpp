/*
 * Turns ids, days, quantities, amounts and JSON into text, and cleans or checks typed text. The
 * text checks and clean_text share one decoder, next_scalar, which walks the bytes and reports
 * malformed ones as no character. Most other functions hand over to the kernel types and hold no
 * state.
 */
#include "hub/values.hpp"

#include <optional>

#include "domain/kernel/day.hpp"
#include "domain/kernel/ids.hpp"
#include "domain/kernel/unicode.hpp"

namespace hub {

namespace {

// The sign is written before the padding and does not count towards the width: 987 at width 4
// gives "0987", and -5 gives "-0005". Longer numbers are not cut.
void put_padded(std::string& out, std::int64_t value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out += '-';
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out += '0';
  out += digits;
}

// Decodes one scalar at `i` and moves past it; bytes that are not UTF-8 are
// skipped and give none.
std::optional<char32_t> next_scalar(std::string_view text, std::size_t& i) {
  const kernel::unicode::Read r = kernel::unicode::read_at(text, i);
  i += r.length;
  if (!r.valid) return std::nullopt;
  return r.scalar;
}

// Stops at the first match; an empty text gives false. Malformed bytes never reach the predicate.
template <class Pred>
bool any_scalar(std::string_view text, Pred pred) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (auto c = next_scalar(text, i); c && pred(*c)) return true;
  }
  return false;
}

}  // namespace

// By the formula in the header, 82800000 ms (23:00 UTC on 1970-01-01) already belongs to day 1.
std::int32_t day_of_ms(std::int64_t ms) { return kernel::day::business_day_of_ms(ms).number; }

std::string day_text(std::int32_t day) {
  const kernel::day::Ymd ymd = kernel::day::Day{day}.to_ymd();
  std::string out;
  put_padded(out, ymd.year, 4);
  out += '-';
  put_padded(out, ymd.month, 2);
  out += '-';
  put_padded(out, ymd.day, 2);
  return out;
}

std::string_view write_id_text(const std::array<std::uint8_t, 16>& bytes, char (&out)[kIdTextSize]) {
  return kernel::write_uuid_text(bytes, out);
}

std::string id_text(const std::array<std::uint8_t, 16>& bytes) { return kernel::uuid_text(bytes); }

std::string qty_text(kernel::Qty qty) { return qty.to_string(); }

nlohmann::json money_json(const kernel::money::Money& money) {
  nlohmann::json out = nlohmann::json::object();
  out["amount"] = money.to_decimal_string();
  out["currency"] = std::string(money.currency.code());
  return out;
}

std::string json_text(const nlohmann::json& value) {
  // Replace, never throw, on text that is not UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool has_control_chars(std::string_view text) { return any_scalar(text, kernel::unicode::is_control); }

bool has_hidden_chars(std::string_view text) { return any_scalar(text, kernel::unicode::is_hidden); }

std::string clean_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;  // white space seen since the last word
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const auto c = next_scalar(text, i);
    if (c && kernel::unicode::is_white_space(*c)) {
      gap = true;
      continue;
    }
    // The space is written only when a further word arrives, so blanks at either end vanish: "  a
    // b " gives "a b". Malformed bytes have no scalar and land here as part of a word.
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace hub
