#include "domain/kernel/money.hpp"

#include <limits>

#include "domain/kernel/unicode.hpp"

namespace kernel::money {
namespace {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::size_t kMaxTextScalars = 64;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// acc = acc * 10 - digit, on the negative side so that INT64_MIN is reachable.
bool push_digit(std::int64_t& acc, int digit) {
  if (acc < kMin / 10) return false;
  acc *= 10;
  if (acc < kMin + digit) return false;
  acc -= digit;
  return true;
}

// Length of the group separator starting at s[i] (space, U+00A0, U+202F), or 0.
std::size_t group_separator_at(std::string_view s, std::size_t i) {
  if (s[i] == ' ') return 1;
  if (s.substr(i, 2) == "\xC2\xA0") return 2;
  if (s.substr(i, 3) == "\xE2\x80\xAF") return 3;
  return 0;
}

// Checks the integer part's grouping and appends its digits to `digits`
// (a buffer of at least 64 chars; the text is at most 64 scalar values).
bool read_integer_part(std::string_view s, char* digits, std::size_t& n) {
  n = 0;
  std::size_t groups = 0, group_len = 0, i = 0;
  bool first_ok = true;
  while (true) {
    const bool at_end = i == s.size();
    const std::size_t sep = at_end ? 0 : group_separator_at(s, i);
    if (at_end || sep != 0) {
      if (group_len == 0) return false;
      if (groups == 0)
        first_ok = group_len <= 3;
      else if (group_len != 3)
        return false;
      ++groups;
      group_len = 0;
      if (at_end) break;
      i += sep;
      continue;
    }
    if (!is_digit(s[i])) return false;
    digits[n++] = s[i];
    ++group_len;
    ++i;
  }
  return groups == 1 || first_ok;
}

// p / den finished by `rounding`: one rule for a product and a denominator
// held in 64 bits (the common case: a 64-bit division is several times
// cheaper) and for those that need 128. |r| < den, so 2|r| fits the unsigned
// type; r != 0 means |q| < |p|, so the step away from zero cannot overflow.
template <class Signed, class Unsigned>
tl::expected<Money, MoneyError> finish(Signed p, Signed den, Rounding rounding, Currency currency) {
  Signed q = p / den;
  const Signed r = p - q * den;
  switch (rounding) {
    case Rounding::exact:
      if (r != 0) return tl::unexpected(MoneyError::inexact);
      break;
    case Rounding::toward_zero:
      break;
    case Rounding::half_away_from_zero: {
      const Unsigned abs_r = r < 0 ? static_cast<Unsigned>(-r) : static_cast<Unsigned>(r);
      if (2 * abs_r >= static_cast<Unsigned>(den)) q += p > 0 ? 1 : -1;
      break;
    }
  }
  if constexpr (sizeof(Signed) > sizeof(std::int64_t)) {
    if (q < kMin || q > kMax) return tl::unexpected(MoneyError::overflow);
  }
  return Money{static_cast<std::int64_t>(q), currency};
}

}  // namespace

std::string_view to_word(Rounding r) {
  switch (r) {
    case Rounding::exact: return "exact";
    case Rounding::toward_zero: return "toward_zero";
    case Rounding::half_away_from_zero: return "half_away_from_zero";
  }
  return {};
}

std::optional<Rounding> rounding_from_word(std::string_view word) {
  if (word == "exact") return Rounding::exact;
  if (word == "toward_zero") return Rounding::toward_zero;
  if (word == "half_away_from_zero") return Rounding::half_away_from_zero;
  return std::nullopt;
}

tl::expected<Currency, MoneyError> Currency::make(std::string_view code, std::uint8_t exponent) {
  if (code.size() != 3 || exponent > 3) return tl::unexpected(MoneyError::invalid_currency);
  for (char c : code)
    if (c < 'A' || c > 'Z') return tl::unexpected(MoneyError::invalid_currency);
  return Currency({code[0], code[1], code[2]}, exponent);
}

tl::expected<Money, MoneyError> Money::parse(std::string_view text, Currency currency) {
  const auto bad = tl::unexpected(MoneyError::invalid_amount);
  // Cheap byte test first: a text of at most 64 bytes has at most 64 scalars.
  if (text.size() > kMaxTextScalars && unicode::count_scalars(text) > kMaxTextScalars) return bad;

  std::string_view s = text;
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);

