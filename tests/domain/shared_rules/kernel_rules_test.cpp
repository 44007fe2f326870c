// The one hex table, FNV-1a, id text reading and writing, the business day,
// the rounding rule and the count of characters of the core, which every
// layer calls instead of writing its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "domain/kernel/day.hpp"
#include "domain/kernel/fnv.hpp"
#include "domain/kernel/hex.hpp"
#include "domain/kernel/ids.hpp"
#include "domain/kernel/money.hpp"
#include "domain/kernel/unicode.hpp"

namespace {

TEST(Hex, DigitsAndValuesOfEveryByte) {
  for (unsigned v = 0; v < 16; ++v) {
    EXPECT_EQ(kernel::hex::digit(v), "0123456789abcdef"[v]);
    EXPECT_EQ(kernel::hex::upper_digit(v), "0123456789ABCDEF"[v]);
    // Adding 0x30 leaves the low four bits as they are, so the caller need not mask a byte before
    // asking for its digit.
    EXPECT_EQ(kernel::hex::digit(v + 0x30), kernel::hex::digit(v)) << "only the low four bits count";
  }
  for (int c = 0; c < 256; ++c) {
    // From 128 up this is negative where char is signed, so the functions must not use the raw
    // character as a table index.
    const char ch = static_cast<char>(c);
    const int lower = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    // Adds the capitals and falls back to the lower-case rule for the rest, so '7' is 7 in both,
    // while 'B' is 11 here and -1 there.
    const int upper = c >= 'A' && c <= 'F' ? c - 'A' + 10 : lower;
    EXPECT_EQ(kernel::hex::value(ch), lower) << c;
    EXPECT_EQ(kernel::hex::value_any_case(ch), upper) << c;
  }
}

TEST(Hex, TextsOfBytes) {
  const std::vector<std::uint8_t> bytes = {0x00, 0xff, 0x10, 0xa5};
  EXPECT_EQ(kernel::hex::text(bytes), "00ff10a5");
  EXPECT_EQ(kernel::hex::text({}), "");
  // The text already present has to survive, because both functions append to it.
  std::string out = "%";
  kernel::hex::append_upper(out, 0xa5);
  kernel::hex::append(out, 0x0b);
  EXPECT_EQ(out, "%A50b");
  // The width is fixed at sixteen digits, so leading zeros are kept.
  EXPECT_EQ(kernel::hex::text64(0), "0000000000000000");
  EXPECT_EQ(kernel::hex::text64(0x0123456789abcdefULL), "0123456789abcdef");
  EXPECT_EQ(kernel::hex::text64(UINT64_MAX), "ffffffffffffffff");
}

TEST(Fnv1a64, StandardValuesWholeOrInPieces) {
  struct Case {
    std::string text;
    std::uint64_t h;
  };
  // Published FNV-1a test values; the one for the empty text is the algorithm's starting state.
  const Case cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"foobar", 0x85944171f73967e8ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kernel::fnv1a64(c.text), c.h) << c.text;
    kernel::Fnv1a64 pieces;
    // Feeding one byte at a time must give the same hash as the whole text, so callers may split
    // input anywhere.
    for (const char ch : c.text) pieces.add(&ch, 1);
    EXPECT_EQ(pieces.value(), c.h) << c.text;
  }
  kernel::Fnv1a64 number;
  // A number is hashed from its most significant byte down, which makes the result independent of
  // the machine's byte order.
  number.add_u64(0x666f6f6261720000ULL);  // "foobar" and two zero bytes, most significant first
  kernel::Fnv1a64 text;
  // The length is given explicitly, as the zero bytes would otherwise end the text at six.
  text.add(std::string_view("foobar\0\0", 8));
  EXPECT_EQ(number.value(), text.value());
  // The constructor argument is the state to start from, and with no bytes added it comes back
  // unchanged.
  EXPECT_EQ(kernel::Fnv1a64(7).value(), 7u);
}

