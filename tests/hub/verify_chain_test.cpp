// Verification of a chain long enough that its hashes are checked in several
// batches: the first break wins wherever the breaks fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "domain/kernel/hex.hpp"
#include "hub/digest.hpp"
#include "hub/verify.hpp"
#include "tests/hub/journal_fixture.hpp"

namespace hub::journal {
namespace {

using testing::exec;
using testing::text_of;

// Long enough for breaks such as those at 5,000 and 9,000 to fall in different batches.
constexpr int kLines = 10'000;

// Builds one long intact chain, then takes away the triggers that guard it so tests can edit its
// lines.
class LongChainTest : public testing::JournalBooks {
 protected:
  void SetUp() override {
    JournalBooks::SetUp();
    // One transaction around all the appends, which would otherwise each be committed separately.
    exec(conn(), "BEGIN IMMEDIATE");
    for (int n = 1; n <= kLines; ++n) {
      // The padding runs from 0 to 96 characters, so the hashed texts end at many different places
      // within a SHA-256 block.
      const std::string payload = R"({"n":)" + std::to_string(n) + R"(,"pad":")" + std::string(n % 97, 'x') + "\"}";
      auto done = append(conn(), "sent:command:" + std::to_string(n), std::nullopt, payload);
      ASSERT_TRUE(done) << debug_text(done.error());
    }
    // The triggers refuse changes to journal lines. They go after the commit, once the chain is
    // complete.
    exec(conn(), "COMMIT; DROP TRIGGER journal_no_update; DROP TRIGGER journal_no_delete");
  }
};

TEST_F(LongChainTest, FirstBreakWins) {
  // Read before any edit. The edits change payload or prev but not hash, so every case must report
  // this same head.
  const std::string head = text_of(conn(), "SELECT hash FROM journal WHERE seq = " + std::to_string(kLines));
  // A trailing space keeps the JSON valid but changes the hashed text, and is easily cut off
  // again.
  const std::string payload = "payload = payload || ' '";
  const std::string prev = "prev = '" + std::string(64, 'f') + "'";
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> edits;  // seq, SET clause
    std::optional<std::int64_t> broken_at;
  };
  // Edits are listed in no fixed order and mix both sorts of break. The answer must be the lowest
  // seq, whichever batch finishes first and whichever check finds it.
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"a payload in a later batch", {{9'000, payload}}, 9'000},
      {"the last line", {{kLines, payload}}, kLines},
      {"payloads in two later batches", {{9'000, payload}, {5'000, payload}}, 5'000},
      {"payloads in one batch", {{4'500, payload}, {4'200, payload}}, 4'200},
      {"a prev before a payload", {{9'500, payload}, {6'000, prev}}, 6'000},
      {"a payload before a prev", {{9'500, prev}, {7'000, payload}}, 7'000},
      {"a prev, then payloads after it", {{2'000, prev}, {5'000, payload}, {9'000, payload}}, 2'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Outside a transaction a savepoint opens one, and releasing it commits, so all the edits of a
    // case are in place before the chain is read.
    exec(conn(), "SAVEPOINT edit");
    for (const auto& [seq, set] : c.edits) exec(conn(), "UPDATE journal SET " + set + " WHERE seq = " + std::to_string(seq));
    exec(conn(), "RELEASE edit");
    const Verification v = verify_apart();
    EXPECT_EQ(v.broken_at, c.broken_at);
    // A break does not stop the count: the lines and the head still cover the whole chain.
    EXPECT_EQ(v.lines, static_cast<std::uint64_t>(kLines));
    EXPECT_EQ(v.head, head);
    // The edits undone for the next case.
    for (const auto& [seq, set] : c.edits) {
      const std::string at = " WHERE seq = " + std::to_string(seq);
      // Removes exactly the one space added above.
      if (set == payload) exec(conn(), "UPDATE journal SET payload = substr(payload, 1, length(payload) - 1)" + at);
      if (set == prev) exec(conn(), "UPDATE journal SET prev = (SELECT hash FROM journal WHERE seq = " +
                                        std::to_string(seq - 1) + ")" + at);
    }
  }
}

TEST_F(LongChainTest, ATextThatIsNotUtf8EndsItWithAnErrorEvenAfterABreak) {
  exec(conn(), "UPDATE journal SET payload = payload || ' ' WHERE seq = 100");
  exec(conn(), "UPDATE journal SET payload = CAST(x'7b22ff7d' AS TEXT) WHERE seq = 9000");
  auto v = verify_own();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), HubError::sqlite("Invalid UTF-8 text at index: 3"));
}

TEST_F(LongChainTest, AFailureAmongTheFactsEndsItWithThatError) {
  // The table accepts a NULL id. The chain itself is intact, so this error can only come from
  // reading the facts.
  exec(conn(), "INSERT INTO documents (id, kind, number, total_minor, currency) VALUES (NULL, 'sale', 'N1', 1, 'DZD')");
  auto v = verify_own();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), HubError::sqlite("Invalid column type Null at index: 0, name: id"));
}

// The incremental digest the chain is sealed and checked with gives the
// one-shot SHA-256 (another implementation) whatever the length around a
// block's end and however the bytes are fed.
TEST(IncrementalSha256, MatchesTheOneShotDigestAcrossBlockEndsAndFeeds) {
  std::array<unsigned char, 32> abc{};
  // The published example for "abc", fed in two pieces to show that state carries over between
  // calls.
  ASSERT_TRUE(Sha256().feed("a").feed("bc").finish(abc));
  std::string abc_hex;
  kernel::hex::append(abc_hex, abc);
  EXPECT_EQ(abc_hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // Padding needs at least 9 bytes, so 55 is the longest input that ends within one 64-byte block
  // and 56 spills into a second. 119 and 120 are the same edge one block later.
  for (const std::size_t size : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1500}) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 37 + 11) % 256);
    const Sha256Digest want = sha256(bytes);
    for (const std::size_t parts : {1, 2, 3, 7}) {
      Sha256 digest;
      // The + 1 keeps the step above zero and the number of feeds within parts: 64 bytes in 3
      // parts go as 22, 22 and 20. An empty input is never fed, just finished.
      const std::size_t step = size / parts + 1;
      for (std::size_t at = 0; at < size; at += step) digest.feed(std::string_view(bytes).substr(at, step));
      std::array<unsigned char, 32> got{};
      ASSERT_TRUE(digest.finish(got)) << size;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << size << " bytes in " << parts << " parts";
    }
  }
}

}  // namespace
}  // namespace hub::journal
