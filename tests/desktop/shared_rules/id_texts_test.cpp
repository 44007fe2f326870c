// Every reader and writer of id texts, side by side on the same inputs: the
// strict readers take only the lower-case hyphenated version-7 form, the
// relay's reader takes the four usual spellings of any UUID, and every
// writer gives the same 36 characters.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "desktop/cloud/orders.hpp"
#include "desktop/commands/common.hpp"
#include "desktop/dispatch/command_id.hpp"
#include "domain/kernel/ids.hpp"
#include "hub/outbox.hpp"
#include "hub/values.hpp"
#include "relay/ids.hpp"
#include "relay/sync_round.hpp"

namespace {

// The rows below vary this text by position: index 14 is the version digit (7), index 19 the
// variant digit (8), and 8, 13, 18 and 23 are the hyphens.
constexpr const char* kLower = "0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5";

// One input with the answers expected of both kinds of reader. A row with `strict` true has its
// own text in `loose` as well, since the relay's reader gives back unchanged what the strict ones
// take.
struct Row {
  const char* what;
  std::string text;
  bool strict;        // the strict readers take it (as itself)
  const char* loose;  // what the relay's reader makes of it; nullptr: refused
};

// Works on a copy and swaps one character for another, so the length stays as it was and a refusal
// is due to the character alone; `at` must lie inside the text.
std::string with(std::string text, std::size_t at, char c) {
  text[at] = c;
  return text;
}

const Row kRows[] = {
    {"lower case", kLower, true, kLower},
    {"upper case", "0190F1C2-3A4B-7C5D-8E6F-A0B1C2D3E4F5", false, kLower},
    {"one upper-case digit", with(kLower, 34, 'F'), false, kLower},
    {"version 4", with(kLower, 14, '4'), false, "0190f1c2-3a4b-4c5d-8e6f-a0b1c2d3e4f5"},
    {"version 8", with(kLower, 14, '8'), false, "0190f1c2-3a4b-8c5d-8e6f-a0b1c2d3e4f5"},
    {"version 0, all zero", "00000000-0000-0000-0000-000000000000", false, "00000000-0000-0000-0000-000000000000"},
    {"variant b", with(kLower, 19, 'b'), true, "0190f1c2-3a4b-7c5d-be6f-a0b1c2d3e4f5"},
    {"variant c", with(kLower, 19, 'c'), false, "0190f1c2-3a4b-7c5d-ce6f-a0b1c2d3e4f5"},
    {"variant 7", with(kLower, 19, '7'), false, "0190f1c2-3a4b-7c5d-7e6f-a0b1c2d3e4f5"},
    {"32 digits", "0190f1c23a4b7c5d8e6fa0b1c2d3e4f5", false, kLower},
    {"32 upper-case digits", "0190F1C23A4B7C5D8E6FA0B1C2D3E4F5", false, kLower},
    {"braces", "{0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5}", false, kLower},
    {"braces, upper case", "{0190F1C2-3A4B-7C5D-8E6F-A0B1C2D3E4F5}", false, kLower},
    {"braces around 32 digits", "{0190f1c23a4b7c5d8e6fa0b1c2d3e4f5}", false, nullptr},
    {"opening brace only", "{0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5", false, nullptr},
    {"urn", "urn:uuid:0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5", false, kLower},
    {"urn, upper-case digits", "urn:uuid:0190F1C2-3A4B-7C5D-8E6F-A0B1C2D3E4F5", false, kLower},
    {"urn in capitals", "URN:UUID:0190f1c2-3a4b-7c5d-8e6f-a0b1c2d3e4f5", false, nullptr},
    {"urn with 32 digits", "urn:uuid:0190f1c23a4b7c5d8e6fa0b1c2d3e4f5", false, nullptr},
    {"35 characters", std::string(kLower).substr(0, 35), false, nullptr},
    {"37 characters", std::string(kLower) + "0", false, nullptr},
    {"trailing space", std::string(kLower) + " ", false, nullptr},
    {"leading space", std::string(" ") + kLower, false, nullptr},
    {"31 digits", "0190f1c23a4b7c5d8e6fa0b1c2d3e4f", false, nullptr},
    {"33 digits", "0190f1c23a4b7c5d8e6fa0b1c2d3e4f55", false, nullptr},
    {"non-hex digit", with(kLower, 35, 'g'), false, nullptr},
    {"non-hex in 32 digits", "0190f1c23a4b7c5d8e6fa0b1c2d3e4fg", false, nullptr},
    {"hyphen moved", "0190f1c23-a4b-7c5d-8e6f-a0b1c2d3e4f5", false, nullptr},
    {"hyphen as a digit", with(kLower, 35, '-'), false, nullptr},
    {"digit for a hyphen", with(kLower, 8, '0'), false, nullptr},
    {"underscores", "0190f1c2_3a4b_7c5d_8e6f_a0b1c2d3e4f5", false, nullptr},
    {"a NUL byte", with(kLower, 0, '\0'), false, nullptr},
    {"a byte above 0x7f", with(kLower, 0, '\xe6'), false, nullptr},
    {"empty", "", false, nullptr},
};

TEST(IdTexts, TheStrictReadersTakeTheSameTexts) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    const auto kernel_id = kernel::ids::ProductId::parse(r.text);
    EXPECT_EQ(kernel_id.has_value(), r.strict);
    const auto desktop_id = desktop::parse_id(r.text);
    EXPECT_EQ(desktop_id.has_value(), r.strict);
    // An entry id's rest with a further ":" is hashed whatever it holds.
    const bool queued = r.text.find(':') == std::string::npos;
    // This reader sees the text behind a "command:" prefix. The urn rows bring a second colon, so
    // their result is not compared.
    const auto queue_id = hub::outbox_queue_id("command:" + r.text);
    if (queued) {
      EXPECT_EQ(queue_id.has_value(), r.strict);
    }
    const auto collection = desktop::collection_command(r.text);
    EXPECT_EQ(collection.has_value(), r.strict);
    if (!r.strict) {
      EXPECT_EQ(desktop_id, tl::unexpected("id " + r.text));
      EXPECT_EQ(collection, tl::unexpected("id " + r.text));
    } else if (kernel_id && desktop_id) {
      // Reading and then writing must return the input, and the readers must hold the same 16
      // bytes, not merely all succeed. The guard above keeps a failed expectation from
      // dereferencing an empty result.
      EXPECT_EQ(kernel_id->to_string(), r.text);
      EXPECT_EQ(desktop::id_text(*desktop_id), r.text);
      EXPECT_EQ(kernel_id->bytes(), *desktop_id);
      EXPECT_EQ(queue_id, std::optional(*desktop_id));
    }
  }
}