TEST(UuidTexts, DigitsInEitherLayoutAndCase) {
  struct Case {
    const char* text;
    bool hyphens, any_case;
    bool reads;
  };
  // The hyphens flag demands a layout, it does not merely permit one: 32 bare digits fail when it
  // is true, and a hyphenated text fails when it is false. Upper case needs any_case. A stray 'g'
  // or a '+' in place of a hyphen is refused.
  const Case cases[] = {
      {"0190f1c2-3a4b-4c5d-ce6f-a0b1c2d3e4f5", true, false, true},  // any version and variant
      {"0190F1C2-3A4B-7C5D-8E6F-A0B1C2D3E4F5", true, false, false},
      {"0190F1C2-3A4B-7C5D-8E6F-A0B1C2D3E4F5", true, true, true},
      {"0190f1c23a4b7c5d8e6fa0b1c2d3e4f5", false, false, true},
      {"0190f1c23a4b7c5d8e6fa0b1c2d3e4f5", true, true, false},
      {"0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5", false, true, false},
      {"0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4g5", true, true, false},
      {"0190f1c2+3a4b-7c5d-8e6f-a0b1c2d3e4f5", true, true, false},
  };
  for (const Case& c : cases) {
    const auto bytes = kernel::read_uuid_digits(c.text, c.hyphens, c.any_case);
    EXPECT_EQ(bytes.has_value(), c.reads) << c.text;
    if (bytes) {
      EXPECT_EQ((*bytes)[0], 0x01) << c.text;
      EXPECT_EQ((*bytes)[15], 0xf5) << c.text;
    }
  }
  // Read from capitals and written in lower case. This id has version 7 and a matching variant, so
  // parse_uuid7 accepts it further down; the first row's id, with version 4, is good for the digit
  // reader alone.
  const auto id = *kernel::read_uuid_digits("0190F1C2-3A4B-7C5D-8E6F-A0B1C2D3E4F5", true, true);
  char out[kernel::kUuidTextSize];
  EXPECT_EQ(kernel::write_uuid_text(id, out), "0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5");
  EXPECT_EQ(kernel::parse_uuid7(kernel::uuid_text(id)), id);
}

TEST(UuidTexts, AHashLaidIntoAVersion7Id) {
  kernel::UuidBytes time{};
  // Bytes a0 to af are all different, so the result shows which of them survive: the first six do,
  // the other ten are replaced.
  for (std::size_t i = 0; i < 16; ++i) time[i] = static_cast<std::uint8_t>(0xa0 + i);
  const auto id = kernel::uuid7_with_hash(time, 0x0123456789abcdefULL);
  // Six bytes of time, 0x70 | 0x1, h1, 0x80 | (0x45 & 0x3f), then h1 to h7.
  EXPECT_EQ(kernel::uuid_text(id), "a0a1a2a3-a4a5-7123-8523-456789abcdef");
  // A hash of all ones, like one of all zeros, must not spill into the version and variant bits:
  // byte 6 stays within 70 to 7f and byte 8 within 80 to bf.
  EXPECT_TRUE(kernel::is_uuid7(kernel::uuid7_with_hash(time, UINT64_MAX)));
  EXPECT_TRUE(kernel::is_uuid7(kernel::uuid7_with_hash(time, 0)));
}