  const auto sep = s.find_first_of(",.");
  const bool has_sep = sep != std::string_view::npos;
  const std::string_view integer = has_sep ? s.substr(0, sep) : s;
  const std::string_view fraction = has_sep ? s.substr(sep + 1) : std::string_view{};

  char digits[kMaxTextScalars * 4];
  std::size_t n_digits = 0;
  if (integer.empty() || integer.size() > sizeof digits || !read_integer_part(integer, digits, n_digits))
    return bad;
  if (n_digits > 1 && digits[0] == '0') return bad;
  if (fraction.size() > currency.exponent()) return bad;
  if (has_sep && fraction.empty()) return bad;
  for (char c : fraction)
    if (!is_digit(c)) return bad;

  std::int64_t acc = 0;
  const auto overflow = tl::unexpected(MoneyError::overflow);
  for (std::size_t k = 0; k < n_digits; ++k)
    if (!push_digit(acc, digits[k] - '0')) return overflow;
  for (char c : fraction)
    if (!push_digit(acc, c - '0')) return overflow;
  for (std::size_t k = fraction.size(); k < currency.exponent(); ++k)
    if (!push_digit(acc, 0)) return overflow;

  if (negative) {
    if (acc == 0) return bad;
    return Money{acc, currency};
  }
  if (acc == kMin) return overflow;
  return Money{-acc, currency};
}

std::string Money::to_decimal_string() const {
  char buf[32];
  char* const end = buf + sizeof buf;
  char* p = end;
  const bool negative = minor < 0;
  std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(minor) : static_cast<std::uint64_t>(minor);
  const unsigned e = currency.exponent();
  if (e > 0) {
    for (unsigned k = 0; k < e; ++k) {
      *--p = static_cast<char>('0' + mag % 10);
      mag /= 10;
    }
    *--p = '.';
  }
  do {
    *--p = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (negative) *--p = '-';
  return std::string(p, static_cast<std::size_t>(end - p));
}

tl::expected<Money, MoneyError> Money::mul_ratio(std::int64_t num, std::uint64_t den, Rounding rounding) const {
  if (den == 0) return tl::unexpected(MoneyError::zero_denominator);
  std::int64_t p64;
  if (den <= static_cast<std::uint64_t>(kMax) && !__builtin_mul_overflow(minor, num, &p64))
    return finish<std::int64_t, std::uint64_t>(p64, static_cast<std::int64_t>(den), rounding, currency);
  // den <= 2^64 - 1 fits the signed 128 bits.
  return finish<i128, u128>(static_cast<i128>(minor) * num, static_cast<i128>(den), rounding, currency);
}

tl::expected<Money, MoneyError> Money::times_qty(Qty qty, Rounding rounding) const {
  std::int64_t p64;
  if (!__builtin_mul_overflow(minor, qty.milli, &p64)) {
    return finish<std::int64_t, std::uint64_t>(p64, 1000, rounding, currency);
  }
  return finish<i128, u128>(static_cast<i128>(minor) * qty.milli, 1000, rounding, currency);
}

tl::expected<Money, MoneyError> Money::add(const Money& other) const {
  if (!(currency == other.currency)) return tl::unexpected(MoneyError::currency_mismatch);
  std::int64_t out;
  if (__builtin_add_overflow(minor, other.minor, &out)) return tl::unexpected(MoneyError::overflow);
  return Money{out, currency};
}

tl::expected<Money, MoneyError> Money::subtract(const Money& other) const {
  if (!(currency == other.currency)) return tl::unexpected(MoneyError::currency_mismatch);
  std::int64_t out;
  if (__builtin_sub_overflow(minor, other.minor, &out)) return tl::unexpected(MoneyError::overflow);
  return Money{out, currency};
}

}  // namespace kernel::money
