/*
 * Checks the UTF-8 helpers against byte sequences chosen at the edges of the encoding. Strict
 * calls (is_valid_utf8, decode) refuse ill-formed input outright, while read_at, decode_replacing
 * and to_valid_utf8 go on past it and put U+FFFD in its place. The remaining tests cover white
 * space, trimming and cutting by scalar, where a multi-byte character must never be split.
 */
#include "domain/kernel/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace u = kernel::unicode;

TEST(Unicode, Validity) {
  struct Row {
    const char* name;
    std::string bytes;
    bool valid;
  };
  // The later rows place the odd byte by its offset, since it must be found wherever a fast ASCII
  // run stops. After 30 letters FF sits at offset 30, inside the fourth word (24 to 31); after 31
  // letters D8 is at offset 31 and B3 at 32, so the pair straddles two blocks. The NUL row passes
  // an explicit length because a plain literal would end at the NUL.
  const Row rows[] = {
      {"empty", "", true},
      {"ascii", "abc", true},
      {"arabic", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", true},
      {"max scalar", "\xF4\x8F\xBF\xBF", true},
      {"last before surrogates", "\xED\x9F\xBF", true},
      {"first after surrogates", "\xEE\x80\x80", true},
      {"nul", std::string("a\0b", 3), true},
      {"overlong slash 2", "\xC0\xAF", false},
      {"overlong 2 C1", "\xC1\xBF", false},
      {"overlong 3", "\xE0\x80\xAF", false},
      {"overlong 4", "\xF0\x80\x80\xAF", false},
      {"surrogate D800", "\xED\xA0\x80", false},
      {"surrogate DFFF", "\xED\xBF\xBF", false},
      {"above 10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"lone continuation", "\x80", false},
      {"truncated 2", "\xC3", false},
      {"truncated 3", "\xE2\x82", false},
      {"truncated 4", "\xF0\x9F\x98", false},
      {"bad continuation", "\xC3\x28", false},
      {"FF", "\xFF", false},
      // Past eight ASCII bytes, read a word at a time.
      {"arabic between words", "abcdefghij\xD8\xB3klmnopqrstu", true},
      {"sequence across a word's end", "abcdefg\xD8\xB3hijklmnop", true},
      {"FF after a word", "abcdefgh\xFF", false},
      {"continuation inside the second word", "abcdefghij\x80klmnop", false},
      {"truncated at the end of a word", "abcdefghijklmno\xE2", false},
      // Past 32 ASCII bytes, read four words at a time.
      {"FF in the fourth word", std::string(30, 'a') + "\xFF" + std::string(9, 'b'), false},
      {"sequence across the 32nd byte", std::string(31, 'a') + "\xD8\xB3" + std::string(40, 'b'), true},
      {"continuation in the second block", std::string(40, 'a') + "\x80" + std::string(30, 'b'), false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(u::is_valid_utf8(r.bytes), r.valid) << r.name;
    // The two functions must give the same verdict on each row, so a shortcut added to one cannot
    // accept bytes that the other refuses.
    EXPECT_EQ(u::decode(r.bytes).has_value(), r.valid) << r.name;
  }
}

TEST(Unicode, DecodeEncodeRoundTrip) {
  // The values sit where the encoded length changes: 0x7F takes one byte and 0x80 two, 0x7FF two
  // and 0x800 three, 0xFFFF three and 0x10000 four. The nine scalars come to 22 bytes, so a count
  // of bytes would fail the count_scalars check.
  const std::u32string scalars = {U'a', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF, 0x0633};
  const std::string bytes = u::encode(scalars);
  EXPECT_EQ(bytes,
            "a\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\xD8\xB3");
  EXPECT_EQ(u::decode(bytes), scalars);
  EXPECT_EQ(u::count_scalars(bytes), scalars.size());
  // Not a scalar value: written as the replacement character.
  std::string out;
  u::append_utf8(out, 0xD800);
  u::append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Unicode, ValidUtf8ReplacesEachIllFormedPartOnce) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A literal is split after an escape where the next letter could be a hex digit: without the
  // split, the b after \xFF would be read as part of the escape.
  const Case cases[] = {
      {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82" "x", r + "x"},    // truncated three-byte sequence: one replacement
      {"\xED\xA0\x80", r + r + r},  // a surrogate is not UTF-8
      {"\xC0\xAF", r + r},          // overlong
      {"\xF0\x9F\x98", r},          // cut at the end
  };
  for (const Case& c : cases) EXPECT_EQ(u::to_valid_utf8(c.in), c.out) << c.in;
}

TEST(Unicode, ReadAtTakesAMaximalPartOrOneByte) {
  struct Row {
    const char* name;
    std::string bytes;
    char32_t scalar;
    std::size_t maximal, each;  // bytes taken by each way of replacing
  };
  const Row rows[] = {
      {"ascii", "a\xFF", U'a', 1, 1},
      {"two bytes", "\xC3\xA9", 0xE9, 2, 2},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, 4},
      {"lone continuation", "\x80\x80", 0xFFFD, 1, 1},
      {"C0 leads nothing", "\xC0\xAF", 0xFFFD, 1, 1},
      {"truncated three", "\xE2\x82", 0xFFFD, 2, 1},
      {"truncated four, then a letter", "\xF0\x9F\x98" "A", 0xFFFD, 3, 1},
      {"second byte out of range: surrogate", "\xED\xA0\x80", 0xFFFD, 1, 1},
      {"second byte out of range: overlong", "\xE0\x9F\xBF", 0xFFFD, 1, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1, 1},
      {"F5", "\xF5\x80", 0xFFFD, 1, 1},
  };
  for (const auto& r : rows) {
    // After E2 82 the sequence could still have been completed, so the maximal way takes both
    // bytes as one fault while each_byte takes one. After ED, A0 is already out of range, so even
    // the maximal way stops at one byte.
    const u::Read maximal = u::read_at(r.bytes, 0);
    const u::Read each = u::read_at(r.bytes, 0, u::Replace::each_byte);
    EXPECT_EQ(maximal.scalar, r.scalar) << r.name;
    EXPECT_EQ(each.scalar, r.scalar) << r.name;
    // Validity is derived from the expected scalar, so a row with a well-formed U+FFFD as input
    // would not fit this table.
    EXPECT_EQ(maximal.valid, r.scalar != 0xFFFD) << r.name;
    EXPECT_EQ(maximal.length, r.maximal) << r.name;
    EXPECT_EQ(each.length, r.each) << r.name;
  }
  EXPECT_EQ(u::decode_replacing("\xE2\x82" "A", u::Replace::maximal_part), U"\uFFFDA");
  EXPECT_EQ(u::decode_replacing("\xE2\x82" "A", u::Replace::each_byte), U"\uFFFD\uFFFDA");
}

TEST(Unicode, WhiteSpaceProperty) {
  const char32_t ws[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                         0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                         0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  int count = 0;
  // The sweep also passes surrogates, so the function has to answer for any value up to 0x10FFFF.
  // A total of 25 together with the 25 listed hits below proves that nothing else is accepted.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (u::is_white_space(c)) ++count;
  }
  EXPECT_EQ(count, 25);
  for (char32_t c : ws) EXPECT_TRUE(u::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  // Look-alikes that are not White_Space.
  for (char32_t c : {char32_t{0x200B}, char32_t{0xFEFF}, char32_t{0x180E}, char32_t{0x1C}, char32_t{0x00}})
    EXPECT_FALSE(u::is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Unicode, Trim) {
  struct Row {
    std::string in, both, end;
  };
  const Row rows[] = {
      {"", "", ""},
      {"  ", "", ""},
      {" a b ", "a b", " a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x", "\xC2\xA0x"},
      {"\t\n\xE2\x80\xA8y\xC2\x85", "y", "\t\n\xE2\x80\xA8y"},
      {"\xE2\x80\x8Bz\xE2\x80\x8B", "\xE2\x80\x8Bz\xE2\x80\x8B", "\xE2\x80\x8Bz\xE2\x80\x8B"},  // ZWSP kept
  };
  for (const auto& r : rows) {
    EXPECT_EQ(u::trim_white_space(r.in), r.both) << r.in;
    EXPECT_EQ(u::trim_white_space_end(r.in), r.end) << r.in;
  }
}

TEST(Unicode, FirstScalars) {
  // One, two, four and one bytes: asking for 3 scalars must return 7 bytes, and asking for more
  // than the four present returns the whole string.
  const std::string s = "a\xD8\xB3\xF0\x9F\x98\x80z";  // a, seen, emoji, z
  EXPECT_EQ(u::first_scalars(s, 0), "");
  EXPECT_EQ(u::first_scalars(s, 1), "a");
  EXPECT_EQ(u::first_scalars(s, 2), "a\xD8\xB3");
  EXPECT_EQ(u::first_scalars(s, 3), "a\xD8\xB3\xF0\x9F\x98\x80");
  EXPECT_EQ(u::first_scalars(s, 4), s);
  EXPECT_EQ(u::first_scalars(s, 99), s);
  EXPECT_EQ(u::count_scalars(s), 4u);
}