TEST(BusinessDay, AtUtcPlusOneWithFloorDivision) {
  constexpr std::int64_t kHour = 3'600'000;
  constexpr std::int64_t kDay = 24 * kHour;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* what;
    std::int64_t ms;
    std::int64_t day;
    std::int64_t ms_of_day;
  };
  // The business day begins at 23:00 UTC. One millisecond before 23:00 on 1969-12-31 is -1 after
  // the one-hour shift, which floor division puts in day -1 at its last millisecond; truncation
  // would give day 0. At kMax the shift cannot simply be added first, as the sum would overflow:
  // 25,975,807 ms into the day plus 3,600,000 gives the 29,575,807 expected.
  const Case cases[] = {
      {"the epoch is 01:00 at UTC+1", 0, 0, kHour},
      {"22:59:59.999 UTC", 23 * kHour - 1, 0, kDay - 1},
      {"23:00 UTC is the next day", 23 * kHour, 1, 0},
      {"one millisecond before the epoch", -1, 0, kHour - 1},
      {"23:00 UTC of 1969-12-31", -kHour, 0, 0},
      {"one millisecond before that", -kHour - 1, -1, kDay - 1},
      {"a whole day before the epoch", -kDay, -1, kHour},
      {"two days and an hour before", -2 * kDay - kHour, -2, 0},
      {"2025-12-31 23:00 UTC", 1'767'222'000'000, 20454, 0},
      {"the last instant", kMax, 106'751'991'167, 29'575'807},
      {"the first instant", kMin, -106'751'991'168, 64'024'192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kernel::day::BusinessTime at = kernel::day::business_time(c.ms);
    EXPECT_EQ(at.day, c.day);
    EXPECT_EQ(at.ms_of_day, c.ms_of_day);
    // Day numbers are stored in 32 bits. A day outside that range becomes INT32_MAX on either
    // side, so the far past also yields the largest number, not the smallest.
    const bool in_range = c.day >= INT32_MIN && c.day <= INT32_MAX;
    EXPECT_EQ(kernel::day::business_day_of_ms(c.ms).number, in_range ? c.day : INT32_MAX);
    // Division to seconds is lossless just for whole seconds. The two extreme instants are skipped
    // by this test too, so c.day can be compared as it stands.
    if (c.ms % 1000 == 0) {
      EXPECT_EQ(kernel::day::business_day_of_secs(c.ms / 1000).number, c.day);
    }
  }
  // In these rows the ms field holds seconds and ms_of_day is unused. Day INT32_MAX is both a real
  // day number and the answer for anything out of range, so the two cannot be told apart from the
  // result. One second before the first representable day jumps to INT32_MAX.
  const Case secs[] = {
      {"seconds: 22:59:59 UTC", 82'799, 0, 0},
      {"seconds: 23:00 UTC", 82'800, 1, 0},
      {"seconds: one before the epoch", -1, 0, 0},
      {"seconds: one before 23:00 UTC of 1969-12-31", -3'601, -1, 0},
      {"seconds: the last day of the 32-bit range", std::int64_t{INT32_MAX} * 86'400 - 3'601, INT32_MAX - 1, 0},
      {"seconds: past it", std::int64_t{INT32_MAX} * 86'400 - 3'600, INT32_MAX, 0},
      {"seconds: the first day of the 32-bit range", std::int64_t{INT32_MIN} * 86'400 - 3'600, INT32_MIN, 0},
      {"seconds: before it", std::int64_t{INT32_MIN} * 86'400 - 3'601, INT32_MAX, 0},
      {"seconds: the last instant", kMax, INT32_MAX, 0},
      {"seconds: the first instant", kMin, INT32_MAX, 0},
  };
  for (const Case& c : secs) EXPECT_EQ(kernel::day::business_day_of_secs(c.ms).number, c.day) << c.what;
}

// A product or a denominator beyond 64 bits takes the wide division; the
// half-way rule is the same there as on the common narrow path, on either
// side of zero: each row is checked for the amount and for its negation.
TEST(Rounding, HalfWayTheSameOnTheWidePath) {
  using kernel::money::Money;
  using kernel::money::Rounding;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::uint64_t kDenMax = std::numeric_limits<std::uint64_t>::max();
  const auto dzd = *kernel::money::Currency::make("DZD", 2);
  struct Case {
    const char* what;
    std::int64_t minor;
    std::int64_t num;   // for times_qty: the quantity in thousandths
    std::uint64_t den;  // 0: times_qty (den 1000)
    std::int64_t toward_zero;
    std::int64_t half_away;
  };
  // The labels give the fraction left after division. 7 x 3 / 6 is 3.5, so 3 or 4. kMax x 3 / 6 is
  // kMax / 2, also a half, but its product needs more than 64 bits. kDenMax - 1 is exactly twice
  // kMax, which makes a true half; kDenMax falls just below it and kDenMax - 3 just above. The
  // large quantity rows end in 2999, and 2999 x 501 ends in 499, which leaves .499.
  const Case cases[] = {
      {"narrow, .33", 7, 2, 6, 2, 2},
      {"narrow, .5", 7, 3, 6, 3, 4},
      {"narrow, .67", 7, 4, 6, 4, 5},
      {"wide product, .33", kMax, 2, 6, 3074457345618258602, 3074457345618258602},
      {"wide product, .5", kMax, 3, 6, 4611686018427387903, 4611686018427387904},
      {"wide product, .67", kMax, 4, 6, 6148914691236517204, 6148914691236517205},
      {"wide denominator, just below .5", kMax, 1, kDenMax, 0, 0},
      {"wide denominator, .5", kMax, 1, kDenMax - 1, 0, 1},
      {"wide denominator, just above .5", kMax, 1, kDenMax - 3, 0, 1},
      {"narrow quantity, .5", 7, 500, 0, 3, 4},
      {"wide quantity, .499", 9223372036854772999, 501, 0, 4620909390464241272, 4620909390464241272},
      {"wide quantity, .5", kMax, 500, 0, 4611686018427387903, 4611686018427387904},
      {"wide quantity, .501", 9223372036854772999, 499, 0, 4602462646390531726, 4602462646390531727},
  };
  for (const Case& c : cases) {
    // Negating both amount and expectation shows that rounding is symmetric: -3.5 goes to -3
    // toward zero and to -4 away from it.
    for (const std::int64_t sign : {1, -1}) {
      SCOPED_TRACE(std::string(c.what) + (sign < 0 ? ", negated" : ""));
      const Money amount{sign * c.minor, dzd};
      const auto scaled = [&](Rounding rounding) {
        // A denominator of 0 is the row's marker for times_qty and is not passed to mul_ratio.
        return c.den == 0 ? amount.times_qty(kernel::Qty{c.num}, rounding) : amount.mul_ratio(c.num, c.den, rounding);
      };
      const auto toward_zero = scaled(Rounding::toward_zero);
      const auto half_away = scaled(Rounding::half_away_from_zero);
      ASSERT_TRUE(toward_zero && half_away);
      EXPECT_EQ(toward_zero->minor, sign * c.toward_zero);
      EXPECT_EQ(half_away->minor, sign * c.half_away);
      // No row divides evenly, so exact rounding has to refuse each of them. A new row with a
      // whole result would need its own check.
      EXPECT_EQ(scaled(Rounding::exact).error(), kernel::money::MoneyError::inexact);
    }
  }
}

// Characters, not bytes, wherever a length is limited. A text that is not
// UTF-8 still gets a count: every byte that does not continue a sequence
// counts one, so a stray continuation byte counts none.
TEST(ScalarCount, CharactersOfValidTextAndWhatOtherBytesCount) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t count;
  };
  // A byte of the form 10xxxxxx continues a sequence and counts nothing, so "ab\x80" is 2. A lead
  // byte counts one even when its sequence is cut short, and 0xff and 0xfe, which are not of that
  // form, count one each. In the four-byte row the escape takes exactly eight digits, so the final
  // 'a' is a character of its own.
  const Case cases[] = {
      {"empty", "", 0},
      {"ASCII", "Casier", 6},
      {"Arabic, two bytes each", "\u0635\u0646\u062f\u0648\u0642", 5},
      {"three bytes", "\u20ac\u202f", 2},
      {"four bytes", "\U0001F600a", 2},
      {"a stray continuation byte", "ab\x80", 2},
      {"a sequence cut short", "a\xd8", 2},
      {"a lead byte that never starts one", "\xff\xfe", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(kernel::unicode::count_scalars(c.text), c.count) << c.what;
}

}  // namespace
