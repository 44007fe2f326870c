/*
 * Covers the EAN-13 functions: check digit, validity, bar pattern and in-store codes. Fixed codes
 * give known results, and the functions are also set against each other: check_digit completes the
 * codes that pattern draws, and what in_store returns has to pass is_valid.
 */
#include "domain/print/ean13.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ean13 = print::ean13;

TEST(Ean13, CheckDigitAndValidity) {
  struct Case {
    const char* text;
    std::optional<int> check;  // of the text as 12 digits
  };
  // Digits weigh 1 and 3 in turn from the left. For 400638133393 the sum is 89, and 1 brings it to
  // 90. Anything but exactly twelve digits, including a leading space, gives no check digit.
  const Case cases[] = {
      {"400638133393", 1},   {"590123412345", 7}, {"000000000000", 0},
      {"200000000001", 5},   {"40063813339", {}}, {"4006381333931", {}},
      {"40063813339a", {}},  {" 400638133393", {}}, {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ean13::check_digit(c.text), c.check) << c.text;
  }

  struct Valid {
    const char* code;
    bool valid;
  };
  const Valid codes[] = {
      {"4006381333931", true},  {"5901234123457", true},   {"4006381333932", false},
      {"400638133393", false},  {"40063813339311", false}, {"400638133393a", false},
      {"4006381333931 ", false}, {"", false},
  };
  for (const auto& c : codes) {
    EXPECT_EQ(ean13::is_valid(c.code), c.valid) << c.code;
    // pattern has to refuse exactly the codes that is_valid refuses, so a bad code never becomes
    // bars.
    EXPECT_EQ(ean13::pattern(c.code).has_value(), c.valid) << c.code;
  }
}

TEST(Ean13, PatternOfKnownCode) {
  // 4 -> parity LGLLGG over 006381, then 333931 in set R.
  const std::string expected = std::string("101") + "0001101" + "0100111" + "0101111" + "0111101" +
                               "0001001" + "0110011" + "01010" + "1000010" + "1000010" + "1000010" +
                               "1110100" + "1000010" + "1100110" + "101";
  EXPECT_EQ(ean13::pattern("4006381333931"), expected);
}

TEST(Ean13, PatternGuardsAndParityForEveryFirstDigit) {
  // One valid code per first digit: the left half's L/G choice carries it.
  const char* parity[] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                          "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
  for (int first = 0; first <= 9; ++first) {
    std::string code = std::to_string(first) + "12345678901";
    // The code has twelve digits at this point, which is why the check digit can be dereferenced
    // directly.
    code += static_cast<char>('0' + *ean13::check_digit(code));
    const auto bars = ean13::pattern(code);
    ASSERT_TRUE(bars) << code;
    // 3 guard modules, 6 x 7 for the left half, 5 in the centre, 6 x 7 for the right half and 3 at
    // the end make 95. The offsets below rely on this size.
    ASSERT_EQ(bars->size(), 95u) << code;
    EXPECT_EQ(bars->substr(0, 3), "101") << code;
    EXPECT_EQ(bars->substr(45, 5), "01010") << code;  // modules 46 to 50
    EXPECT_EQ(bars->substr(92, 3), "101") << code;
    for (int k = 0; k < 6; ++k) {
      // L symbols have an odd number of dark modules, G symbols an even one.
      const std::string symbol = bars->substr(3 + 7 * static_cast<std::size_t>(k), 7);
      int dark = 0;
      for (char m : symbol) dark += m == '1';
      EXPECT_EQ(dark % 2 == 1, parity[first][k] == 'L') << code << " symbol " << k;
    }
  }
}

TEST(Ean13, InStoreCodes) {
  struct Case {
    std::uint64_t n;
    std::optional<std::string> code;
  };
  // A code is the digit 2, the number padded to eleven digits, and the check digit: 42 becomes 2
  // 00000000042 8. Zero is refused, and so is 100,000,000,000, the first number with twelve
  // digits.
  const Case cases[] = {
      {1, "2000000000015"},
      {42, "2000000000428"},
      {99'999'999'999ULL, "2999999999991"},
      {0, std::nullopt},
      {100'000'000'000ULL, std::nullopt},
      {UINT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto code = ean13::in_store(c.n);
    EXPECT_EQ(code, c.code) << c.n;
    if (code) {
      EXPECT_TRUE(ean13::is_valid(*code)) << c.n;
    }
  }
}
