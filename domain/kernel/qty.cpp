/*
 * Converts quantities between text and a signed count of thousandths. Parsing trims and splits the
 * text, checks its digits, then feeds them to one accumulator that runs below zero, padding to
 * three decimals before the sign is settled. Printing goes the other way, filling a buffer from
 * its end.
 */
#include "domain/kernel/qty.hpp"

#include <limits>

#include "domain/kernel/unicode.hpp"

namespace kernel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// acc = acc * 10 - digit, on the negative side so that INT64_MIN is reachable.
bool push_digit(std::int64_t& acc, int digit) {
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  // Dividing truncates toward zero, so an accumulator that passes can be multiplied by ten without
  // overflow; the second test then covers the digit.
  if (acc < min / 10) return false;
  acc *= 10;
  if (acc < min + digit) return false;
  acc -= digit;
  return true;
}

}  // namespace

std::optional<Qty> Qty::parse(std::string_view text) {
  std::string_view s = unicode::trim_white_space(text);
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  std::string_view integer = s, fraction;
  const auto sep = s.find_first_of(",.");
  if (sep != std::string_view::npos) {
    integer = s.substr(0, sep);
    fraction = s.substr(sep + 1);
  }
  if (fraction.size() > 3) return std::nullopt;
  // Rejects "", "-" and ".", while "5." and ".5" pass with one side empty.
  if (integer.empty() && fraction.empty()) return std::nullopt;
  for (char c : integer)
    if (!is_digit(c)) return std::nullopt;
  for (char c : fraction)
    if (!is_digit(c)) return std::nullopt;

  std::int64_t acc = 0;
  for (char c : integer)
    if (!push_digit(acc, c - '0')) return std::nullopt;
  for (char c : fraction)
    if (!push_digit(acc, c - '0')) return std::nullopt;
  // Scales to thousandths: "1.5" pushes 1 and 5, then two zeros, giving -1500 and finally 1500.
  for (std::size_t k = fraction.size(); k < 3; ++k)
    if (!push_digit(acc, 0)) return std::nullopt;

  if (negative) return Qty{acc};
  // The lowest value has no positive counterpart, so negating it would overflow.
  if (acc == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return Qty{-acc};
}

std::string Qty::to_string() const {
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  const bool negative = milli < 0;
  // Magnitude as unsigned so that INT64_MIN prints.
  std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(milli) : static_cast<std::uint64_t>(milli);
  auto frac = static_cast<unsigned>(mag % 1000);
  mag /= 1000;
  if (frac != 0) {
    int digits = 3;
    // Drops trailing zeros but keeps the width: 50 becomes 5 with two digits, printed as "05".
    while (frac % 10 == 0) {
      frac /= 10;
      --digits;
    }
    for (int k = 0; k < digits; ++k) {
      *--p = static_cast<char>('0' + frac % 10);
      frac /= 10;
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

}  // namespace kernel