TEST(IdTexts, TheRelaysReaderTakesTheFourSpellingsOfAnyUuid) {
  const std::string served = *desktop::order_command(kLower);
  // Pins the derivation itself: the comparisons below set two results of order_command side by
  // side and would still hold if it began to serve other ids. The first twelve digits equal those
  // of the command id.
  EXPECT_EQ(served, "0190f1c2-3a4b-7fe8-bee8-fe87b5854cd9");
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    const auto canonical = relay::canonical_uuid(r.text);
    EXPECT_EQ(canonical, r.loose ? std::optional<std::string>(r.loose) : std::nullopt);
    const auto command = desktop::order_command(r.text);
    if (!r.loose) {
      // The error is the bare word "id", without the input that the strict readers quote. There is
      // no order id to look at after a refusal, hence the `continue`.
      EXPECT_EQ(command, tl::unexpected(std::string("id")));
      continue;
    }
    // Every spelling of one UUID serves one order.
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(*command, *desktop::order_command(r.loose));
    if (std::string_view(r.loose) == kLower) {
      EXPECT_EQ(*command, served);
    }
    // Whatever the version of the input, even the all-zero one, the derived id is itself in the
    // strict form.
    EXPECT_TRUE(desktop::parse_id(*command).has_value()) << *command;
  }
}

struct FixedClock final : desktop::Clock {
  int64_t ms = 0;
  int64_t now_unix_ms() override { return ms; }
};

// Hands out 0, 1, 2 and so on, carrying on from one call to the next, so the digits of an id show
// which random byte went where, however many calls fetched them.
struct Counting final : desktop::RandomSource {
  std::uint8_t next = 0;
  void fill(std::uint8_t* out, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) out[i] = next++;
  }
};

TEST(IdTexts, EveryWriterGivesTheSameText) {
  using Bytes = std::array<std::uint8_t, 16>;
  struct Case {
    Bytes bytes;
    const char* text;
  };
  Bytes counting{};
  // Gives 0x00, 0x11 and so on up to 15 * 0x11 = 0xFF: no two bytes are equal, so a swapped pair
  // would show in the text.
  for (std::size_t i = 0; i < 16; ++i) counting[i] = static_cast<std::uint8_t>(i * 0x11);
  Bytes zero{};
  Bytes ones;
  ones.fill(0xFF);
  const Case cases[] = {
      {counting, "00112233-4455-6677-8899-aabbccddeeff"},
      {zero, "00000000-0000-0000-0000-000000000000"},
      {ones, "ffffffff-ffff-ffff-ffff-ffffffffffff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hub::id_text(c.bytes), c.text);
    char out[hub::kIdTextSize];
    EXPECT_EQ(hub::write_id_text(c.bytes, out), c.text);
    EXPECT_EQ(desktop::id_text(c.bytes), c.text);
    EXPECT_EQ(relay::queue_id_text(c.bytes), c.text);
  }

  FixedClock clock;
  // These 48 bits of milliseconds fill the first twelve digits of the id, 01901234-5678.
  clock.ms = 0x0190'1234'5678;
  Counting random;
  desktop::CommandIds ids(clock, random);
  // Counter 0x0001 from the bytes 00 01; then the bytes 02..09, variant set.
  EXPECT_EQ(ids.next(), "01901234-5678-7001-8203-040506070809");
}

}  // namespace
