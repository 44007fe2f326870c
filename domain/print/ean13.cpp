/*
 * Checks and builds EAN-13 codes and draws their bar pattern. check_digit carries the rest:
 * is_valid compares against it, pattern refuses what is_valid refuses, and in_store appends its
 * result. The module tables are indexed by digit value, so a code must be proved all digits before
 * it reaches them.
 */
#include "domain/print/ean13.hpp"

#include <array>

namespace print::ean13 {
namespace {

// True for an empty text too, so callers also test the length.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Code set L, by digit; G is R read backwards, R is L with every module flipped.
constexpr std::array<const char*, 10> kSetL = {
    "0001101", "0011001", "0010011", "0111101", "0100011",
    "0110001", "0101111", "0111011", "0110111", "0001011"};
constexpr std::array<const char*, 10> kSetG = {
    "0100111", "0110011", "0011011", "0100001", "0011101",
    "0111001", "0000101", "0010001", "0001001", "0010111"};
constexpr std::array<const char*, 10> kSetR = {
    "1110010", "1100110", "1101100", "1000010", "1011100",
    "1001110", "1010000", "1000100", "1001000", "1110100"};

// Left-half code sets chosen by the first digit.
constexpr std::array<const char*, 10> kParity = {
    "LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
    "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

constexpr std::uint64_t kInStoreMax = 99'999'999'999ULL;

}  // namespace

std::optional<int> check_digit(std::string_view first12) {
  if (first12.size() != 12 || !all_digits(first12)) return std::nullopt;
  int sum = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    const int digit = first12[i] - '0';
    sum += (i % 2 == 1) ? 3 * digit : digit;
  }
  // The outer % 10 turns 10 into 0 when the sum is a multiple of ten.
  return (10 - sum % 10) % 10;
}

bool is_valid(std::string_view code) {
  if (code.size() != 13 || !all_digits(code)) return false;
  const auto check = check_digit(code.substr(0, 12));
  return check && *check == code[12] - '0';
}

std::optional<std::string> pattern(std::string_view code) {
  if (!is_valid(code)) return std::nullopt;
  std::string bars;
  // 3 guard modules, 6 x 7 left, 5 centre, 6 x 7 right and 3 guard make 95.
  bars.reserve(95);
  bars += "101";
  const char* parity = kParity[static_cast<std::size_t>(code[0] - '0')];
  for (std::size_t i = 1; i <= 6; ++i) {
    const auto digit = static_cast<std::size_t>(code[i] - '0');
    bars += parity[i - 1] == 'L' ? kSetL[digit] : kSetG[digit];
  }
  bars += "01010";
  for (std::size_t i = 7; i <= 12; ++i) {
    bars += kSetR[static_cast<std::size_t>(code[i] - '0')];
  }
  bars += "101";
  return bars;
}

std::optional<std::string> in_store(std::uint64_t n) {
  if (n == 0 || n > kInStoreMax) return std::nullopt;
  std::string code(12, '0');
  code[0] = '2';
  // Fills from the right. The bound on n leaves at most 11 digits, so the leading 2 at index 0 is
  // not overwritten. For n = 1 the text is 200000000001, its sum 2 + 3 x 1 = 5, and the check
  // digit 5.
  for (std::size_t i = 11; n > 0; --i) {
    code[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  code += static_cast<char>('0' + *check_digit(code));
  return code;
}

}  // namespace print::ean13
