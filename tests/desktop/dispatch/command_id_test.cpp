/*
 * Checks that command ids are well-formed version 7 UUIDs whose text sorts in the order they were
 * drawn. The generator takes its clock and random source from outside, so the tests set the time
 * before each id and fix where the counter starts, which makes a backward clock or a full counter
 * repeatable. The last test uses the system sources and draws its ids through the dispatcher.
 */
#include "desktop/dispatch/command_id.hpp"

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct FakeClock final : desktop::Clock {
  int64_t ms = 0;
  int64_t now_unix_ms() override { return ms; }
};

// Repeats one byte value, so ids differ only where the generator counts.
struct FakeRandom final : desktop::RandomSource {
  uint8_t byte = 0;
  void fill(uint8_t* out, std::size_t size) override { std::memset(out, byte, size); }
};

// The third group must start with the version digit 7 and the fourth with a variant digit from 8
// to b. Hex is lower case only, which keeps text order equal to numeric order.
const std::regex kV7("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

// The 48-bit millisecond time is the first 12 hex digits; the dash at index 8 is skipped.
std::string time_hex(const std::string& id) { return id.substr(0, 8) + id.substr(9, 4); }

TEST(CommandIds, FormAndTimeField) {
  FakeClock clock;
  FakeRandom random;
  clock.ms = 0x0190'1234'5678;
  for (uint8_t b : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x5A}}) {
    random.byte = b;
    desktop::CommandIds ids(clock, random);
    const std::string id = ids.next();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_TRUE(std::regex_match(id, kV7)) << id;
    EXPECT_EQ(time_hex(id), "019012345678") << id;
  }
}

TEST(CommandIds, KeepIncreasingWhateverTheClockDoes) {
  struct Row {
    const char* what;
    std::vector<int64_t> clock;  // clock reading before each id
  };
  std::vector<int64_t> frozen(5000, 1'700'000'000'000);  // overflows the counter
  const Row rows[] = {
      {"same millisecond", frozen},
      {"clock steps back", {1'700'000'000'500, 1'700'000'000'400, 1'700'000'000'000, 1'700'000'000'501}},
      {"advancing", {1, 2, 3, 1'700'000'000'000}},
      {"before 1970", {-5, -5, 0}},
  };
  for (const Row& r : rows) {
    FakeClock clock;
    FakeRandom random;
    random.byte = 0xFF;  // counter starts at its highest start value
    desktop::CommandIds ids(clock, random);
    // The empty string sorts before any id, so the first comparison passes.
    std::string prev;
    for (int64_t t : r.clock) {
      clock.ms = t;
      const std::string id = ids.next();
      ASSERT_TRUE(std::regex_match(id, kV7)) << r.what << " " << id;
      ASSERT_LT(prev, id) << r.what;
      prev = id;
    }
  }
}

TEST(CommandIds, CounterOverflowBorrowsTheNextMillisecond) {
  FakeClock clock;
  FakeRandom random;
  random.byte = 0xFF;  // counter starts at 0x7FF: 2049 ids fit in the millisecond
  clock.ms = 1000;
  desktop::CommandIds ids(clock, random);
  std::string id;
  for (int i = 0; i < 2049; ++i) id = ids.next();
  // 1000 is 0x3e8. From 0x7FF to 0xFFF there are 2049 counter values, so the last id reads 7fff:
  // the version digit, then the full counter. The next id carries 0x3e9 although the clock still
  // reads 1000.
  EXPECT_EQ(time_hex(id), "0000000003e8");
  EXPECT_EQ(id.substr(14, 4), "7fff");
  id = ids.next();
  EXPECT_EQ(time_hex(id), "0000000003e9");
}

TEST(CommandIds, AnswersThroughTheDispatcherWithoutState) {
  desktop::Dispatcher d;
  desktop::CommandIds ids(desktop::system_clock(), desktop::system_random());
  desktop::add_new_command_id(d, ids);
  std::vector<std::string> got;
  for (int i = 0; i < 2; ++i) {
    desktop::answer_call(d, "new_command_id", nlohmann::json(), false, [&](bool ok, std::string text) {
      EXPECT_TRUE(ok);
      // The answer arrives as JSON text, so it is parsed to take the quotes off the id.
      got.push_back(nlohmann::json::parse(text).get<std::string>());
    });
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(std::regex_match(got[0], kV7)) << got[0];
  EXPECT_LT(got[0], got[1]);
}

}  // namespace
