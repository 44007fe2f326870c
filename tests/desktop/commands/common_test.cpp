// Identifier texts, derived ids, business days and the guards.
#include <gtest/gtest.h>

#include "desktop/commands/common.hpp"

namespace desktop {
namespace {

// Checks the small helpers the commands share, table by table and without any books: id texts, ids
// derived from a command, days at UTC+1, day texts and the session guards. Reading and writing are
// checked as a pair, since a text that reads must be written back unchanged. The derived ids are
// then tested through those same id functions, once by their properties and once against a hash
// worked out in the test.
TEST(IdText, ReadsOnlyLowerCaseVersionSevenTexts) {
  struct Row {
    const char* text;
    bool reads;
  };
  const Row rows[] = {
      {"0190aaaa-bbbb-7ccc-8ddd-eeeeffff0000", true},
      {"0190aaaa-bbbb-7ccc-bddd-eeeeffff0000", true},
      {"0190AAAA-bbbb-7ccc-8ddd-eeeeffff0000", false},   // capitals
      {"0190aaaa-bbbb-8ccc-8ddd-eeeeffff0000", false},   // version 8
      {"0190aaaa-bbbb-4ccc-8ddd-eeeeffff0000", false},   // version 4
      {"0190aaaa-bbbb-7ccc-cddd-eeeeffff0000", false},   // variant bits 11
      {"0190aaaa-bbbb-7ccc-7ddd-eeeeffff0000", false},   // variant bits 01
      {"0190aaaabbbb-7ccc-8ddd-eeeeffff0000-", false},   // hyphens misplaced
      {"{190aaaa-bbbb-7ccc-8ddd-eeeeffff0000", false},   // brace
      {"0190aaaa-bbbb-7ccc-8ddd-eeeeffff000", false},    // short
      {"0190aaaa-bbbb-7ccc-8ddd-eeeeffff00000", false},  // long
      {"", false},
  };
  for (const Row& r : rows) {
    auto id = parse_id(r.text);
    EXPECT_EQ(id.has_value(), r.reads) << r.text;
    if (id) {
      EXPECT_EQ(id_text(*id), r.text);
    } else {
      // The refused text is repeated as it was given, so the empty one leaves just "id " with its
      // trailing space.
      EXPECT_EQ(id.error(), std::string("id ") + r.text);
    }
  }
}

TEST(DerivedId, IsStableKeepsTheTimeStampAndReadsBack) {
  const auto command = *parse_id("0190aaaa-bbbb-7ccc-8ddd-eeeeffff0000");
  const std::string first = derived_id(command, 0);
  const std::string line = derived_id(command, 1);
  EXPECT_EQ(first, derived_id(command, 0));
  EXPECT_TRUE(parse_id(first).has_value());
  EXPECT_TRUE(parse_id(line).has_value());
  EXPECT_EQ(first.substr(0, 13), "0190aaaa-bbbb");  // bytes 0 to 5
  EXPECT_EQ(line.substr(0, 13), "0190aaaa-bbbb");
  // From character 14 on, past the shared time stamp, the index must make a difference.
  EXPECT_NE(first.substr(14), line.substr(14));
  // Byte 7 and byte 9 both carry the hash's second byte.
  EXPECT_EQ(first.substr(16, 2), first.substr(21, 2));
}

TEST(DerivedId, FollowsTheFnvLayoutExactly) {
  // FNV-1a 64 over 16 zero-ish bytes and the index, laid out by hand.
  IdBytes command{};
  command[6] = 0x70;
  command[8] = 0x80;
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::uint8_t b : command) h = (h ^ b) * 0x100000001b3ULL;
  // The index is hashed as eight bytes, highest first: seven zeros, then 5. A zero byte still
  // multiplies the hash, so these rounds cannot be left out.
  for (int i = 0; i < 7; ++i) h = (h ^ 0) * 0x100000001b3ULL;
  h = (h ^ 5) * 0x100000001b3ULL;
  auto hb = [&](int i) { return static_cast<std::uint8_t>(h >> (56 - 8 * i)); };
  IdBytes want{};
  // The high half keeps the version 7; only the low four bits come from the hash.
  want[6] = static_cast<std::uint8_t>(0x70 | (hb(0) & 0x0F));
  want[7] = hb(1);
  // The top two bits stay 10, the variant parse_id asks for, and six bits come from the hash.
  want[8] = static_cast<std::uint8_t>(0x80 | (hb(2) & 0x3F));
  for (int i = 9; i < 16; ++i) want[static_cast<std::size_t>(i)] = hb(i - 8);
  EXPECT_EQ(derived_id(command, 5), id_text(want));
}

// The day is the floor of (seconds + 3600) / 86400: 82799 gives 86399 and day 0, 82800 gives 86400
// and day 1. Before 1970 it rounds down, so -3601 is day -1. Both extremes of the input give
// INT32_MAX.
TEST(LocalDay, CountsDaysAtUtcPlusOne) {
  const std::pair<std::int64_t, std::int32_t> rows[] = {
      {-1, 0},       {0, 0},           {82799, 0},          {82800, 1},
      {-3601, -1},   {-3600, 0},       {INT64_MAX, INT32_MAX}, {INT64_MIN, INT32_MAX},
      {1767222000, 20454},  // 2025-12-31 23:00 UTC is 2026-01-01 at UTC+1
  };
  for (auto [secs, day] : rows) EXPECT_EQ(local_day(secs).number, day) << secs;
}

// A leading blank or plus sign is refused although many number readers would take it, and so are
// year 0 and days the month does not have.
TEST(DayText, ReadsOnlyTheExactForm) {
  const std::pair<const char*, bool> rows[] = {
      {"2024-02-29", true}, {"2023-02-29", false}, {"2024-02-30", false}, {"2024-2-05", false},
      {" 2024-02-05", false}, {"2024/02/05", false}, {"0000-01-01", false}, {"9999-12-31", true},
      {"2024-13-01", false}, {"2024-00-10", false}, {"+024-01-01", false},
  };
  for (auto [text, reads] : rows) {
    auto day = parse_day(text);
    EXPECT_EQ(day.has_value(), reads) << text;
    if (day) {
      EXPECT_EQ(day_text(*day), text);
    }
  }
  EXPECT_EQ(day_text(kernel::day::Day{0}), "1970-01-01");
}

TEST(Guards, AnswerLoginThenNotAllowed) {
  const std::optional<Session> none;
  const auto as = [](const char* role) { return std::optional<Session>(Session{"u", "n", role}); };
  struct Row {
    std::optional<Session> session;
    Refusal any, manager, owner;
  };
  // An empty refusal means allowed. Roles are matched by exact case: "Owner" has a session but no
  // more rights than a cashier.
  const Row rows[] = {
      {none, "login", "login", "login"},
      {as("owner"), {}, {}, {}},
      {as("manager"), {}, {}, "not_allowed"},
      {as("cashier"), {}, "not_allowed", "not_allowed"},
      {as("Owner"), {}, "not_allowed", "not_allowed"},
  };
  for (const Row& r : rows) {
    const std::string who = r.session ? r.session->role : "none";
    EXPECT_EQ(require_session(r.session), r.any) << who;
    EXPECT_EQ(require_manager(r.session), r.manager) << who;
    EXPECT_EQ(require_owner(r.session), r.owner) << who;
  }
}

}  // namespace
}  // namespace desktop
